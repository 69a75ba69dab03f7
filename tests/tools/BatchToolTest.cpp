#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "ToolRun.h"
#include "binding/FFmpegPtr.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* Avi = "AVI - Audio Video Interleave (*.avi)";
constexpr const char* Mp3 = "MP3 - Mpeg Layer3 Audio (*.mp3)";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BatchToolTest, RefusesWhatTheFormatDoesNotOffer) {
  const std::string clip = TestClipPath(TestClip::VideoAvi);
  const std::string out = FreshTestFolder("batch-tool", "out");
  const std::string separator = "              -----------------------------------------";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> said;  // parts of the message
  } cases[] = {
      {{"--format", "AVI", "--out", out, clip},
       {"unknown format \"AVI\"", "\n  \"AVI - Audio Video Interleave (*.avi)\"", "\n  \"PSP Video (*.mp4)\""}},
      {{"--format", separator, "--out", out, clip}, {"separator", "\n  \"iPhone (*.mp4)\""}},
      {{"--out", out, clip}, {"--format is needed", "\n  \"WAV - Waveform Audio (*.wav)\""}},
      {{"--format", Avi, "--video-codec", "XVID", "--out", out, clip},
       {"--video-codec \"XVID\" is not in the video codec list of \"" + std::string(Avi) + "\"",
        "\n  \"MPEG4\"\n  \"H264\"\n"}},
      // Item texts are exact: case and blanks count.
      {{"--format", Avi, "--audio-quality", "128 kbps", "--out", out, clip}, {"\n  \"128 Kbps\"\n"}},
      {{"--format", "RM - Real Video (*.rm)", "--video-quality", "384 Kbps", "--out", out, clip},
       {"\n  \"384  Kbps\"\n"}},
      {{"--format", Mp3, "--video-size", "320 x 240 (VGA)", "--out", out, clip}, {"leaves empty"}},
      {{"--format", Avi, "--channels", "Both", "--out", out, clip}, {"\n  \"Stereo\"\n  \"Mono\"\n"}},
      {{"--format", Avi, "--aspect", "2.35", "--out", out, clip}, {"\n  \"Original\"\n  \"4:3\"\n  \"16:9\"\n"}},
      {{"--format", Avi, "--volume", "11", "--out", out, clip}, {"--volume takes a slider position"}},
      {{"--format", Avi, "--parallel", "0", "--out", out, clip}, {"--parallel takes"}},
      {{"--format", Avi, "--threads", "-1", "--out", out, clip}, {"--threads takes"}},
      {{"--format", Avi, "--loudness", "-3", "--out", out, clip}, {"--loudness takes a target in LUFS"}},
      {{"--format", Avi, "--loudness", "-16LUFS", "--out", out, clip}, {"--loudness takes a target in LUFS"}},
      {{"--format", Avi, "--threads", "65", "--out", out, clip}, {"--threads takes"}},
      {{"--format", Avi, "--out", out + "/missing", clip}, {"does not exist"}},
      {{"--format", Avi, "--out", out}, {"no FILE"}},
      {{"--format", Avi, "--out", out, "--speed", "2", clip}, {"unknown option \"--speed\""}},
      {{"--format", Avi, "--out", out, clip, "--video-codec"}, {"--video-codec needs a value"}},
  };
  for (const auto& c : cases) {
    const TBatchToolRun run = RunBatchTool(c.args);
    SCOPED_TRACE(run.Errors);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    for (const std::string& part : c.said) EXPECT_TRUE(Has(run.Errors, part)) << part;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(BatchToolTest, PrintsTheFirstRowsOptionsAndConvertsNothing) {
  const std::string clip = TestClipPath(TestClip::VideoAvi);  // 320x240
  const std::string out = FreshTestFolder("batch-tool", "out");
  const std::string videoCd = "Video CD (*.mpg)";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      // The format's defaults and slider position 5.
      {{"--format", videoCd},
       {"FileName=" + out + "/clip-320x240-mpeg4-mp2.mpg", "VideoCodec=mpeg1video", "AudioCodec=mp2",
        "FrameSize=352x240", "FrameRate=30000/1001", "VideoBitrate=1150000", "AudioBitrate=224000",
        "AudioSampleRate=44100", "AudioChannels=2", "AudioVolume=255", "AspectRatio=1.3333", "PadLeft=-1",
        "VideoDisable=false", "Target=0", "CodecThreads=0", "ExtOptions="}},
      // Every choice of the window, the letterbox fitting 4:3 into 480x480 shown at 16:9.
      {{"--format", videoCd, "--video-size", "480 x 480", "--channels", "Mono", "--volume", "0", "--aspect", "16:9",
        "--letterbox"},
       {"FrameSize=360x480", "PadLeft=60", "PadRight=60", "PadTop=0", "AspectRatio=16:9", "AudioChannels=1",
        "AudioVolume=600"}},
      // An explicit codec thread count goes to every row's task as it is.
      {{"--format", Mp3, "--threads", "3", "--parallel", "2"}, {"CodecThreads=3"}},
      // A loudness target takes the place of the slider's volume.
      {{"--format", Mp3, "--volume", "0", "--loudness", "-16"}, {"Loudness=-16", "AudioVolume=-1"}},
      {{"--format", Mp3}, {"Loudness=0", "AudioVolume=255"}},
      {{"--format", Mp3, "--audio-quality", "320 Kbps", "--volume", "10"},
       {"FileName=" + out + "/clip-320x240-mpeg4-mp2.mp3", "VideoDisable=true", "VideoCodec=", "AudioCodec=libmp3lame",
        "AudioBitrate=320000", "AudioVolume=1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", out, "--print-options", clip});
    const TBatchToolRun run = RunBatchTool(args);
    SCOPED_TRACE(c.args[1] + "\n" + run.Out + run.Errors);
    EXPECT_EQ(run.ExitCode, 0);
    std::set<std::string> lines, fields;
    std::istringstream text(run.Out);
    for (std::string line; std::getline(text, line);) {
      lines.insert(line);
      fields.insert(line.substr(0, line.find('=')));
    }
    EXPECT_EQ(fields.size(), 63u);  // every field of the record, each once
    for (const std::string& line : c.lines) EXPECT_EQ(lines.count(line), 1u) << line;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

// A preset gives the format and its choices; options beside it override
// them, a --format that differs and a preset this version cannot use are
// refused.
TEST(BatchToolTest, PresetChoicesUnderTheCommandLines) {
  const std::string clip = TestClipPath(TestClip::VideoAvi);
  const std::string out = FreshTestFolder("batch-tool", "out");
  const std::string preset = TestOutputPath("batch-tool", "mono.json");
  const std::string unknown = TestOutputPath("batch-tool", "unknown.json");
  {
    std::ofstream file(preset);
    file << R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)", "future": [1],
                 "lists": {"audioQuality": "64 Kbps", "channels": "Mono"}, "volume": "60%", "keepDates": false})j";
    std::ofstream other(unknown);
    other << R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)",
                  "lists": {"audioQuality": "64 kbps"}})j";
  }
  // The loudness target, overwriting and the result goal, each under the
  // command line's own choice. An output of the clip's name is already in
  // the folder of these cases: kept, it would be numbered.
  const std::string taken = FreshTestFolder("batch-tool", "taken");
  const std::string loud = TestOutputPath("batch-tool", "loud.json");
  const std::string fit = TestOutputPath("batch-tool", "fit.json");
  const std::string ssim = TestOutputPath("batch-tool", "ssim.json");
  {
    std::ofstream(taken + "/clip-320x240-mpeg4-mp2.mp3") << "earlier";
    std::ofstream(loud) << R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)", "loudness": -16,
                                "resultGoal": false, "overwrite": true})j";
    std::ofstream(fit) << R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)",
                               "resultGoal": {"fitSizeMB": 25}})j";
    // The AVI format's MPEG-4 encoder has no constant quality to search.
    std::ofstream(ssim) << R"j({"vexlunePreset": 1, "format": "AVI - Audio Video Interleave (*.avi)",
                                "resultGoal": {"matchSsim": 0.98}})j";
  }
  const std::string plainName = "FileName=" + taken + "/clip-320x240-mpeg4-mp2.mp3";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;  // lines of the options, or parts of the error
  } newer[] = {
      {{"--preset", loud}, 0, {plainName, "Loudness=-16", "AudioVolume=-1"}},
      {{"--preset", loud, "--loudness", "-23", "--overwrite"}, 0, {plainName, "Loudness=-23"}},
      {{"--preset", loud, "--no-overwrite"}, 0, {"FileName=" + taken + "/clip-320x240-mpeg4-mp2-1.mp3"}},
      {{"--preset", fit},
       2,
       {"the preset's result goal \"Fit to 25 MB\": \"MP3 - Mpeg Layer3 Audio\" has no video, so it cannot fit a "
        "size"}},
      {{"--preset", ssim}, 2, {"the preset's result goal \"Match SSIM 0.98\": ", "cannot match a likeness"}},
      // A goal or a video quality on the command line sets the preset's goal
      // aside; the command line's own pair is still refused.
      {{"--preset", ssim, "--video-quality", "2500 Kbps"}, 0, {"VideoBitrate=2500000"}},
      {{"--preset", ssim, "--fit-size", "25"}, 0, {"VideoCodec=mpeg4"}},
      {{"--preset", ssim, "--fit-size", "25", "--video-quality", "2500 Kbps"},
       2,
       {"--fit-size takes the place of the video quality"}},
  };
  for (const auto& c : newer) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", taken, "--print-options", clip});
    const TBatchToolRun run = RunBatchTool(args);
    SCOPED_TRACE(c.args[1] + "\n" + run.Out + run.Errors);
    EXPECT_EQ(run.ExitCode, c.exitCode);
    for (const std::string& part : c.said)
      EXPECT_TRUE(Has(c.exitCode == 0 ? "\n" + run.Out : run.Errors, c.exitCode == 0 ? "\n" + part + "\n" : part))
          << part;
  }
  // Without overwriting, as under a preset that does not hold it, the taken
  // name is not the output's.
  const TBatchToolRun kept = RunBatchTool({"--preset", preset, "--out", taken, "--print-options", clip});
  EXPECT_EQ(kept.ExitCode, 0) << kept.Errors;
  EXPECT_FALSE(Has(kept.Out, plainName + "\n")) << kept.Out;

  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;  // lines of the options, or parts of the error
  } cases[] = {
      // A preset without a loudness, a goal or overwriting keeps the tool's
      // own: no normalising, and existing outputs kept.
      {{"--preset", preset},
       0,
       {"AudioCodec=libmp3lame", "AudioBitrate=64000", "AudioChannels=1", "AudioVolume=150", "KeepDates=false",
        "Loudness=0"}},
      {{"--preset", preset, "--channels", "Stereo", "--volume", "5", "--keep-dates"},
       0,
       {"AudioBitrate=64000", "AudioChannels=2", "AudioVolume=255", "KeepDates=true"}},
      {{"--preset", preset, "--format", Mp3}, 0, {"AudioBitrate=64000"}},
      {{"--preset", preset, "--format", Avi}, 2, {"differs from the format of the preset"}},
      {{"--preset", unknown},
       2,
       {"--preset \"" + unknown + "\" cannot be used: it chooses \"64 kbps\" in the audio quality list"}},
      {{"--preset", out + "/none.json"}, 2, {"cannot be read"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", out, "--print-options", clip});
    const TBatchToolRun run = RunBatchTool(args);
    SCOPED_TRACE(run.Out + run.Errors);
    EXPECT_EQ(run.ExitCode, c.exitCode);
    for (const std::string& part : c.said)
      EXPECT_TRUE(Has(c.exitCode == 0 ? "\n" + run.Out : run.Errors, c.exitCode == 0 ? "\n" + part + "\n" : part))
          << part;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

// Rows that fail do not stop the batch; names already taken, also by a row
// running alongside, are numbered.
TEST(BatchToolTest, ReportsEveryRowAndExitsZeroOnlyWhenAllAreDone) {
  const std::string clip = TestClipPath(TestClip::VideoAvi);
  const std::string bad = TestClipPath(TestClip::NotMedia);
  for (const char* parallel : {"1", "2"}) {
    SCOPED_TRACE(std::string("parallel ") + parallel);
    const std::string out = FreshTestFolder("batch-tool", std::string("out") + parallel);
    const TBatchToolRun mixed = RunBatchTool({"--format", Mp3, "--out", out, "--parallel", parallel, clip, bad, clip});
    EXPECT_EQ(mixed.ExitCode, 1) << mixed.Errors;
    EXPECT_TRUE(Has(mixed.Out, "row 1: Done\n")) << mixed.Out;
    EXPECT_TRUE(Has(mixed.Out, "row 2: Fail: " + bad + ": ")) << mixed.Out;
    EXPECT_TRUE(Has(mixed.Out, "row 3: Done\n")) << mixed.Out;
    EXPECT_GT(fs::file_size(fs::path(out) / "clip-320x240-mpeg4-mp2.mp3"), 10000u);
    EXPECT_GT(fs::file_size(fs::path(out) / "clip-320x240-mpeg4-mp2-1.mp3"), 10000u);

    const TBatchToolRun good = RunBatchTool({"--format", Mp3, "--out", out, "--parallel", parallel, clip});
    EXPECT_EQ(good.ExitCode, 0) << good.Errors;
    EXPECT_EQ(good.Out, "row 1: Done\n");
    EXPECT_TRUE(fs::exists(fs::path(out) / "clip-320x240-mpeg4-mp2-2.mp3"));
  }
}

// A Done row with video waits for its quality measurement and names the
// output's size and SSIM; a row without video, or a batch told not to
// measure, keeps the bare line.
TEST(BatchToolTest, DoneRowsWithVideoNameTheirSizeAndSsim) {
  const std::string video = TestClipPath(TestClip::MonoAvi);  // 160x120
  const std::string sound = TestClipPath(TestClip::AudioWav);
  const std::string out = FreshTestFolder("batch-tool", "measured");
  const TBatchToolRun run = RunMeasuringBatchTool({"--format", Avi, "--out", out, "--parallel", "2", video, sound});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_TRUE(Has(run.Out, "row 2: Done\n")) << run.Out;
  const auto at = run.Out.find("row 1: Done (");
  ASSERT_NE(at, std::string::npos) << run.Out;
  const std::string line = run.Out.substr(at, run.Out.find('\n', at) - at);
  double size = 0, ssim = 0;
  char unit[8] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "row 1: Done (%lf %7s SSIM %lf)", &size, unit, &ssim), 3) << line;
  const auto written = static_cast<double>(fs::file_size(fs::path(out) / "clip-160x120-mono.avi"));
  EXPECT_STREQ(unit, "KB,") << line;
  EXPECT_NEAR(size, written / 1024, 0.05) << line;
  EXPECT_GT(ssim, 0.9) << line;
  EXPECT_LE(ssim, 1.0) << line;

  const TBatchToolRun bare = RunMeasuringBatchTool({"--format", Avi, "--out", out, "--no-measure", video});
  EXPECT_EQ(bare.Out, "row 1: Done\n") << bare.Errors;
}

// A long row does not hold back the rows after it: the other slot takes
// them one after another while it runs (rows in chunks of two would wait
// for it after row 2).
TEST(BatchToolTest, ShortRowsPassALongOneRunningAlongside) {
  const std::string source = TestOutputPath("batch-tool", "long-row.avi");
  TestClipSpec spec;
  spec.seconds = 60;
  std::string error;
  ASSERT_TRUE(WriteTestClip(spec, source, error)) << error;
  const std::string clip = TestClipPath(TestClip::VideoAvi);  // 2 s
  const std::string out = FreshTestFolder("batch-tool", "out");
  const TBatchToolRun run = RunBatchTool({"--format", Mp3, "--out", out, "--parallel", "2", source, clip, clip, clip});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Out, "row 2: Done\nrow 3: Done\nrow 4: Done\nrow 1: Done\n");
  for (const char* name :
       {"long-row.mp3", "clip-320x240-mpeg4-mp2.mp3", "clip-320x240-mpeg4-mp2-1.mp3", "clip-320x240-mpeg4-mp2-2.mp3"})
    EXPECT_TRUE(fs::exists(fs::path(out) / name)) << name;
}

