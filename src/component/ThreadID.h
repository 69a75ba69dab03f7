// Identity of system threads as the conversion component records it: the
// task a library log line belongs to is found by comparing these values.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <thread>

namespace vx {

// 0 never names a running thread (pthread_t is the address of the thread's
// control block), so 0 means "no thread" wherever an ID is stored.
using TThreadID = std::uint64_t;

inline TThreadID CurrentThreadID() { return static_cast<TThreadID>(pthread_self()); }

// The ID the thread will see as CurrentThreadID(), known to the creator as
// soon as the std::thread exists (before the thread runs any code).
inline TThreadID ThreadIDOf(std::thread& thread) { return static_cast<TThreadID>(thread.native_handle()); }

}  // namespace vx
