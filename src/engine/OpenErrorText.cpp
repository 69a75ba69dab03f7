/*
 * Turns a library error code into the text the user sees. OpenErrorText names the file and picks a
 * fixed message for each known code, falling back to a general one. EncoderGiven copies what an
 * encoder was set to before its open is tried, and EncoderOpenReason appends those figures to the
 * library's own error text.
 */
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
  // Both the library's image-number code and EDOM get the pattern help; the doubled percent signs
  // print as single ones, so the user reads 'img%d.jpg'.
  if (code == kImageNumberError || code == AVERROR(EDOM))
    return FormatText(
        "%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n  for img1.jpg, "
        "img2.jpg, ..., use 'img%%d.jpg';\r\n  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.",
        n);
  if (code == AVERROR_INVALIDDATA) return FormatText("%s: Unknown format", n);
  return FormatText("%s: Error while opening file", n);
}

TEncoderGiven EncoderGiven(const AVCodecContext* enc) {
  return {enc->codec_type, enc->sample_rate, enc->ch_layout.nb_channels, enc->width, enc->height};
}

std::string EncoderOpenReason(const TEncoderGiven& given, int code) {
  std::string reason = AvErrorText(code);
  if (given.Type == AVMEDIA_TYPE_AUDIO) {
    std::string figures;
    // Only figures above zero are named: 44100 Hz with 2 channels reads "44100 Hz, 2 channels",
    // one channel drops the plural, and with neither figure the reason stays as the library gave
    // it.
    if (given.SampleRate > 0) figures = FormatText("%d Hz", given.SampleRate);
    if (given.Channels > 0)
      figures +=
          FormatText("%s%d channel%s", figures.empty() ? "" : ", ", given.Channels, given.Channels == 1 ? "" : "s");
    if (!figures.empty()) reason += "; the encoder was given " + figures;
  } else if (given.Type == AVMEDIA_TYPE_VIDEO && given.Width > 0 && given.Height > 0) {
    reason += FormatText("; the encoder was given a %dx%d picture", given.Width, given.Height);
  }
  return reason;
}

}  // namespace vx
