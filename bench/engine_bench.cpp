// engine_bench: times a few profile conversions of a generated clip through
// the engine and through the bare pipeline (BareTranscode.h) that does the
// same library work, and prints the ratio engine / bare.
//
//   engine_bench [--repeat N] [--seconds S] [--job mp4|avi|mp3]... [--side engine|bare]
//
// The clip (S seconds, default 60, 1280x720 25 fps MPEG-4 + MP2 stereo
// 44.1 kHz in AVI) is made once and kept in the build tree. Each job runs
// N times (default 3) on each side, the sides taking turns; the medians are
// printed. Wall time is the monotonic clock, CPU time the process's CPU
// clock (user and system, every thread).
//
// Allocation counts: "heap" is every allocation of the process (the codec
// libraries' included), "new" the program's own C++ allocations. "Per
// packet" is taken in the steady state of the packet loop: for the bare
// pipeline between its first and last packet; for the engine between its
// first and last progress report (every 0.1 s), over the packets of that
// stretch of media.
//
// Exit status: 0 when every conversion succeeded, 1 otherwise, 2 on a usage
// error.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BareTranscode.h"
#include "HeapCounter.h"
#include "TestMedia.h"
#include "binding/CodecLibraries.h"
#include "engine/FFmpeg.h"

namespace {

namespace fs = std::filesystem;
using vx::bench::BareCounts;
using vx::bench::BareJob;

// One profile's conversion: the engine's option lines and the bare
// pipeline's matching settings (the engine maps "libfaac" to "aac").
struct Job {
  const char* name;
  const char* outputFile;
  std::vector<std::pair<std::string, std::string>> engineOptions;
  BareJob bare;
};

const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs = {
      {"mp4", "mp4.mp4",
       {{"vcodec", "libx264"}, {"acodec", "libfaac"}, {"s", "1280x720"}, {"b", "1500000"}, {"ab", "128000"},
        {"ar", "44100"}, {"ac", "2"}},
       {"libx264", 1280, 720, 1500000, "aac", 128000, 44100, 2}},
      {"avi", "avi.avi",
       {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"s", "1280x720"}},
       {"mpeg4", 1280, 720, 0, "libmp3lame", 0, 0, 0}},
      {"mp3", "mp3.mp3",
       {{"vn", ""}, {"acodec", "libmp3lame"}, {"ab", "128000"}},
       {"", 0, 0, 0, "libmp3lame", 128000, 0, 0}},
  };
  return jobs;
}

enum class Side { Engine, Bare };

// What one run measured.
struct Sample {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  unsigned long long heapAllocations = 0;  // whole run
  unsigned long long cxxAllocations = 0;
  double heapPerPacket = -1;  // steady state; negative: not measured
  double cxxPerPacket = -1;
  int64_t packets = 0;
};

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times `work` and counts its allocations.
template <typename Work>
bool Measure(Sample& sample, Work&& work) {
  const unsigned long long heap0 = heap_allocations(), cxx0 = cxx_allocations();
  const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const bool ok = work();
  sample.cpuSeconds = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  sample.wallSeconds = Seconds(CLOCK_MONOTONIC) - wall0;
  sample.heapAllocations = heap_allocations() - heap0;
  sample.cxxAllocations = cxx_allocations() - cxx0;
  return ok;
}

// A progress report's allocation counters and media time.
struct ProgressMark {
  int timeMs = 0;
  unsigned long long heap = 0, cxx = 0;
};

// Runs the job through an engine task on this thread, as the conversion
// component sets one up: input, options, output, an unthreaded start.
// `packetsPerSecond` (of the used streams) turns the steady-state counts
// into per-packet ones.
bool RunEngine(const Job& job, const std::string& input, const std::string& output, double packetsPerSecond,
               Sample& sample, std::string& error) {
  std::vector<ProgressMark> marks;
  marks.reserve(4096);
  const bool ok = Measure(sample, [&] {
    vx::TCustomFFmpeg task;
    task.PrepareTask();
    // Reports every 0.1 s instead of 0.5 s, so that short jobs give enough of
    // them for the steady-state counts; a report costs microseconds.
    task.ProgressPeriod = 100000;
    task.OnProgress = [&marks](int, int, int timeMs, float, float, int64_t, int) {
      if (marks.size() < marks.capacity()) marks.push_back({timeMs, heap_allocations(), cxx_allocations()});
    };
    try {
      if (!task.OpenInputFile(input)) {
        error = task.ErrorText;
        return false;
      }
      for (const auto& [name, value] : job.engineOptions) task.SetOption(name, value);
      if (!task.OpenOutputFile(output)) {
        error = task.ErrorText;
        return false;
      }
    } catch (const std::exception& failure) {
      error = failure.what();
      return false;
    }
    task.Start(false);
    if (task.ExceptionRaised()) {
      error = task.ExceptionMessage();
      return false;
    }
    if (!task.Finished()) {
      error = "the task did not finish";
      return false;
    }
    return true;
  });
  // The last report is the final one, after the codecs were drained.
  if (ok && marks.size() >= 3 && packetsPerSecond > 0) {
    const ProgressMark& first = marks.front();
    const ProgressMark& last = marks[marks.size() - 2];
    const double packets = (last.timeMs - first.timeMs) / 1000.0 * packetsPerSecond;
    if (packets >= 1) {
      sample.heapPerPacket = static_cast<double>(last.heap - first.heap) / packets;
      sample.cxxPerPacket = static_cast<double>(last.cxx - first.cxx) / packets;
    }
  }
  return ok;
}

