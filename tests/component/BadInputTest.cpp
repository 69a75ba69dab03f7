// Damaged, odd and hostile inputs made at test time from the shared media
// files: every conversion ends Done with an output that reopens, or Fail
// with a reason a person can read, never a crash, a hang, a broken file
// under the final name or a temporary file left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "ConverterTestSupport.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "component/SafeOutput.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::TEventRecorder;

// Video: MPEG-4 + AAC in MP4; VideoAvi: the same in AVI, which keeps a
// stream that got nothing where MP4 leaves it out.
enum class TProfile { Audio, Video, VideoAvi };

struct TOutcome {
  bool Added = false;  // AddInputTask and SetTaskOutput took it
  bool Done = false;
  std::string Reason;  // the failure's message, or the refusal's LastError
  std::string Output;  // the kept file, when Done
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    ASSERT_TRUE(converter.LoadLibraries("", 1)) << converter.LastError();
    recorder.Attach(converter);
    work = fs::path(test::TestOutputDir()) / ("bad-inputs-" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "in");
    fs::create_directories(work / "out");
  }
  void TearDown() override {
    converter.ClearTasks();
    fs::remove_all(work);
  }

  // Converts input into outFolder the way the profiles' audio (MP3) or
  // video (MP4) formats do, and waits for the end.
  TOutcome Convert(const std::string& input, TProfile profile, const fs::path& outFolder) {
    converter.ClearTasks();
    TOutcome outcome;
    const std::int32_t index = converter.AddInputTask(input, nullptr);
    if (index < 0) {
      outcome.Reason = converter.LastError();
      return outcome;
    }
    TOutputOptions options;
    std::string name = fs::path(input).stem().string();
    if (profile == TProfile::Audio) {
      options.VideoDisable = true;
      options.AudioCodec = "libmp3lame";
      options.AudioSampleRate = 44100;
      options.AudioChannels = 2;
      name += ".mp3";
    } else {
      options.VideoCodec = "mpeg4";
      options.AudioCodec = "aac";
      options.FrameSize = "320x240";
      name += profile == TProfile::VideoAvi ? ".avi" : ".mp4";
    }
    if (!converter.SetTaskOutput(index, (outFolder / name).string(), &options)) {
      outcome.Reason = converter.LastError();
      return outcome;
    }
    outcome.Added = true;
    const std::size_t before = recorder.Terminations().size();
    converter.StartTasks(1);
    EXPECT_TRUE(recorder.WaitFor([&](const auto&) { return recorder.Terminations().size() >= before + 2; }))
        << input << " did not end";
    const auto ends = recorder.Terminations();
    const auto& end = ends[ends.size() - 2];
    outcome.Done = end.Finished && !end.Exception;
    outcome.Reason = end.Text;
    outcome.Output = converter.Tasks(index).WrittenOutputName;
    return outcome;
  }

  // The outcome holds what every bad input must end with.
  static void ExpectSound(const TOutcome& outcome, const fs::path& outFolder) {
    if (outcome.Done) {
      ASSERT_FALSE(outcome.Output.empty());
      EXPECT_EQ(CheckWrittenOutput(outcome.Output, 1, -1), "");
      AVFormatContext* raw = nullptr;
      ASSERT_EQ(ff::avformat_open_input(&raw, outcome.Output.c_str(), nullptr, nullptr), 0);
      InputContextPtr reopened(raw);
      ASSERT_GE(ff::avformat_find_stream_info(reopened.get(), nullptr), 0);
      EXPECT_GT(reopened->duration, 0);
      EXPECT_EQ(FileNames(outFolder), std::vector<std::string>{fs::path(outcome.Output).filename().string()});
    } else {
      EXPECT_FALSE(outcome.Reason.empty());
      EXPECT_EQ(outcome.Reason.find("Incorrect aspect ratio"), std::string::npos) << outcome.Reason;
      EXPECT_EQ(outcome.Reason.find("maybe incorrect parameters"), std::string::npos) << outcome.Reason;
      EXPECT_TRUE(FileNames(outFolder).empty());
    }
    for (const auto& name : FileNames(outFolder)) EXPECT_NE(name.front(), '.') << name;
  }

  fs::path work;
  TEventRecorder recorder;
  TConverter converter;
};

// A copy of a shared file with bytes changed; "" when the file is absent.
std::string Variant(const fs::path& folder, const std::string& name, const std::string& label,
                    const std::function<void(std::string&)>& change) {
  const std::string source = test::SharedMediaPath(name);
  if (source.empty()) return {};
  std::string bytes = ReadBytes(source);
  change(bytes);
  const std::string path = (folder / (label + "-" + name)).string();
  WriteBytes(path, bytes);
  return path;
}

