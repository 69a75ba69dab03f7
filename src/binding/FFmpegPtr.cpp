#include "binding/FFmpegPtr.h"

#include "binding/FormatText.h"

namespace vx {

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (ff::av_strerror(code, text, sizeof text) < 0) return FormatText("error %d", code);
  return text;
}

}  // namespace vx
