// engine_bench: times the profile conversions a user meets most through
// the engine (with one codec thread and with the machine's default) and
// through the bare pipeline (BareTranscode.h) that does the same library
// work on one thread, and a batch of four files through vexlune-batch, one
// row at a time against two at once.
//
//   engine_bench [--repeat N] [--seconds S] [--job NAME]... [--side engine|bare]
//                [--threads N] [--no-batch] [--batch-only] [--sources-only]
//                [--peer PROGRAM]
//
// The sources (S seconds, default 60: 1280x720 25 fps H.264 + AAC in MP4,
// 720x576 25 fps MPEG-2 + MP2 in an MPEG program stream, and 2 S seconds of
// 16-bit stereo 44.1 kHz WAV) are made through the libraries once and kept
// in the build tree (--sources-only makes them, prints their paths and
// stops: the size and quality figures of bench/README.md start from them).
// Each run is a child process of its own, so its peak memory (maximum
// resident set) is its own; wall time is measured around it, CPU time
// (user and system, every thread) and peak memory come from the child's
// resource usage. Each job runs N times (default 3) per side, the sides
// taking turns; the medians are printed. --threads N (default 0,
// the machine's default) is the engine's second thread count beside 1.
//
// --peer PROGRAM runs a peer converter's command-line program (HandBrakeCLI
// 1.6) on the jobs it can do the same way (mp4-mpeg4, mp4-h264: same
// codecs, bit rates, picture size, no crop or filters) as a third side, in
// turn with the others, and prints the engine's ratios against it.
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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The generated sources.
enum class Source { H264Mp4, Mpeg2Ps, Wav };

// One profile's conversion: the engine's option lines as the conversion
// component sets them for the profile (vexlune-batch --print-options shows
// the record) and the bare pipeline's matching settings (the engine maps
// "libfaac" to "aac").
struct Job {
  const char* name;
  const char* title;
  Source source;
  const char* outputFile;
  std::vector<std::pair<std::string, std::string>> engineOptions;
  BareJob bare;
  // The peer's arguments for the same conversion (input and output added);
  // empty when the peer has no like-for-like setting.
  std::vector<std::string> peerOptions = {};
};

// The peer's settings shared by the MP4 jobs: the whole picture (no
// automatic crop, no anamorphic change), AAC 128k stereo at 44.1 kHz.
std::vector<std::string> PeerMp4(const char* videoEncoder) {
  return {"-f", "av_mp4", "-e", videoEncoder, "-b", "1200", "--crop", "0:0:0:0", "--non-anamorphic", "-w",    "1280",
          "-l", "720",    "-E", "av_aac",     "-B", "128",  "-R",     "44.1",    "--mixdown",        "stereo"};
}

const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs = {
      {"mp4-mpeg4",
       "720p H.264 -> MP4 MPEG-4 1200k + AAC 128k",
       Source::H264Mp4,
       "mp4-mpeg4.mp4",
       {{"vcodec", "mpeg4"},
        {"acodec", "libfaac"},
        {"vb", "1200000"},
        {"ab", "128000"},
        {"ar", "44100"},
        {"ac", "2"},
        {"aspect", "1.7778"}},
       {"mpeg4", 0, 0, 1200000, "aac", 128000, 44100, 2},
       PeerMp4("ffmpeg4")},
      {"avi-mpeg4",
       "576p MPEG-2 PS -> AVI MPEG-4 1200k + MP3 128k 48k",
       Source::Mpeg2Ps,
       "avi-mpeg4.avi",
       {{"vcodec", "mpeg4"},
        {"acodec", "libmp3lame"},
        {"vb", "1200000"},
        {"ab", "128000"},
        {"ar", "48000"},
        {"ac", "2"},
        {"aspect", "1.25"}},
       {"mpeg4", 0, 0, 1200000, "libmp3lame", 128000, 48000, 2}},
      {"mpeg1",
       "720p H.264 -> MPEG-1 320x240 1600k + MP2 192k",
       Source::H264Mp4,
       "mpeg1.mpg",
       {{"vcodec", "mpeg1video"},
        {"s", "320x240"},
        {"r", "25"},
        {"vb", "1600000"},
        {"acodec", "mp2"},
        {"ab", "192000"},
        {"ar", "44100"},
        {"ac", "2"},
        {"aspect", "1.7778"}},
       {"mpeg1video", 320, 240, 1600000, "mp2", 192000, 44100, 2}},
      {"wav-mp3",
       "WAV 44.1k -> MP3 192k 48k",
       Source::Wav,
       "wav-mp3.mp3",
       {{"vn", ""}, {"acodec", "libmp3lame"}, {"ab", "192000"}, {"ar", "48000"}, {"ac", "2"}},
       {"", 0, 0, 0, "libmp3lame", 192000, 48000, 2}},
      {"mp4-h264",
       "720p H.264 -> MP4 H.264 1200k + AAC 128k",
       Source::H264Mp4,
       "mp4-h264.mp4",
       {{"vcodec", "libx264"},
        {"acodec", "libfaac"},
        {"vb", "1200000"},
        {"ab", "128000"},
        {"ar", "44100"},
        {"ac", "2"},
        {"aspect", "1.7778"}},
       {"libx264", 0, 0, 1200000, "aac", 128000, 44100, 2},
       PeerMp4("x264")},
  };
  return jobs;
}