std::function<void(std::string&)> KeepFirst(double share) {
  return [share](std::string& bytes) { bytes.resize(static_cast<std::size_t>(bytes.size() * share)); };
}
std::function<void(std::string&)> ZeroFirst(std::size_t count) {
  return [count](std::string& bytes) { std::fill_n(bytes.begin(), std::min(count, bytes.size()), '\0'); };
}
const std::function<void(std::string&)> Unchanged = [](std::string&) {};

// A WAV of 16-bit mono PCM whose header claims the given sample rate.
std::string WavClaimingRate(const fs::path& folder, std::uint32_t rate) {
  std::string data(280000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 37) & 0xFF);
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  std::string wav = "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                    le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
                    le(static_cast<std::uint32_t>(data.size()), 4) + data;
  const std::string path = (folder / ("rate-" + std::to_string(rate) + ".wav")).string();
  WriteBytes(path, wav);
  return path;
}

TEST_F(BadInputTest, EveryBadInputEndsDoneWithAFileThatReopensOrFailsWithAReason) {
  struct TCase {
    std::string Input;
    TProfile Profile;
    std::string Reason;  // a part of the expected reason; empty: Done, or any reason
  };
  const fs::path in = work / "in";
  std::vector<TCase> cases;
  auto add = [&](const std::string& path, TProfile profile, const std::string& reason = {}) {
    if (!path.empty()) cases.push_back({path, profile, reason});
  };
  using enum TProfile;
  // Real files whose outputs were reported Done although they did not open.
  add(test::SharedMediaPath("wav-zero-samples-44bytes.wav"), Audio, "nothing could be decoded from the source");
  add(test::SharedMediaPath("avi-mpeg4-1x1-tiny.avi"), Video);
  add(test::SharedMediaPath("wmv-msmpeg4v3-1x1-tiny.wmv"), Video);
  add(test::SharedMediaPath("m4b-aac-chapters-bogus-duration.m4b"), Audio);
  add(test::SharedMediaPath("aifc-truncated-header-claims-25min.aifc"), Audio);
  add(test::SharedMediaPath("mp4-fragmented-h264-320x240.mp4"), Audio, "nothing could be decoded from the source");
  add(test::SharedMediaPath("mp4-truncated-64bit.mp4"), Audio, "nothing could be decoded from the source");
  add(test::SharedMediaPath("mpeg2-ps-320x240-videoonly.mpeg"), Audio, "the source has no audio stream");
  add(test::SharedMediaPath("mp3-id3-tag-no-audio.mp3"), Audio);
  // No picture survives the cut, a few sound frames do.
  add(test::SharedMediaPath("avi-truncated-xvid-640x352-mp3.avi"), Video, "the output holds 1 of its 2 streams");
  add(test::SharedMediaPath("avi-truncated-xvid-640x352-mp3.avi"), VideoAvi, "the output holds 1 of its 2 streams");
  // Truncations and zeroed headers.
  for (const char* name :
       {"aac-adts-lc-44k-stereo.aac", "ac3-44k-stereo.ac3", "eac3-44k-stereo.eac3", "rm-cook-44k-mono-audioonly.rm",
        "wma-wmav2-48k-stereo.wma", "mp3-cbr128-44k-stereo-28s.mp3"}) {
    add(Variant(in, name, "cut", KeepFirst(0.3)), Audio);
    add(Variant(in, name, "head", KeepFirst(0.002)), Audio);
  }
  for (const char* name : {"avi-mpeg4-xvid-640x360-mp3.avi", "mp4-h264-560x320-aac.mp4", "flv-flv1-320x240-mp3.flv",
                           "vob-mpeg2-720x480-ac3.vob", "ogg-theora-560x320-vorbis.ogv"}) {
    add(Variant(in, name, "cut", KeepFirst(0.4)), Video);
    add(Variant(in, name, "zeroed", ZeroFirst(64)), Video);
    add(Variant(in, name, "zeroed", ZeroFirst(64)), Audio);
  }
  add(Variant(in, "wav-pcm24-44k-stereo.wav", "zeroed", ZeroFirst(44)), Audio);
  add(Variant(in, "mp4-h264-560x320-aac.mp4", "whole", Unchanged), Audio);
  // Made here: an implausible header, a FIFO, a directory, an empty file.
  add(WavClaimingRate(in, 1), Audio, "sample rate of 1 Hz is outside 1 kHz to 768 kHz");
  add(WavClaimingRate(in, 2000000), Audio, "sample rate of 2000000 Hz is outside 1 kHz to 768 kHz");
  const std::string fifo = (in / "pipe.avi").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  add(fifo, Video, "not a regular file");
  fs::create_directories(in / "folder.mp4");
  add((in / "folder.mp4").string(), Video, "not a regular file");
  WriteBytes((in / "empty.mp3").string(), "");
  add((in / "empty.mp3").string(), Audio);
  add((in / "missing.avi").string(), Video, "no such file or directory");
  if (geteuid() != 0) {
    const std::string locked = Variant(in, "mp3-mpeg2-22k-mono.mp3", "locked", Unchanged);
    if (!locked.empty()) {
      chmod(locked.c_str(), 0);
      add(locked, Audio, "Permission denied");
    }
  }
  if (test::SharedMediaPath("mp3-cbr128-44k-stereo-28s.mp3").empty())
    std::cerr << "shared media absent: only the generated inputs were tried\n";

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    const fs::path out = work / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const TOutcome outcome = Convert(c.Input, c.Profile, out);
    ExpectSound(outcome, out);
    if (!c.Reason.empty()) {
      EXPECT_FALSE(outcome.Done);
      EXPECT_NE(outcome.Reason.find(c.Reason), std::string::npos) << outcome.Reason;
    }
  }
}

