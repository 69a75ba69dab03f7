// Codec threads change how fast a task runs, never what it outputs: the same
// streams, frames, times, duplicates and drops, and the same pictures handed
// to the frame hook, with one thread and with several.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "EngineTestSupport.h"
#include "binding/CodecLibraries.h"
#include "engine/CodecThreads.h"

using namespace vx;
using namespace vx::test;

namespace {

// H.264 with B-frames (the decoder already holds pictures back with one
// thread) and AAC, the commonest source.
std::string H264Clip() {
  TestClipSpec spec;
  spec.formatName = "mp4";
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.seconds = 2.0;
  return MadeClip("threads-h264-aac.mp4", spec);
}

struct TRunFacts {
  std::string Result;
  TPacketFacts Packets;
  int DupFrames = 0, DropFrames = 0;
  std::vector<std::pair<int, int64_t>> Hooked;  // frame number and time of each picture
};

// Runs each step (one conversion per option list, the last one's output
// kept) with Threads codec threads; a hook records every picture and asks
// for a stop at picture StopAt (0: never).
TRunFacts Convert(int threads, const std::vector<TOptionList>& steps, const std::string& name, int stopAt) {
  TRunFacts facts;
  const std::string output = OutputPath(name);
  const std::string logs = (std::filesystem::path(output).parent_path() / "pass").string();
  for (const TOptionList& step : steps) {
    TTestTask task;
    task.SetCodecThreads(threads);
    task.SetEngineVerbosity(3);
    facts.Hooked.clear();
    task.OnCustomHook = [&](THookBitmap&, int frameNumber, int64_t pts, bool& update, bool&) {
      update = false;
      facts.Hooked.emplace_back(frameNumber, pts);
      if (frameNumber == stopAt) task.Stop();
    };
    TOptionList options = step;
    options.push_back({"passlogfile", logs});
    facts.Result = RunConversion(task, H264Clip(), output, options);
    facts.DupFrames = task.DupFrames;
    facts.DropFrames = task.DropFrames;
  }
  facts.Packets = ReadPacketFacts(output);
  return facts;
}

}  // namespace

TEST(CodecThreadsTest, ThreadsChangeNeitherFramesNorTimes) {
  struct Case {
    const char* name;
    std::vector<TOptionList> steps;
    int stopAt;
    // Cut short (stop or limit): the audio read ahead while the video
    // decoder held pictures may differ by a few packets.
    bool cutShort;
  };
  const TOptionList mpeg4 = {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"vb", "400000"}};
  auto with = [](TOptionList list, std::initializer_list<std::pair<std::string, std::string>> more) {
    list.insert(list.end(), more);
    return list;
  };
  const Case cases[] = {
      {"mpeg4.avi", {mpeg4}, 0, false},
      {"x264.mp4", {{{"vcodec", "libx264"}, {"acodec", "libfaac"}, {"vb", "400000"}}}, 0, false},
      {"two-pass.avi", {with(mpeg4, {{"pass", "1"}}), with(mpeg4, {{"pass", "2"}})}, 0, false},
      {"rate.avi", {with(mpeg4, {{"r", "15"}})}, 0, false},
      {"frames.avi", {with(mpeg4, {{"vframes", "10"}})}, 0, true},
      {"time.avi", {with(mpeg4, {{"t", "1.2"}})}, 0, true},
      {"stop.avi", {mpeg4}, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRunFacts one = Convert(1, c.steps, c.name, c.stopAt);
    const TRunFacts many = Convert(3, c.steps, c.name, c.stopAt);
    EXPECT_EQ(one.Result, c.stopAt ? "not finished" : "");
    EXPECT_EQ(many.Result, one.Result);
    EXPECT_GT(one.Packets.Video.Count, 0);
    EXPECT_EQ(many.Packets.Video.Count, one.Packets.Video.Count);
    EXPECT_DOUBLE_EQ(many.Packets.Video.First, one.Packets.Video.First);
    EXPECT_DOUBLE_EQ(many.Packets.Video.End, one.Packets.Video.End);
    EXPECT_EQ(many.DupFrames, one.DupFrames);
    EXPECT_EQ(many.DropFrames, one.DropFrames);
    EXPECT_EQ(many.Hooked, one.Hooked);
    EXPECT_GT(one.Packets.Audio.Count, 0);
    EXPECT_DOUBLE_EQ(many.Packets.Audio.First, one.Packets.Audio.First);
    if (c.cutShort) {
      EXPECT_NEAR(many.Packets.Audio.End, one.Packets.Audio.End, 0.2);
    } else {
      EXPECT_EQ(many.Packets.Audio.Count, one.Packets.Audio.Count);
      EXPECT_DOUBLE_EQ(many.Packets.Audio.End, one.Packets.Audio.End);
    }
  }
}

TEST(CodecThreadsTest, EachCodecGetsTheKindOfThreadsItHas) {
  LoadLibraries();
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // An encoder's frame threads by default: a picture more in flight than cores.
  const int frameThreads = cores > 1 ? cores + 1 : 1;
  struct Case {
    const char* codec;
    bool encoder;
    int count;
    int threads;  // thread_count afterwards
    int type;     // thread_type afterwards (when threads > 1)
  };
  const Case cases[] = {
      {"h264", false, 4, 4, FF_THREAD_FRAME | FF_THREAD_SLICE},
      {"h264", false, 0, cores, FF_THREAD_FRAME | FF_THREAD_SLICE},
      {"mpeg2video", false, 0, cores, FF_THREAD_SLICE},
      {"libx264", true, 0, frameThreads, FF_THREAD_FRAME},
      {"h264", false, 1, 1, 0},
      {"mpeg2video", false, 3, 3, FF_THREAD_SLICE},
      {"mpeg4", true, 2, 2, FF_THREAD_SLICE},
      {"libx264", true, 2, 2, FF_THREAD_FRAME},
      {"libmp3lame", true, 4, 1, 0},
      {"aac", false, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.count));
    const AVCodec* codec =
        c.encoder ? ff::avcodec_find_encoder_by_name(c.codec) : ff::avcodec_find_decoder_by_name(c.codec);
    ASSERT_NE(codec, nullptr);
    AVCodecContextPtr context(ff::avcodec_alloc_context3(codec));
    ApplyCodecThreads(context.get(), codec, c.count);
    EXPECT_EQ(context->thread_count, c.threads);
    if (c.threads > 1) {
      EXPECT_EQ(context->thread_type, c.type);
    }
  }
}
