/*
 * Talks to desktop services over D-Bus: a notification is sent without waiting for an answer, and
 * a sleep lock is asked of logind with a blocking call whose returned descriptor is kept as the
 * lock. Both first ask the bus whether the service is registered, so a missing service returns
 * false at once.
 */
#include "app/DesktopIntegration.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace vx {

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString LoginService = QStringLiteral("org.freedesktop.login1");
// Bounds the blocking Inhibit call, so an unresponsive logind holds the GUI thread for at most two
// seconds.
constexpr int CallTimeout_ms = 2000;

// Asking the bus first keeps a missing service from costing a call timeout.
bool ServiceRuns(const QDBusConnection& bus, const QString& service) {
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
  return registered.isValid() && registered.value();
}

}  // namespace

// Defined here, where QDBusUnixFileDescriptor is a complete type, because destroying the
// unique_ptr needs it.
TDesktopIntegration::TDesktopIntegration() = default;
TDesktopIntegration::~TDesktopIntegration() = default;

bool TDesktopIntegration::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!ServiceRuns(bus, NotificationsService)) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(NotificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                     NotificationsService, QStringLiteral("Notify"));
  // Arguments in the order Notify takes: application name, 0 to replace no earlier notification,
  // no icon, summary, body, no actions, no hints, and -1 for the server's default expiry.
  call << QStringLiteral("Vexlune") << 0u << QString() << summary << body << QStringList() << QVariantMap() << -1;
  // Not waited for: the window must not hang on a slow notification daemon.
  return bus.send(call);
}

bool TDesktopIntegration::InhibitSleep(const QString& why) {
  // A lock already held is kept and logind is not asked again.
  if (Inhibitor) return true;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!ServiceRuns(bus, LoginService)) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(LoginService, QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Vexlune") << why << QStringLiteral("block");
  const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, CallTimeout_ms);
  // A failed call, a timeout or a reply without a valid descriptor leaves no lock held.
  if (!reply.isValid() || !reply.value().isValid()) return false;
  Inhibitor = std::make_unique<QDBusUnixFileDescriptor>(reply.value());
  return true;
}

// Dropping the descriptor closes it, which ends the inhibition; without a lock this does nothing.
void TDesktopIntegration::ReleaseSleep() { Inhibitor.reset(); }

}  // namespace vx
