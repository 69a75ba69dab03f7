// The engine's error types. Every one carries a single readable message; the
// component keeps that message as the task's error text.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// A failure of the engine itself: an option value it rejects, a file it
// cannot set up, a transcode step that fails.
class FFMpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number option whose value is not a number ("'abc' is not a valid integer
// value").
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that breaks a fixed-size contract (a four-character codec tag).
class EAssertionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vx
