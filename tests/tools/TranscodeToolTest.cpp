#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestMedia.h"
#include "ToolRun.h"
#include "binding/FFmpegPtr.h"

namespace {

namespace fs = std::filesystem;

vx::test::TToolRun RunTranscodeTool(const std::vector<std::string>& args,
                                    const std::function<void(pid_t)>& whileRunning = {}) {
  return vx::test::RunTool(VEXLUNE_TRANSCODE_TOOL, "tool", args, whileRunning);
}

std::string Output(const std::string& name) { return vx::test::TestOutputPath("tool", name); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path) { return vx::test::ReadWholeFile(path); }

// A safety net, not a measure of speed: a run that has not ended after two
// minutes hangs, and is killed (its exit code is then -1).
void KillIfHung(pid_t pid) {
  for (int i = 0; i < 2400; ++i) {
    siginfo_t info{};
    // Looks without reaping: RunTool waits for the child itself.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
}

// A WAV of 16-bit mono PCM whose header claims the given sample rate.
std::string WavClaimingRate(std::uint32_t rate, std::size_t dataBytes) {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  std::string data(dataBytes, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 37) & 0xFF);
  return "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
         le(static_cast<std::uint32_t>(data.size()), 4) + data;
}

// Packets of a file that the libraries open; -1 when it does not open.
int CountPackets(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
  vx::InputContextPtr input(raw);
  vx::AVPacketPtr packet(ff::av_packet_alloc());
  int packets = 0;
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    ++packets;
    ff::av_packet_unref(packet.get());
  }
  return packets;
}

}  // namespace

TEST(TranscodeToolTest, ExitCodesTellTheOutcome) {
  const std::string clip = vx::test::TestClipPath(vx::test::TestClip::VideoAvi);
  EXPECT_EQ(RunTranscodeTool({}).ExitCode, 2);
  EXPECT_EQ(RunTranscodeTool({clip, "--in-opt", "ss=1", Output("late.avi")}).ExitCode,
            2);  // input option after the input
  EXPECT_EQ(RunTranscodeTool({"--threads", "x", clip, Output("bad.avi")}).ExitCode, 2);

  const std::string missing = Output("missing.avi");
  const vx::test::TToolRun failed = RunTranscodeTool({missing, Output("never.avi")});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Errors.find(missing + ": no such file or directory"), std::string::npos) << failed.Errors;

  const std::string out = Output("ok.mp3");
  const vx::test::TToolRun ok = RunTranscodeTool({"--threads", "1", clip, "--opt", "acodec=libmp3lame", out});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Errors;
  EXPECT_GT(std::filesystem::file_size(out), 10000u);
  EXPECT_NE(ok.Errors.find("progress: "), std::string::npos);
}

// A stopped conversion keeps what it wrote, under the final name only once
// the trailer is written; while it runs, the file has a hidden name.
TEST(TranscodeToolTest, StopSignalsStopCleanly) {
  const std::string source = Output("long.avi");
  vx::test::TestClipSpec spec;
  spec.seconds = 60;
  std::string error;
  ASSERT_TRUE(vx::test::WriteTestClip(spec, source, error)) << error;
  vx::test::LoadLibraries();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path folder = vx::test::FreshTestFolder("tool", "stopped-" + std::to_string(signal));
    const fs::path out = folder / "interrupted.mp4";
    bool finalNameWhileRunning = false;
    const vx::test::TToolRun run = RunTranscodeTool({source, "--opt", "vcodec=libx264", out.string()}, [&](pid_t pid) {
      // Interrupt once the output holds pictures, not just the header the
      // muxer writes before the first one (slow builds can be stopped in
      // between).
      for (int i = 0; i < 6000; ++i) {
        std::error_code ec;
        const auto names = FileNames(folder);
        if (names.size() == 1 && names[0].front() == '.' && fs::file_size(folder / names[0], ec) > 32 * 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      finalNameWhileRunning = fs::exists(out);
      kill(pid, signal);
    });
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    EXPECT_TRUE(Has(run.Errors, "vexlune-transcode: stopped at 0:00:")) << run.Errors;
    EXPECT_FALSE(finalNameWhileRunning);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"interrupted.mp4"});
    // The trailer was written: the file opens and has a duration.
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(ff::avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
    vx::InputContextPtr ic(raw);
    ASSERT_GE(ff::avformat_find_stream_info(ic.get(), nullptr), 0);
    EXPECT_GT(ic->duration, 0);
    EXPECT_LT(ic->duration, 59 * AV_TIME_BASE);
  }
}

