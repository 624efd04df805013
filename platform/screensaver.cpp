// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screensaver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace quirel::platform {

namespace {

// The service name is also the interface name in both method calls below.
const char* const kService = "org.freedesktop.ScreenSaver";
const char* const kPath = "/org/freedesktop/ScreenSaver";
// A desktop that does not answer within this time is treated as absent.
constexpr int kCallTimeoutMs = 1000;

class DesktopScreenSaver : public ScreenSaver {
 public:
  // Destruction undoes an Off still in effect, so dropping the object gives the screen saver back.
  ~DesktopScreenSaver() override { On(); }

  void Off() override {
    // A held cookie means Off already succeeded; returning here keeps a second Off from replacing
    // the cookie that On must hand back.
    if (cookie_ != 0) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus or no registered service, Off does nothing and inhibited() stays false.
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(kService)) return;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    m << QStringLiteral("Quirel") << QStringLiteral("Measurement in progress");
    const QDBusMessage r = bus.call(m, QDBus::Block, kCallTimeoutMs);
    // Only a real reply with an argument sets the cookie. An error or a timeout leaves it 0, so a
    // later Off tries again.
    if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
      cookie_ = r.arguments().first().toUInt();
  }

  void On() override {
    if (cookie_ == 0) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
      m << cookie_;
      bus.call(m, QDBus::Block, kCallTimeoutMs);
    }
    // The cookie is dropped even when the bus is gone or the call fails, so a later On never sends
    // the same cookie again.
    cookie_ = 0;
  }

  bool inhibited() const override { return cookie_ != 0; }

 private:
  // Zero means no inhibition is held; On, Off and inhibited() all test it.
  std::uint32_t cookie_ = 0;
};

}  // namespace

std::unique_ptr<ScreenSaver> MakeDesktopScreenSaver() { return std::make_unique<DesktopScreenSaver>(); }

}  // namespace quirel::platform
