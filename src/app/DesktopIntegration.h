// The desktop services a batch uses when they are there: a notification
// when a batch ends while the window is not active (freedesktop
// notifications on the session bus) and a sleep inhibitor while a batch
// runs (logind on the system bus). Without a bus or without the service,
// every call does nothing. GUI thread only.
#pragma once

#include <QString>
#include <memory>

class QDBusUnixFileDescriptor;

namespace vx {

class TDesktopIntegration {
 public:
  TDesktopIntegration();
  ~TDesktopIntegration();
  TDesktopIntegration(const TDesktopIntegration&) = delete;
  TDesktopIntegration& operator=(const TDesktopIntegration&) = delete;

  // Shows a notification; false when no notification service runs.
  bool Notify(const QString& summary, const QString& body);

  // Keeps the system from sleeping until ReleaseSleep (or destruction);
  // false when logind cannot be asked. A second call keeps the first lock.
  bool InhibitSleep(const QString& why);
  void ReleaseSleep();
  bool SleepInhibited() const { return static_cast<bool>(Inhibitor); }

 private:
  // Closing the descriptor logind gave ends the inhibition.
  std::unique_ptr<QDBusUnixFileDescriptor> Inhibitor;
};

}  // namespace vx