// The size of the biggest file in folder (temporary outputs included).
std::uintmax_t BiggestFile(const std::string& folder) {
  std::uintmax_t biggest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    biggest = std::max(biggest, it->file_size(ec));
  return biggest;
}

// Waits until an output in folder holds pictures, not just the header the
// muxer writes before the first one (slow builds, the sanitizers' for one,
// can be stopped in between, and an output without a picture is not kept).
void WaitForOutput(const std::string& folder) {
  for (int i = 0; i < 6000 && BiggestFile(folder) < 32 * 1024; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BatchToolTest, StopSignalsAbortTheRowsAndCompleteTheOutput) {
  const std::string source = TestOutputPath("batch-tool", "long.avi");
  TestClipSpec spec;
  spec.seconds = 60;
  std::string error;
  ASSERT_TRUE(WriteTestClip(spec, source, error)) << error;
  LoadLibraries();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string out = FreshTestFolder("batch-tool", "out");
    const fs::path output = fs::path(out) / "long.mp4";
    const TBatchToolRun run =
        RunBatchTool({"--format", "MP4 - MPEG4 Video (*.mp4)", "--out", out, source, source}, [&](pid_t pid) {
          WaitForOutput(out);
          kill(pid, signal);
        });
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    EXPECT_EQ(run.Out, "row 1: Abort\nrow 2: Abort\n") << run.Errors;
    EXPECT_TRUE(Has(run.Errors, "row 1: stopped at 0:00:")) << run.Errors;
    // Only the complete first output: the second row never started and no
    // temporary file stays behind.
    EXPECT_EQ(FileNames(out), std::vector<std::string>{"long.mp4"});
    // The trailer was written: the file opens and has a duration.
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(ff::avformat_open_input(&raw, output.c_str(), nullptr, nullptr), 0);
    InputContextPtr input(raw);
    ASSERT_GE(ff::avformat_find_stream_info(input.get(), nullptr), 0);
    EXPECT_GT(input->duration, 0);
    EXPECT_LT(input->duration, 59 * AV_TIME_BASE);
  }
}

