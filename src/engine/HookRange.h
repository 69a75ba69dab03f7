// A time range of input in which a task's frame hook plug-ins apply.
#pragma once

#include <cstdint>

namespace vx {

// Presentation times in microseconds of input time, both ends inside the range.
struct THookRange {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  bool operator==(const THookRange&) const = default;
};

}  // namespace vx