bool RunBare(const Job& job, const std::string& input, const std::string& output, Sample& sample,
             std::string& error) {
  BareCounts counts;
  const bool ok = Measure(sample, [&] { return vx::bench::RunBareTranscode(job.bare, input, output, counts, error); });
  sample.packets = counts.packetsRead;
  if (ok && counts.packetsRead > 0) {
    sample.heapPerPacket = static_cast<double>(counts.loopHeapAllocations) / static_cast<double>(counts.packetsRead);
    sample.cxxPerPacket = static_cast<double>(counts.loopCxxAllocations) / static_cast<double>(counts.packetsRead);
  }
  return ok;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
  double wall = 0, cpu = 0, heapPerPacket = -1, cxxPerPacket = -1;
  unsigned long long heap = 0, cxx = 0;
};

Summary Summarise(const std::vector<Sample>& samples) {
  Summary s;
  if (samples.empty()) return s;
  std::vector<double> wall, cpu, heapPerPacket, cxxPerPacket;
  std::vector<unsigned long long> heap, cxx;
  for (const Sample& x : samples) {
    wall.push_back(x.wallSeconds);
    cpu.push_back(x.cpuSeconds);
    heap.push_back(x.heapAllocations);
    cxx.push_back(x.cxxAllocations);
    if (x.heapPerPacket >= 0) {
      heapPerPacket.push_back(x.heapPerPacket);
      cxxPerPacket.push_back(x.cxxPerPacket);
    }
  }
  s.wall = Median(wall);
  s.cpu = Median(cpu);
  s.heap = Median(heap);
  s.cxx = Median(cxx);
  if (!heapPerPacket.empty()) {
    s.heapPerPacket = Median(heapPerPacket);
    s.cxxPerPacket = Median(cxxPerPacket);
  }
  return s;
}

