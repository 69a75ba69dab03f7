#include "binding/FFmpegPtr.h"

#include "binding/FormatText.h"

namespace vx {

std::string AvErrorText(int code) {
  // Room beyond AV_ERROR_MAX_STRING_SIZE: system error texts may be longer.
  char text[128] = {};
  if (ff::av_strerror(code, text, sizeof text) < 0) return FormatText("error %d", code);
  return text;
}

}  // namespace vx