// What one run measured. Plain data: a child process hands it back through
// a pipe.
struct Sample {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;                      // the process's maximum resident set
  double sysSeconds = 0;                   // the kernel's share of cpuSeconds
  long minorFaults = 0;                    // pages the kernel had to map (first touch of memory)
  unsigned long long heapAllocations = 0;  // whole run
  unsigned long long cxxAllocations = 0;
  double heapPerPacket = -1;  // steady state; negative: not measured
  double cxxPerPacket = -1;
  int64_t packets = 0;
  char error[400] = {};
};

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void SetError(Sample& sample, const std::string& text) {
  std::snprintf(sample.error, sizeof sample.error, "%s", text.c_str());
}

// Waits for the child and takes its CPU time and peak memory.
bool WaitChild(pid_t pid, double wall0, Sample& sample) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return false;
  sample.wallSeconds = Seconds(CLOCK_MONOTONIC) - wall0;
  sample.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  sample.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on this system
  sample.sysSeconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  sample.minorFaults = usage.ru_minflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `work` in a child process of its own (forked while this process has
// no other thread) and measures it there.
bool InChild(Sample& sample, const std::function<bool(Sample&)>& work) {
  int channel[2];
  if (pipe(channel) != 0) {
    SetError(sample, "pipe failed");
    return false;
  }
  std::fflush(nullptr);
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  const pid_t pid = fork();
  if (pid < 0) {
    SetError(sample, "fork failed");
    return false;
  }
  if (pid == 0) {
    close(channel[0]);
    Sample result;
    const unsigned long long heap0 = heap_allocations(), cxx0 = cxx_allocations();
    const bool ok = work(result);
    result.heapAllocations = heap_allocations() - heap0;
    result.cxxAllocations = cxx_allocations() - cxx0;
    const ssize_t written = write(channel[1], &result, sizeof result);
    _exit(ok && written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(channel[1]);
  Sample result;
  const ssize_t got = read(channel[0], &result, sizeof result);
  close(channel[0]);
  const bool ok = WaitChild(pid, wall0, sample);
  if (got == static_cast<ssize_t>(sizeof result)) {
    const Sample measured = sample;
    sample = result;
    sample.wallSeconds = measured.wallSeconds;
    sample.cpuSeconds = measured.cpuSeconds;
    sample.peakMiB = measured.peakMiB;
    sample.sysSeconds = measured.sysSeconds;
    sample.minorFaults = measured.minorFaults;
  } else if (!sample.error[0]) {
    SetError(sample, "the run ended without a result");
  }
  return ok;
}

// A progress report's allocation counters and media time.
struct ProgressMark {
  int timeMs = 0;
  unsigned long long heap = 0, cxx = 0;
};

// Runs the job through an engine task on this thread, as the conversion
// component sets one up: input, options, output, an unthreaded start, with
// `threads` codec threads. `packetsPerSecond` (of the used streams) turns
// the steady-state counts into per-packet ones.
bool RunEngine(const Job& job, const std::string& input, const std::string& output, int threads,
               double packetsPerSecond, Sample& sample) {
  return InChild(sample, [&](Sample& result) {
    std::vector<ProgressMark> marks;
    marks.reserve(4096);
    vx::TCustomFFmpeg task;
    task.PrepareTask();
    task.SetCodecThreads(threads);
    // Reports every 0.1 s instead of 0.5 s, so that short jobs give enough of
    // them for the steady-state counts; a report costs microseconds.
    task.ProgressPeriod = 100000;
    task.OnProgress = [&marks](int, int, int timeMs, float, float, int64_t, int) {
      if (marks.size() < marks.capacity()) marks.push_back({timeMs, heap_allocations(), cxx_allocations()});
    };
    try {
      if (!task.OpenInputFile(input)) {
        SetError(result, task.ErrorText());
        return false;
      }
      for (const auto& [name, value] : job.engineOptions) task.SetOption(name, value);
      if (!task.OpenOutputFile(output)) {
        SetError(result, task.ErrorText());
        return false;
      }
    } catch (const std::exception& failure) {
      SetError(result, failure.what());
      return false;
    }
    task.Start(false);
    if (task.ExceptionRaised()) {
      SetError(result, task.ExceptionMessage());
      return false;
    }
    if (!task.Finished()) {
      SetError(result, "the task did not finish");
      return false;
    }
    // The last report is the final one, after the codecs were drained.
    if (marks.size() >= 3 && packetsPerSecond > 0) {
      const ProgressMark& first = marks.front();
      const ProgressMark& last = marks[marks.size() - 2];
      const double packets = (last.timeMs - first.timeMs) / 1000.0 * packetsPerSecond;
      if (packets >= 1) {
        result.heapPerPacket = static_cast<double>(last.heap - first.heap) / packets;
        result.cxxPerPacket = static_cast<double>(last.cxx - first.cxx) / packets;
      }
    }
    return true;
  });
}

bool RunBare(const Job& job, const std::string& input, const std::string& output, Sample& sample) {
  return InChild(sample, [&](Sample& result) {
    BareCounts counts;
    std::string error;
    const bool ok = vx::bench::RunBareTranscode(job.bare, input, output, counts, error);
    if (!ok) SetError(result, error);
    result.packets = counts.packetsRead;
    if (ok && counts.packetsRead > 0) {
      result.heapPerPacket = static_cast<double>(counts.loopHeapAllocations) / static_cast<double>(counts.packetsRead);
      result.cxxPerPacket = static_cast<double>(counts.loopCxxAllocations) / static_cast<double>(counts.packetsRead);
    }
    return ok;
  });
}

// Runs a program with its output thrown away and measures it.
bool RunProgram(std::vector<std::string> args, Sample& sample) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  const pid_t pid = fork();
  if (pid < 0) {
    SetError(sample, "fork failed");
    return false;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (!WaitChild(pid, wall0, sample)) {
    SetError(sample, args.front() + " failed");
    return false;
  }
  return true;
}

// vexlune-batch over `files` into `folder` (emptied first).
bool RunBatchTool(const std::vector<std::string>& options, const std::vector<std::string>& files,
                  const fs::path& folder, Sample& sample) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  std::vector<std::string> args = {VEXLUNE_BATCH_TOOL, "--format", "MP4 - MPEG4 Video (*.mp4)", "--out",
                                   folder.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), files.begin(), files.end());
  if (RunProgram(std::move(args), sample)) return true;
  SetError(sample, std::string(VEXLUNE_BATCH_TOOL) + " did not convert every row");
  return false;
}

// The peer converter on one job.
bool RunPeer(const std::string& program, const Job& job, const std::string& input, const std::string& output,
             Sample& sample) {
  std::vector<std::string> args = {program, "-i", input, "-o", output};
  args.insert(args.end(), job.peerOptions.begin(), job.peerOptions.end());
  return RunProgram(std::move(args), sample);
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
  double wall = 0, cpu = 0, sys = 0, peak = 0, heapPerPacket = -1, cxxPerPacket = -1;
  unsigned long long heap = 0, cxx = 0;
  long faults = 0;
};

Summary Summarise(const std::vector<Sample>& samples) {
  Summary s;
  if (samples.empty()) return s;
  std::vector<double> wall, cpu, sys, peak, heapPerPacket, cxxPerPacket;
  std::vector<unsigned long long> heap, cxx;
  std::vector<long> faults;
  for (const Sample& x : samples) {
    wall.push_back(x.wallSeconds);
    sys.push_back(x.sysSeconds);
    faults.push_back(x.minorFaults);
    cpu.push_back(x.cpuSeconds);
    peak.push_back(x.peakMiB);
    heap.push_back(x.heapAllocations);
    cxx.push_back(x.cxxAllocations);
    if (x.heapPerPacket >= 0) {
      heapPerPacket.push_back(x.heapPerPacket);
      cxxPerPacket.push_back(x.cxxPerPacket);
    }
  }
  s.wall = Median(wall);
  s.cpu = Median(cpu);
  s.sys = Median(sys);
  s.faults = Median(faults);
  s.peak = *std::max_element(peak.begin(), peak.end());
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

void PrintRow(const char* job, const std::string& side, const Summary& s) {
  std::printf("%-10s %-10s %8.2f %8.2f %6.2f %8.1f %8ld %12llu %9llu %9s %8s\n", job, side.c_str(), s.wall, s.cpu,
              s.sys, s.peak, s.faults, s.heap, s.cxx, PerPacket(s.heapPerPacket).c_str(),
              PerPacket(s.cxxPerPacket).c_str());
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
               "usage: engine_bench [--repeat N] [--seconds S] [--job NAME]... [--side engine|bare]\n"
               "                    [--threads N] [--no-batch] [--batch-only] [--sources-only]\n"
               "                    [--peer PROGRAM]\n"
               "jobs: mp4-mpeg4 avi-mpeg4 mpeg1 wav-mp3 mp4-h264\n");
  return 2;
}

// A source for `seconds`, made on first use (under a temporary name, then
// renamed, so an interrupted run leaves no half file behind).
bool SourcePath(Source source, double seconds, std::string& path, std::string& error) {
  const fs::path folder = fs::path(VEXLUNE_BENCH_DIR) / "media";
  std::error_code ec;
  fs::create_directories(folder, ec);
  vx::test::TestClipSpec spec;
  spec.seconds = seconds;
  spec.frameRateNum = 25;
  spec.frameRateDen = 1;
  spec.channels = 2;
  char name[64];
  switch (source) {
    case Source::H264Mp4:
      std::snprintf(name, sizeof name, "h264-%gs-1280x720.mp4", seconds);
      spec.videoCodec = "libx264";
      spec.width = 1280;
      spec.height = 720;
      spec.audioCodec = "aac";
      spec.sampleRate = 44100;
      break;
    case Source::Mpeg2Ps:
      std::snprintf(name, sizeof name, "mpeg2-%gs-720x576.mpg", seconds);
      spec.formatName = "mpeg";
      spec.videoCodec = "mpeg2video";
      spec.width = 720;
      spec.height = 576;
      spec.audioCodec = "mp2";
      spec.sampleRate = 48000;
      break;
    case Source::Wav:
      spec.seconds = 2 * seconds;
      std::snprintf(name, sizeof name, "pcm-%gs-44k.wav", spec.seconds);
      spec.videoCodec = "";
      spec.audioCodec = "pcm_s16le";
      spec.sampleRate = 44100;
      break;
  }
  path = (folder / name).string();
  if (fs::exists(path)) return true;
  const std::string partial = path + ".part-" + std::to_string(getpid()) + fs::path(path).extension().string();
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
  int threads = 0;
  std::vector<std::string> only;
  std::string peer;
  bool engineSide = true, bareSide = true, jobs = true, batch = true, sourcesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--repeat") {
      const char* v = value();
      if (!v || (repeat = std::atoi(v)) < 1) return Usage("--repeat needs a count of 1 or more");
    } else if (arg == "--seconds") {
      const char* v = value();
      if (!v || (seconds = std::atof(v)) <= 0) return Usage("--seconds needs a duration above 0");
    } else if (arg == "--threads") {
      const char* v = value();
      if (!v || (threads = std::atoi(v)) < 0) return Usage("--threads needs a count of 0 or more");
    } else if (arg == "--job") {
      const char* v = value();
      if (!v) return Usage("--job needs a name");
      only.push_back(v);
      batch = false;
    } else if (arg == "--side") {
      const char* v = value();
      if (!v || (std::string(v) != "engine" && std::string(v) != "bare")) return Usage("--side is engine or bare");
      engineSide = std::string(v) == "engine";
      bareSide = !engineSide;
    } else if (arg == "--peer") {
      const char* v = value();
      if (!v) return Usage("--peer needs a program");
      peer = v;
    } else if (arg == "--no-batch") {
      batch = false;
    } else if (arg == "--batch-only") {
      jobs = false;
      batch = true;
    } else if (arg == "--sources-only") {
      sourcesOnly = true;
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

  std::string error;
  std::string sources[3];
  for (const Source source : {Source::H264Mp4, Source::Mpeg2Ps, Source::Wav}) {
    if (!SourcePath(source, seconds, sources[static_cast<int>(source)], error)) {
      std::fprintf(stderr, "engine_bench: cannot make a source: %s\n", error.c_str());
      return 1;
    }
    if (sourcesOnly) std::printf("%s\n", sources[static_cast<int>(source)].c_str());
  }
  if (sourcesOnly) return 0;
  const fs::path outputs = fs::path(VEXLUNE_BENCH_DIR) / "output";
  std::error_code ec;
  fs::create_directories(outputs, ec);

  std::printf("sources: %g s 1280x720 25 fps H.264 + AAC (MP4), %g s 720x576 MPEG-2 + MP2 (PS), %g s WAV\n", seconds,
              seconds, 2 * seconds);
  std::printf("runs per side: %d (median shown; peak: the largest); cores online: %ld; load average: %s\n", repeat,
              sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
  if (!heap_counting_available()) std::printf("allocation counting is off in this build (sanitizer)\n");

  bool allOk = true;
  const std::string threadsSide = "engine t" + std::to_string(threads);
  if (jobs) {
    std::printf("\n%-10s %-10s %8s %8s %6s %8s %8s %12s %9s %9s %8s\n", "job", "side", "wall s", "cpu s", "sys s",
                "peak MiB", "faults", "heap allocs", "new", "heap/pkt", "new/pkt");
  }
  for (const Job& job : Jobs()) {
    if (!jobs) break;
    if (!only.empty() && std::find(only.begin(), only.end(), job.name) == only.end()) continue;
    const std::string& input = sources[static_cast<int>(job.source)];
    // Each side keeps its own last output, to be compared by hand.
    const std::string engineOutput = (outputs / (std::string("engine-") + job.outputFile)).string();
    const std::string threadsOutput = (outputs / (std::string("engine-threads-") + job.outputFile)).string();
    const std::string bareOutput = (outputs / (std::string("bare-") + job.outputFile)).string();
    const std::string peerOutput = (outputs / (std::string("peer-") + job.outputFile)).string();
    const bool peerSide = !peer.empty() && !job.peerOptions.empty();
    std::vector<Sample> engine, engineThreads, bare, peers;
    // The packet rate of the used streams, for the engine's per-packet
    // counts: taken from a bare run (a first one when only the engine runs).
    const double mediaSeconds = job.source == Source::Wav ? 2 * seconds : seconds;
    double packetsPerSecond = 0;
    bool ok = true;
    if (!bareSide) {
      Sample probe;
      ok = RunBare(job, input, bareOutput, probe);
      if (!ok) std::fprintf(stderr, "engine_bench: %s bare: %s\n", job.name, probe.error);
      packetsPerSecond = static_cast<double>(probe.packets) / mediaSeconds;
    }
    for (int r = 0; r < repeat && ok; ++r) {
      if (bareSide) {
        Sample s;
        ok = RunBare(job, input, bareOutput, s);
        if (ok) bare.push_back(s);
        if (ok)
          packetsPerSecond = static_cast<double>(s.packets) / mediaSeconds;
        else
          std::fprintf(stderr, "engine_bench: %s bare: %s\n", job.name, s.error);
      }
      if (ok && peerSide) {
        Sample s;
        ok = RunPeer(peer, job, input, peerOutput, s);
        if (ok)
          peers.push_back(s);
        else
          std::fprintf(stderr, "engine_bench: %s peer: %s\n", job.name, s.error);
      }
      if (ok && engineSide) {
        Sample s, t;
        ok = RunEngine(job, input, engineOutput, 1, packetsPerSecond, s);
        if (ok)
          engine.push_back(s);
        else
          std::fprintf(stderr, "engine_bench: %s engine: %s\n", job.name, s.error);
        if (ok && threads != 1) {
          ok = RunEngine(job, input, threadsOutput, threads, packetsPerSecond, t);
          if (ok)
            engineThreads.push_back(t);
          else
            std::fprintf(stderr, "engine_bench: %s %s: %s\n", job.name, threadsSide.c_str(), t.error);
        }
      }
    }
    if (!ok) {
      allOk = false;
      continue;
    }
    const Summary e = Summarise(engine), t = Summarise(engineThreads), b = Summarise(bare), q = Summarise(peers);
    if (engineSide) PrintRow(job.name, "engine t1", e);
    if (engineSide && threads != 1) PrintRow(job.name, threadsSide, t);
    if (bareSide) PrintRow(job.name, "bare", b);
    if (peerSide) PrintRow(job.name, "peer", q);
    if (engineSide && bareSide) {
      // CPU time is the fair measure on a busy machine: wall time includes
      // waiting for a core. The target: within 5 % of the bare work.
      std::printf("%-10s t1 / bare: wall %.3f, cpu %.3f (%s)\n", job.name, b.wall > 0 ? e.wall / b.wall : 0.0,
                  b.cpu > 0 ? e.cpu / b.cpu : 0.0, e.cpu <= b.cpu * 1.05 ? "within 5 %" : "OVER 5 %");
    }
    if (engineSide && threads != 1 && e.wall > 0 && e.cpu > 0)
      std::printf("%-10s t%d / t1: wall %.3f, cpu %.3f\n", job.name, threads, t.wall / e.wall, t.cpu / e.cpu);
    if (engineSide && peerSide && q.wall > 0 && q.cpu > 0) {
      std::printf("%-10s t1 / peer: wall %.3f, cpu %.3f\n", job.name, e.wall / q.wall, e.cpu / q.cpu);
      if (threads != 1)
        std::printf("%-10s t%d / peer: wall %.3f, cpu %.3f, peak %.0f / %.0f MiB\n", job.name, threads, t.wall / q.wall,
                    t.cpu / q.cpu, t.peak, q.peak);
    }
    // Outputs of nearly the same size show that the sides did the same work.
    const auto bytes = [&ec](const std::string& path, bool ran) {
      return ran ? std::to_string(fs::file_size(path, ec)) : std::string("-");
    };
    const std::string threadsBytes =
        threads != 1 ? ", " + threadsSide + " " + bytes(threadsOutput, engineSide) : std::string();
    const std::string peerBytes = peerSide ? ", peer " + bytes(peerOutput, true) : std::string();
    std::printf("%-10s output bytes: engine t1 %s%s, bare %s%s  (%s)\n", job.name,
                bytes(engineOutput, engineSide).c_str(), threadsBytes.c_str(), bytes(bareOutput, true).c_str(),
                peerBytes.c_str(), job.title);
    std::fflush(stdout);
  }

  if (batch) {
    // Four rows of the H.264 source into the MP4 MPEG-4 profile: one
    // single-threaded row at a time against two rows at once with the
    // default thread count (the cores shared between the rows). The quality
    // measurement after Done is left out: it runs beside the next row, so
    // the serial side would use the second core too (bench/quality_cost
    // measures its cost).
    const std::vector<std::string> files(4, sources[static_cast<int>(Source::H264Mp4)]);
    std::vector<Sample> serial, parallel;
    for (int r = 0; r < repeat; ++r) {
      Sample s, p;
      if (!RunBatchTool({"--parallel", "1", "--threads", "1", "--no-measure"}, files, outputs / "batch-serial", s) ||
          !RunBatchTool({"--parallel", "2", "--no-measure"}, files, outputs / "batch-parallel", p)) {
        std::fprintf(stderr, "engine_bench: batch: %s%s\n", s.error, p.error);
        allOk = false;
        break;
      }
      serial.push_back(s);
      parallel.push_back(p);
    }
    if (!serial.empty()) {
      const Summary s = Summarise(serial), p = Summarise(parallel);
      std::printf("\nbatch of 4 (%g s H.264 -> MP4 MPEG-4 + AAC, vexlune-batch)\n", seconds);
      std::printf("%-24s %8s %8s %8s\n", "", "wall s", "cpu s", "peak MiB");
      std::printf("%-24s %8.2f %8.2f %8.1f\n", "serial, 1 thread", s.wall, s.cpu, s.peak);
      std::printf("%-24s %8.2f %8.2f %8.1f\n", "--parallel 2, default", p.wall, p.cpu, p.peak);
      std::printf("throughput ratio parallel / serial: %.2fx\n", p.wall > 0 ? s.wall / p.wall : 0.0);
    }
  }
  std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  return allOk ? 0 : 1;
}
