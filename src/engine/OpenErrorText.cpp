#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "binding/FormatText.h"
#include "engine/MediaFiles.h"

namespace vx {

std::string OpenErrorText(const std::string& name, int code) {
  const char* n = name.c_str();
  if (code == AVERROR(ENOENT)) return FormatText("%s: no such file or directory", n);
  // Today's libraries report a header cut short as end of file.
  if (code == AVERROR(EIO) || code == AVERROR_EOF)
    return FormatText("%s: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.", n);
  if (code == AVERROR(ENOMEM)) return FormatText("%s: memory allocation error occurred", n);
  if (code == AVERROR(EINVAL)) return FormatText("%s: Error while parsing header", n);
  if (code == kImageNumberError || code == AVERROR(EDOM))
    return FormatText(
        "%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n  for img1.jpg, "
        "img2.jpg, ..., use 'img%%d.jpg';\r\n  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.",
        n);
  if (code == AVERROR_INVALIDDATA) return FormatText("%s: Unknown format", n);
  return FormatText("%s: Error while opening file", n);
}

std::string EncoderOpenReason(const AVCodecContext* enc, int code) {
  std::string reason = AvErrorText(code);
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
    reason += FormatText("; the encoder was given %d Hz, %d channels", enc->sample_rate, enc->ch_layout.nb_channels);
  else if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
    reason += FormatText("; the encoder was given a %dx%d picture", enc->width, enc->height);
  return reason;
}

}  // namespace vx
