// SPDX-License-Identifier: GPL-3.0-or-later
// The recording was made with the system's number format a decimal point:
// the monitor file writes a few fields with the system's separator, so the
// system locale is pinned before Qt reads it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("TZ", "UTC", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
