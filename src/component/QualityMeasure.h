// How close a converted file's pictures stay to its source: the mean SSIM
// and PSNR (libavfilter's ssim and psnr filters) of pictures taken evenly
// across the output, each paired with the source picture shown at the same
// time.
//
// The source picture goes the way the conversion took it: turned upright by
// its display matrix, cut by the conversion's crop, scaled to the output's
// picture (the output less the bars the conversion added), and both are
// brought to the same 4:2:0 depth before they are compared. Each sample
// seeks and decodes a picture rather than decoding the whole file: a sample
// whose key picture lies behind the reader's position is decoded onward
// without a seek.
//
// Plain function of its arguments, no widgets, no events: any thread may
// call it, several at once (each call opens its own readers). The codec
// opens take the process-wide codec lock (CodecLibraries.h). The codec
// libraries must be loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vx {

// Pixels cut from each side of a picture.
struct TQualityBorders {
  int Top = 0;
  int Bottom = 0;
  int Left = 0;
  int Right = 0;
  bool Any() const { return Top > 0 || Bottom > 0 || Left > 0 || Right > 0; }
};

struct TQualityOptions {
  // Output pictures compared, spread evenly over the output's length; 0
  // compares every output picture (a whole decode of both files).
  int Pictures = 30;
  // The stretch of the source the output was made from, in milliseconds:
  // from SourceStart_ms, counted from the start of the source file as the
  // engine's start time is, for SourceLength_ms (0: as long as the output).
  // A short sample encoded from the middle of a file is measured against
  // that stretch of the source. Output times count from its first picture,
  // which is taken as the source's picture at SourceStart_ms. (A task given
  // a start time starts at the key picture at or before it: a sample meant
  // to be compared picture for picture starts at a key picture.)
  std::int64_t SourceStart_ms = 0;
  std::int64_t SourceLength_ms = 0;
  // Cut from the upright source picture before it is scaled: the crop the
  // conversion applied.
  TQualityBorders SourceCrop;
  // The bars the conversion added around the output's picture, left out of
  // the comparison.
  TQualityBorders OutputPad;
  // Polled between pictures; true ends the measurement unmeasured.
  std::function<bool()> Cancelled;
};

struct TQualityResult {
  bool Measured = false;  // false: Error says why
  // Means over the compared pictures: SSIM of all planes as the filter
  // weighs them (1 is identical), and of each plane.
  double Ssim = 0;
  double SsimY = 0, SsimU = 0, SsimV = 0;
  // dB, from the mean squared error of all pictures; identical pictures
  // give MaximumPsnr.
  double Psnr = 0;
  int Pictures = 0;  // pairs compared
  // Output pictures taken that had no source picture within half a
  // picture's time (an output longer than its source, a gap).
  int Unpaired = 0;
  // Why nothing was measured ("no video stream in ...", "cancelled"); a
  // file without video gives NoVideo true as well.
  std::string Error;
  bool NoVideo = false;
};

inline constexpr double MaximumPsnr = 100.0;

// Measures output against source. Never throws for a file it cannot read:
// the result is then unmeasured with the reason in Error.
TQualityResult MeasureQuality(const std::string& source, const std::string& output,
                              const TQualityOptions& options = {});

// A measurement made as MeasureQuality makes it (MeasureQuality itself, or
// a stand-in). It may run on any thread and must end soon after
// options.Cancelled says so.
using TQualityMeter =
    std::function<TQualityResult(const std::string& source, const std::string& output, const TQualityOptions& options)>;

// "SSIM 0.982": the row's short form.
std::string QualitySsimText(const TQualityResult& result);
// "SSIM 0.982, PSNR 38.4 dB (30 pictures)": the tooltip's and log's form.
std::string QualityText(const TQualityResult& result);

// Below this SSIM a file has lost visible quality.
inline constexpr double VisibleLossSsim = 0.90;

}  // namespace vx
