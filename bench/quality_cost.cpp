// quality_cost: what the quality measurement of a Done row costs, beside
// the conversion that made the output.
//
//   quality_cost [--pictures N] SOURCE OUTPUT
//
// Measures OUTPUT against SOURCE as the batch does after a Done row
// (MeasureQuality with its default of 30 pictures, or N), then once more
// comparing every picture, and prints for each the processor time of the
// measuring thread, the wall time, and the figures: the sampled SSIM is
// checked against the whole file's. Processor time is the figure to read
// on a machine shared with other work. Compare it with the conversion's
// processor time (`/usr/bin/time vexlune-batch --no-measure ...`).
//
// A measuring tool run by hand (bench/README.md), not a test.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "component/QualityMeasure.h"

namespace {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool MeasureAndPrint(const char* what, const char* source, const char* output, const vx::TQualityOptions& options) {
  const double cpuStart = ThreadCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  const vx::TQualityResult result = vx::MeasureQuality(source, output, options);
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!result.Measured) {
    std::fprintf(stderr, "quality_cost: %s\n", result.Error.c_str());
    return false;
  }
  std::printf("%-8s CPU %.2f s  wall %.2f s  SSIM %.4f (Y %.4f)  PSNR %.2f dB  pictures %d  unpaired %d\n", what, cpu,
              wall, result.Ssim, result.SsimY, result.Psnr, result.Pictures, result.Unpaired);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vx::TQualityOptions sampled;
  int first = 1;
  if (argc == 5 && std::string(argv[1]) == "--pictures") {
    sampled.Pictures = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 2 || sampled.Pictures <= 0) {
    std::fprintf(stderr, "usage: quality_cost [--pictures N] SOURCE OUTPUT\n");
    return 2;
  }
  if (!vx::LoadCodecLibraries("", true)) {
    std::fprintf(stderr, "quality_cost: %s\n", vx::CodecLibrariesError().c_str());
    return 1;
  }
  ff::av_log_set_level(AV_LOG_ERROR);
  vx::TQualityOptions whole;
  whole.Pictures = 0;
  const char* source = argv[first];
  const char* output = argv[first + 1];
  return MeasureAndPrint("sampled", source, output, sampled) && MeasureAndPrint("whole", source, output, whole) ? 0 : 1;
}