TEST(BatchToolTest, AKilledRunsTemporaryFileIsRemovedByTheNextRun) {
  const std::string source = TestOutputPath("batch-tool", "long.avi");
  TestClipSpec spec;
  spec.seconds = 60;
  std::string error;
  ASSERT_TRUE(WriteTestClip(spec, source, error)) << error;
  const std::string out = FreshTestFolder("batch-tool", "out");
  pid_t killed = 0;
  const TBatchToolRun run =
      RunBatchTool({"--format", "MP4 - MPEG4 Video (*.mp4)", "--out", out, source}, [&](pid_t pid) {
        killed = pid;
        WaitForOutput(out);
        kill(pid, SIGKILL);
      });
  EXPECT_EQ(run.ExitCode, -1);
  // Nothing under the final name; the killed run's file carries its id.
  const std::string left = ".long.vexlune-" + std::to_string(killed) + ".mp4";
  EXPECT_EQ(FileNames(out), std::vector<std::string>{left});
  // A temporary file of a process that runs (this test) is never touched.
  const std::string alive = ".other.vexlune-" + std::to_string(getpid()) + ".mp4";
  std::ofstream(fs::path(out) / alive) << "in the works";

  // The leftover takes no name: the same row is named long.mp4 again, not
  // long-1.mp4, and the leftover is gone before the name is picked.
  const TBatchToolRun named =
      RunBatchTool({"--format", "MP4 - MPEG4 Video (*.mp4)", "--out", out, "--print-options", source});
  EXPECT_EQ(named.ExitCode, 0) << named.Errors;
  EXPECT_NE(named.Out.find("FileName=" + out + "/long.mp4\n"), std::string::npos) << named.Out;
  EXPECT_EQ(FileNames(out), std::vector<std::string>{alive});

  const TBatchToolRun next = RunBatchTool({"--format", Mp3, "--out", out, TestClipPath(TestClip::VideoAvi)});
  EXPECT_EQ(next.ExitCode, 0) << next.Errors;
  const std::vector<std::string> names = FileNames(out);
  EXPECT_EQ(std::count(names.begin(), names.end(), left), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), alive), 1);
  EXPECT_EQ(names.size(), 2u);
}

// The row's sound is measured, normalised and measured again; both
// measurements are in the row's lines.
TEST(BatchToolTest, LoudnessIsNormalisedAndBothMeasurementsAreReported) {
  const std::string clip = TestClipPath(TestClip::AudioWav);  // a tone at about -8.6 LUFS
  const std::string out = FreshTestFolder("batch-tool", "loudness");
  const TBatchToolRun run = RunBatchTool({"--format", Mp3, "--out", out, "--loudness", "-23", clip});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Out, "row 1: Done\n");
  EXPECT_TRUE(Has(run.Errors, "row 1: Loudness of the source: -8.")) << run.Errors;
  EXPECT_TRUE(Has(run.Errors, "row 1: Loudness of the output: -2")) << run.Errors;
  EXPECT_TRUE(Has(run.Errors, "(target -23 LUFS)\n")) << run.Errors;
}

}  // namespace
}  // namespace vx::test