// A real FLV whose streams start about 43 days after the file's first time
// stamp: the jump is not filled, so the conversion ends within seconds with
// an output as long as the content (1.8 s of packets, the header claims
// 1.1 s), or fails with a reason.
TEST_F(BadInputTest, ATimeStampJumpIsNotFilled) {
  const std::string source = test::SharedMediaPath("flv-damaged-timestamps-jump.flv");
  if (source.empty()) GTEST_SKIP() << "shared media absent: flv-damaged-timestamps-jump.flv";
  const fs::path out = work / "out";
  const auto started = std::chrono::steady_clock::now();
  const TOutcome outcome = Convert(source, TProfile::Video, out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ExpectSound(outcome, out);
  if (!outcome.Done) return;
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(ff::avformat_open_input(&raw, outcome.Output.c_str(), nullptr, nullptr), 0);
  InputContextPtr reopened(raw);
  ASSERT_GE(ff::avformat_find_stream_info(reopened.get(), nullptr), 0);
  EXPECT_LT(reopened->duration, 2500000);
}

// A disk that fills up during a conversion: no file stays behind, and the
// next conversion into it names the cause again.
TEST_F(BadInputTest, AFullDiskLeavesNoFileAndEveryRowSaysWhy) {
  const fs::path disk = work / "small-disk";
  fs::create_directories(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=300k") != 0)
    GTEST_SKIP() << "no small tmpfs can be mounted here";
  struct TUnmount {
    fs::path Path;
    ~TUnmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string source = test::LongClipPath(30);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const TOutcome outcome = Convert(source, TProfile::Video, disk);
    EXPECT_FALSE(outcome.Done);
    EXPECT_NE(outcome.Reason.find("No space left on device"), std::string::npos) << outcome.Reason;
    EXPECT_TRUE(FileNames(disk).empty());
  }
}

// A failed conversion never destroys the file it would have replaced.
TEST_F(BadInputTest, AFailedConversionLeavesTheOldFileAlone) {
  const std::string source = test::SharedMediaPath("wav-zero-samples-44bytes.wav");
  if (source.empty()) GTEST_SKIP() << "shared media absent: wav-zero-samples-44bytes.wav";
  const fs::path out = work / "out";
  const fs::path old = out / "wav-zero-samples-44bytes.mp3";
  WriteBytes(old.string(), "an earlier conversion");
  const TOutcome outcome = Convert(source, TProfile::Audio, out);
  EXPECT_FALSE(outcome.Done);
  EXPECT_EQ(ReadBytes(old.string()), "an earlier conversion");
  EXPECT_EQ(FileNames(out), std::vector<std::string>{old.filename().string()});
}

// Overwrite off never replaces a file that appeared meanwhile.
TEST_F(BadInputTest, AFileThatAppearsMeanwhileIsNeverReplacedWithoutOverwrite) {
  converter.SetOverwriteOutputs(false);
  const fs::path out = work / "out";
  const std::string source = test::TestClipPath(test::TestClip::VideoAvi);
  const std::int32_t index = converter.AddInputTask(source, nullptr);
  ASSERT_GE(index, 0) << converter.LastError();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  ASSERT_TRUE(converter.SetTaskOutput(index, (out / "clip.avi").string(), &options)) << converter.LastError();
  WriteBytes((out / "clip.avi").string(), "someone else's");
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  EXPECT_EQ(ReadBytes((out / "clip.avi").string()), "someone else's");
  EXPECT_EQ(converter.Tasks(index).WrittenOutputName, (out / "clip-1.avi").string());
  EXPECT_EQ(CheckWrittenOutput((out / "clip-1.avi").string(), 2, -1), "");
}

}  // namespace
}  // namespace vx