std::string PerPacket(double value) {
  if (value < 0 || !heap_counting_available()) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void PrintRow(const char* job, const char* side, const Summary& s) {
  std::printf("%-5s %-7s %9.2f %9.2f %12llu %9llu %10s %9s\n", job, side, s.wall, s.cpu, s.heap, s.cxx,
              PerPacket(s.heapPerPacket).c_str(), PerPacket(s.cxxPerPacket).c_str());
}

// The first three fields of /proc/loadavg: other work on the machine shows
// in wall times.
std::string LoadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "unknown";
  double a = 0, b = 0, c = 0;
  const int got = std::fscanf(file, "%lf %lf %lf", &a, &b, &c);
  std::fclose(file);
  if (got != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
  return text;
}

int Usage(const char* message) {
  if (message) std::fprintf(stderr, "engine_bench: %s\n", message);
  std::fprintf(stderr,
               "usage: engine_bench [--repeat N] [--seconds S] [--job mp4|avi|mp3]... [--side engine|bare]\n");
  return 2;
}

// The clip for `seconds`, made on first use (under a temporary name, then
// renamed, so an interrupted run leaves no half file behind).
bool ClipPath(double seconds, std::string& path, std::string& error) {
  const fs::path folder = fs::path(VEXLUNE_BENCH_DIR) / "media";
  std::error_code ec;
  fs::create_directories(folder, ec);
  char name[64];
  std::snprintf(name, sizeof name, "clip-%gs-1280x720.avi", seconds);
  path = (folder / name).string();
  if (fs::exists(path)) return true;
  vx::test::TestClipSpec spec;
  spec.seconds = seconds;
  spec.videoCodec = "mpeg4";
  spec.width = 1280;
  spec.height = 720;
  spec.frameRateNum = 25;
  spec.frameRateDen = 1;
  spec.audioCodec = "mp2";
  spec.sampleRate = 44100;
  spec.channels = 2;
  const std::string partial = path + ".part-" + std::to_string(getpid()) + ".avi";
  std::fprintf(stderr, "making %s ...\n", path.c_str());
  if (!vx::test::WriteTestClip(spec, partial, error)) {
    fs::remove(partial, ec);
    return false;
  }
  fs::rename(partial, path, ec);
  if (ec) {
    error = "rename " + partial + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  double seconds = 60;
  std::vector<std::string> only;
  bool engineSide = true, bareSide = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--repeat") {
      const char* v = value();
      if (!v || (repeat = std::atoi(v)) < 1) return Usage("--repeat needs a count of 1 or more");
    } else if (arg == "--seconds") {
      const char* v = value();
      if (!v || (seconds = std::atof(v)) <= 0) return Usage("--seconds needs a duration above 0");
    } else if (arg == "--job") {
      const char* v = value();
      if (!v) return Usage("--job needs a name");
      only.push_back(v);
    } else if (arg == "--side") {
      const char* v = value();
      if (!v || (std::string(v) != "engine" && std::string(v) != "bare")) return Usage("--side is engine or bare");
      engineSide = std::string(v) == "engine";
      bareSide = !engineSide;
    } else if (arg == "-h" || arg == "--help") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  for (const std::string& name : only)
    if (std::none_of(Jobs().begin(), Jobs().end(), [&](const Job& j) { return name == j.name; }))
      return Usage(("unknown job " + name).c_str());

  if (!vx::LoadCodecLibraries("", true)) {
    std::fprintf(stderr, "engine_bench: %s\n", vx::CodecLibrariesError().c_str());
    return 1;
  }
  vx::SetLibraryLogLevel(0);  // errors only: the libraries' info lines would flood the table

  std::string clip, error;
  if (!ClipPath(seconds, clip, error)) {
    std::fprintf(stderr, "engine_bench: cannot make the clip: %s\n", error.c_str());
    return 1;
  }
  const fs::path outputs = fs::path(VEXLUNE_BENCH_DIR) / "output";
  std::error_code ec;
  fs::create_directories(outputs, ec);

  std::printf("clip: %s (%g s, 1280x720 25 fps MPEG-4 + MP2 stereo 44.1 kHz)\n", clip.c_str(), seconds);
  std::printf("runs per side: %d (median shown); cores online: %ld; load average: %s\n", repeat,
              sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
  if (!heap_counting_available()) std::printf("allocation counting is off in this build (sanitizer)\n");
  std::printf("\n%-5s %-7s %9s %9s %12s %9s %10s %9s\n", "job", "side", "wall s", "cpu s", "heap allocs",
              "new", "heap/pkt", "new/pkt");

  bool allOk = true;
  for (const Job& job : Jobs()) {
    if (!only.empty() && std::find(only.begin(), only.end(), job.name) == only.end()) continue;
    // Each side keeps its own last output, to be compared by hand.
    const std::string engineOutput = (outputs / (std::string("engine-") + job.outputFile)).string();
    const std::string bareOutput = (outputs / (std::string("bare-") + job.outputFile)).string();
    std::vector<Sample> engine, bare;
    // The packet rate of the used streams, for the engine's per-packet
    // counts: taken from a bare run (a first one when only the engine runs).
    double packetsPerSecond = 0;
    if (!bareSide) {
      Sample probe;
      if (!RunBare(job, clip, bareOutput, probe, error)) {
        std::fprintf(stderr, "engine_bench: %s bare: %s\n", job.name, error.c_str());
        allOk = false;
        continue;
      }
      packetsPerSecond = static_cast<double>(probe.packets) / seconds;
    }
    bool ok = true;
    for (int r = 0; r < repeat && ok; ++r) {
      if (bareSide) {
        Sample s;
        ok = RunBare(job, clip, bareOutput, s, error);
        if (ok) bare.push_back(s);
        if (ok) packetsPerSecond = static_cast<double>(s.packets) / seconds;
        else std::fprintf(stderr, "engine_bench: %s bare: %s\n", job.name, error.c_str());
      }
      if (ok && engineSide) {
        Sample s;
        ok = RunEngine(job, clip, engineOutput, packetsPerSecond, s, error);
        if (ok) engine.push_back(s);
        else std::fprintf(stderr, "engine_bench: %s engine: %s\n", job.name, error.c_str());
      }
    }
    if (!ok) {
      allOk = false;
      continue;
    }
    const Summary e = Summarise(engine), b = Summarise(bare);
    if (engineSide) PrintRow(job.name, "engine", e);
    if (bareSide) PrintRow(job.name, "bare", b);
    if (engineSide && bareSide) {
      // On a busy machine wall time includes waiting for a core; CPU time
      // is then the fairer measure (both sides run on one thread).
      std::printf("%-5s %-7s %9.3f %9.3f   wall %s, cpu %s\n", job.name, "ratio", b.wall > 0 ? e.wall / b.wall : 0.0,
                  b.cpu > 0 ? e.cpu / b.cpu : 0.0, e.wall <= b.wall * 1.10 ? "within 10 %" : "OVER 10 %",
                  e.cpu <= b.cpu * 1.10 ? "within 10 %" : "OVER 10 %");
      // Outputs of nearly the same size show that both sides did the same work.
      std::printf("%-5s %-7s engine %llu bytes, bare %llu bytes\n", job.name, "output",
                  static_cast<unsigned long long>(fs::file_size(engineOutput, ec)),
                  static_cast<unsigned long long>(fs::file_size(bareOutput, ec)));
    }
    std::fflush(stdout);
  }
  std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  return allOk ? 0 : 1;
}
