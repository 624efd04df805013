// SPDX-License-Identifier: GPL-3.0-or-later
// Where tests leave pictures for a person to look at: the folder named by
// QUIREL_SHOTS_DIR when it is set, otherwise a temporary folder that goes
// away with the test program (so parallel runs never share one).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace quirel::testing {

inline QString ShotsDir() {
  const QByteArray named = qgetenv("QUIREL_SHOTS_DIR");
  if (!named.isEmpty()) {
    const QString dir = QString::fromLocal8Bit(named);
    QDir().mkpath(dir);
    return dir;
  }
  static QTemporaryDir tmp;
  return tmp.path();
}

}  // namespace quirel::testing
