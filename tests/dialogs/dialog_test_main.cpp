// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog tests need a QApplication (windows, fonts) on the offscreen
// platform; nothing is shown on a screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>

namespace {

// The offscreen platform warns about window size hints it cannot pass on.
void Quiet(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (msg.contains("propagateSizeHints")) return;
  qt_message_output(type, ctx, msg);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const QString dir = QDir::tempPath() + "/quirel-xdg";
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", dir.toLocal8Bit().constData(), 1);
  }
  qInstallMessageHandler(Quiet);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
