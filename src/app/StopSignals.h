// SIGTERM and SIGHUP (a logout, a shutdown, a service manager) end the
// program the way closing the window during a batch does: the running
// conversion is stopped, its output completed, then the program exits.
//
// The signal handler only writes a byte into a pipe; the GUI thread reads it
// through a socket notifier and runs the callback there. One instance at a
// time; the previous handlers come back when it is destroyed.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vx {

class TStopSignals final : public QObject {
 public:
  // onSignal runs on the GUI thread, once per signal received.
  explicit TStopSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // False when the pipe or the handlers could not be set up (the program
  // then ends on those signals as before).
  bool Installed() const { return Installed_; }

 private:
  void Drain();

  std::function<void()> OnSignal;
  QSocketNotifier* Notifier = nullptr;
  bool Installed_ = false;
};

}  // namespace vx