// Damaged and odd inputs, made here, through an audio and a video option
// set: exit 0 only with an output that reopens and holds packets, otherwise
// exit 1 with the reason and nothing left in the output folder. Inputs that
// could hang a run (a FIFO, an endless device, a WAV whose 1 Hz would take
// days of output) are refused before anything is written.
TEST(TranscodeToolTest, DamagedInputsEndWithACheckedFileOrAReason) {
  vx::test::LoadLibraries();
  const fs::path in = vx::test::FreshTestFolder("tool", "damaged-in");
  const std::string avi = ReadBytes(vx::test::TestClipPath(vx::test::TestClip::VideoAvi));
  const std::string mp3 = ReadBytes(vx::test::TestClipPath(vx::test::TestClip::AudioMp3));
  const std::string wav = ReadBytes(vx::test::TestClipPath(vx::test::TestClip::AudioWav));
  std::mt19937 noise(21);
  std::string random(96 * 1024, '\0');
  for (char& c : random) c = static_cast<char>(noise() & 0xFF);
  std::string zeroedHeader = avi;
  std::fill_n(zeroedHeader.begin(), 64, '\0');

  struct TCase {
    std::string Name;
    std::string Bytes;   // the file's content; unused for the special files
    std::string Reason;  // a part of the expected reason; empty: exit 0 with a good file, or any reason
  };
  const std::vector<TCase> cases = {
      {"cut.avi", avi.substr(0, avi.size() * 4 / 10), ""},
      {"cut.mp3", mp3.substr(0, mp3.size() * 3 / 10), ""},
      {"cut.wav", wav.substr(0, wav.size() / 3), ""},
      {"head.avi", avi.substr(0, 4096), ""},
      {"head.mp3", mp3.substr(0, 200), ""},
      {"head.wav", wav.substr(0, 44), ""},
      {"zeroed-header.avi", zeroedHeader, ""},
      {"zeros.mp4", std::string(96 * 1024, '\0'), ""},
      {"noise.avi", random, ""},
      {"noise.mp3", random, ""},
      {"empty.wav", "", ""},
      {"rate-1.wav", WavClaimingRate(1, 64 * 1024), "sample rate of 1 Hz is outside 1 kHz to 768 kHz"},
      {"pipe.avi", "", "not a regular file"},
      {"zero.wav", "", "not a regular file"},
      {"urandom.mp3", "", "not a regular file"},
  };
  for (const TCase& c : cases) {
    const fs::path path = in / c.Name;
    if (c.Name == "pipe.avi")
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else if (c.Name == "zero.wav")
      fs::create_symlink("/dev/zero", path);
    else if (c.Name == "urandom.mp3")
      fs::create_symlink("/dev/urandom", path);
    else
      WriteBytes(path, c.Bytes);
  }

  const struct {
    const char* Label;
    std::vector<std::string> Options;
    const char* Extension;
  } optionSets[] = {
      {"audio", {"--opt", "acodec=libmp3lame"}, ".mp3"},
      {"video", {"--opt", "vcodec=mpeg4", "--opt", "acodec=mp2", "--opt", "s=160x120"}, ".avi"},
  };
  for (const auto& set : optionSets) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(set.Label) + " " + c.Name);
      const fs::path folder = vx::test::FreshTestFolder("tool", "damaged-out");
      const fs::path out = folder / (std::string("out") + set.Extension);
      std::vector<std::string> args = {"--threads", "1", (in / c.Name).string()};
      args.insert(args.end(), set.Options.begin(), set.Options.end());
      args.push_back(out.string());
      const vx::test::TToolRun run = RunTranscodeTool(args, KillIfHung);
      if (run.ExitCode != 0 && run.ExitCode != 1) {
        ADD_FAILURE() << "exit " << run.ExitCode << " (-1: hung and killed, or crashed)\n" << run.Errors;
      } else if (run.ExitCode == 0) {
        EXPECT_TRUE(c.Reason.empty()) << run.Errors;
        EXPECT_GT(CountPackets(out.string()), 0) << run.Errors;
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{out.filename().string()});
      } else {
        // The reason: the tool's last line, in words.
        const std::string prefix = "vexlune-transcode: ";
        const std::size_t at = run.Errors.rfind(prefix);
        ASSERT_NE(at, std::string::npos) << run.Errors;
        const std::string reason = run.Errors.substr(at + prefix.size());
        EXPECT_GT(reason.size(), 8u) << run.Errors;
        if (!c.Reason.empty()) {
          EXPECT_TRUE(Has(reason, c.Reason)) << run.Errors;
        }
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{}) << run.Errors;
      }
    }
  }
}

// Outputs that the checked rename cannot make: a FIFO or a folder of the
// output's name stays as it is, and a format that writes no file of its own
// is refused before the run.
TEST(TranscodeToolTest, RefusesOutputsItCannotCheck) {
  const std::string clip = vx::test::TestClipPath(vx::test::TestClip::AudioWav);
  const std::string video = vx::test::TestClipPath(vx::test::TestClip::VideoAvi);
  const fs::path folder = vx::test::FreshTestFolder("tool", "odd-outputs");
  const fs::path fifo = folder / "pipe.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder / "folder.mp3");
  const struct {
    std::vector<std::string> Args;
    std::string Reason;
  } cases[] = {
      {{clip, fifo.string()}, fifo.string() + ": not a regular file"},
      {{clip, (folder / "folder.mp3").string()}, "folder.mp3: not a regular file"},
      {{clip, "--opt", "f=null", (folder / "nothing.mp3").string()}, "\"null\" format writes no single file"},
      {{video, "--opt", "f=image2", (folder / "picture-%03d.png").string()}, "\"image2\" format writes no single file"},
  };
  for (const auto& c : cases) {
    const vx::test::TToolRun run = RunTranscodeTool(c.Args, KillIfHung);
    SCOPED_TRACE(run.Errors);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Has(run.Errors, "vexlune-transcode: ")) << c.Reason;
    EXPECT_TRUE(Has(run.Errors, c.Reason)) << c.Reason;
  }
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"folder.mp3", "pipe.mp3"}));
  EXPECT_TRUE(fs::is_fifo(fifo));
}
