/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP, and can restore their default actions.
 * SA_RESETHAND restores the default after the first delivery, so a repeated signal takes the
 * default action.
 */
#include "StopSignals.h"

#include <csignal>

namespace vx {

namespace {
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
}

void InstallStopSignals(TStopHandler handler) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : StopSignals) sigaction(signal, &action, nullptr);
}

void RestoreStopSignals() {
  for (const int signal : StopSignals) std::signal(signal, SIG_DFL);
}

}  // namespace vx
