// The signals that ask a command-line tool to stop: Ctrl-C (SIGINT), a
// polite kill or a system shutdown (SIGTERM) and a closed terminal (SIGHUP).
// Each is answered by a clean stop: running conversions drain their codecs
// and write their trailers, so their files stay complete.
#pragma once

namespace vx {

using TStopHandler = void (*)(int);

// Installs handler for the stop signals. The handler must be
// async-signal-safe (store a lock-free atomic, nothing more). A second
// signal of the same kind takes its default action and ends the program at
// once.
void InstallStopSignals(TStopHandler handler);

// Back to the default actions.
void RestoreStopSignals();

}  // namespace vx
