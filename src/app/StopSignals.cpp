/*
 * Turns SIGTERM and SIGHUP into a callback on the GUI thread. The handler writes one byte into a
 * nonblocking socket pair, a read notifier on the other end calls Drain, and Drain empties the
 * socket before running the callback. The socket pair is at file scope, so only the first live
 * instance installs handlers; later ones stay not installed.
 */
#include "app/StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace vx {

namespace {

// [0] read by the GUI thread, [1] written by the handler.
int SignalPipe[2] = {-1, -1};
struct sigaction PreviousTerm;
struct sigaction PreviousHup;

extern "C" void OnStopSignal(int) {
  // errno is restored so that a failed write inside the handler leaves the interrupted code's
  // errno unchanged.
  const int saved = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a pending request.
  [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), OnSignal(std::move(onSignal)) {
  if (SignalPipe[0] >= 0) return;  // another instance owns the signals
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0) {
    SignalPipe[0] = SignalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &PreviousTerm);
  ::sigaction(SIGHUP, &action, &PreviousHup);
  Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  Installed_ = true;
}

TStopSignals::~TStopSignals() {
  if (!Installed_) return;
  ::sigaction(SIGTERM, &PreviousTerm, nullptr);
  ::sigaction(SIGHUP, &PreviousHup, nullptr);
  delete Notifier;
  ::close(SignalPipe[0]);
  ::close(SignalPipe[1]);
  // Resetting to -1 lets a later instance install the handlers again.
  SignalPipe[0] = SignalPipe[1] = -1;
}

void TStopSignals::Drain() {
  char bytes[16];
  ssize_t count = 0;
  bool received = false;
  while ((count = ::read(SignalPipe[0], bytes, sizeof bytes)) > 0) received = true;
  if (received && OnSignal) OnSignal();
}

}  // namespace vx
