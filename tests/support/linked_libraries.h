// SPDX-License-Identifier: GPL-3.0-or-later
// The shared libraries a program or module is linked with, as `ldd` lists
// them: what the program maps on a day it uses none of its modules.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

namespace quirel::testing {

inline QString Linked_Libraries(const QString& file) {
  QProcess ldd;
  ldd.start("ldd", {file});
  EXPECT_TRUE(ldd.waitForFinished(30000));
  return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

}  // namespace quirel::testing
