// ssim_compare: how close a converted file's pictures stay to its source,
// measured with libavfilter's ssim and psnr filters (MeasureQuality, the
// measurement the batch makes after each row).
//
//   ssim_compare [--pictures N] SOURCE OUTPUT
//
// By default every output picture is compared: both files are decoded
// whole. Each output picture is paired with the source picture shown at the
// same time (times counted from each file's first picture, so an output
// that starts its clock elsewhere still pairs), the source turned upright
// and scaled to the output's size, and both brought to the same 4:2:0 depth
// before the filters compare them. --pictures N compares N pictures spread
// over the file instead, as the batch does. Prints the mean of the
// per-picture SSIM values (Y, U, V and All, as the filter weighs the
// planes), the PSNR, the pairs compared, and the output pictures left
// without a source picture within half a picture's time.
//
// A measuring tool run by hand (bench/README.md), not a test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "component/QualityMeasure.h"

int main(int argc, char** argv) {
  vx::TQualityOptions options;
  options.Pictures = 0;
  int first = 1;
  if (argc == 5 && std::string(argv[1]) == "--pictures") {
    options.Pictures = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: ssim_compare [--pictures N] SOURCE OUTPUT\n");
    return 2;
  }
  if (!vx::LoadCodecLibraries("", true)) {
    std::fprintf(stderr, "ssim_compare: %s\n", vx::CodecLibrariesError().c_str());
    return 1;
  }
  ff::av_log_set_level(AV_LOG_ERROR);
  const vx::TQualityResult result = vx::MeasureQuality(argv[first], argv[first + 1], options);
  if (!result.Measured) {
    std::fprintf(stderr, "ssim_compare: %s\n", result.Error.c_str());
    return 1;
  }
  std::printf("SSIM Y:%.6f U:%.6f V:%.6f All:%.6f PSNR:%.2f pairs:%d unpaired:%d\n", result.SsimY, result.SsimU,
              result.SsimV, result.Ssim, result.Psnr, result.Pictures, result.Unpaired);
  return 0;
}
