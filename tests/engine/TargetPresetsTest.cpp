/*
 * Checks what the "target" option text does to the engine's options: each disc and DV preset in
 * each norm, which earlier settings a preset keeps, how the norm is guessed when none is named,
 * and the texts that fail. Each case calls PrepareTask before setting option text, so options and
 * log lines from one case do not carry into the next. Video codec values (g, b, maxrate, minrate,
 * bufsize) are read from option holder 0, and the audio bit rate from holder 1, through HolderInt.
 */
#include <gtest/gtest.h>

#include "OptionTestFixture.h"
#include "TestMedia.h"

using namespace vx;
using vx::test::OptionTest;

namespace {

// The values expected after "target=" plus this row's target, for one disc preset.
struct Preset {
  std::string target;  // the "target" option text
  std::string videoCodec, audioCodec, format;
  int width, height;
  AVRational rate;
  int64_t gop, bitRate, audioBitRate;
  int sampleRate;
  // Expected FrameAspectRatio when no aspect was set before the target: 16/9 for every dvd row and
  // 4/3 for the vcd and svcd rows.
  float aspect;  // when none was set
};

}  // namespace

// Every disc preset in every norm.
TEST_F(OptionTest, DiscPresetsForEachNorm) {
  // PAL rows run at 25 fps with 288 or 576 lines and a gop of 15; NTSC and film rows run at
  // 30000/1001 or 24000/1001 with 240 or 480 lines and a gop of 18.
  const Preset presets[] = {
      {"pal-vcd", "mpeg1video", "mp2", "vcd", 352, 288, {25, 1}, 15, 1150000, 224000, 44100, 4.0f / 3},
      {"ntsc-vcd", "mpeg1video", "mp2", "vcd", 352, 240, {30000, 1001}, 18, 1150000, 224000, 44100, 4.0f / 3},
      {"film-vcd", "mpeg1video", "mp2", "vcd", 352, 240, {24000, 1001}, 18, 1150000, 224000, 44100, 4.0f / 3},
      {"pal-svcd", "mpeg2video", "mp2", "svcd", 480, 576, {25, 1}, 15, 2040000, 224000, 44100, 4.0f / 3},
      {"ntsc-svcd", "mpeg2video", "mp2", "svcd", 480, 480, {30000, 1001}, 18, 2040000, 224000, 44100, 4.0f / 3},
      {"film-svcd", "mpeg2video", "mp2", "svcd", 480, 480, {24000, 1001}, 18, 2040000, 224000, 44100, 4.0f / 3},
      {"pal-dvd", "mpeg2video", "ac3", "dvd", 720, 576, {25, 1}, 15, 6000000, 448000, 48000, 16.0f / 9},
      {"ntsc-dvd", "mpeg2video", "ac3", "dvd", 720, 480, {30000, 1001}, 18, 6000000, 448000, 48000, 16.0f / 9},
      {"film-dvd", "mpeg2video", "ac3", "dvd", 720, 480, {24000, 1001}, 18, 6000000, 448000, 48000, 16.0f / 9},
  };
  for (const Preset& p : presets) {
    SCOPED_TRACE(p.target);
    engine.PrepareTask();
    log.clear();
    engine.SetOptionText("target=" + p.target);
    EXPECT_EQ(engine.Options().Video.VideoCodecName, p.videoCodec);
    EXPECT_EQ(engine.Options().Audio.AudioCodecName, p.audioCodec);
    ASSERT_TRUE(engine.Options().Output.OutputFormat);
    EXPECT_EQ(engine.Options().Output.OutputFormat->name, p.format);
    EXPECT_EQ(engine.Options().Video.FrameWidth, p.width);
    EXPECT_EQ(engine.Options().Video.FrameHeight, p.height);
    EXPECT_EQ(engine.Options().Video.FrameRate.num, p.rate.num);
    EXPECT_EQ(engine.Options().Video.FrameRate.den, p.rate.den);
    EXPECT_EQ(HolderInt(0, "g"), p.gop);
    EXPECT_EQ(HolderInt(0, "b"), p.bitRate);
    EXPECT_EQ(HolderInt(1, "b"), p.audioBitRate);
    EXPECT_EQ(engine.Options().Audio.AudioSampleRate, p.sampleRate);
    EXPECT_EQ(engine.Options().Audio.AudioChannels, 2);
    EXPECT_FLOAT_EQ(engine.Options().Video.FrameAspectRatio, p.aspect);
    const bool vcd = p.format == "vcd";
    const bool dvd = p.format == "dvd";
    // Rate control depends on the format alone: vcd sets maxrate and minrate both to 1150000, dvd
    // sets maxrate 9000000, and svcd sets maxrate 2516000; bufsize is 327680 for vcd and 1835008
    // otherwise.
    EXPECT_EQ(HolderInt(0, "maxrate"), vcd ? 1150000 : dvd ? 9000000 : 2516000);
    EXPECT_EQ(HolderInt(0, "minrate"), vcd ? 1150000 : 0);
    EXPECT_EQ(HolderInt(0, "bufsize"), vcd ? 327680 : 1835008);
    EXPECT_EQ(engine.Options().Holders.FormatOptionHolder->packet_size, dvd ? 2048u : 2324u);
    EXPECT_FLOAT_EQ(engine.Options().Output.MuxPreload, vcd ? 0.44f : 0.5f);
    // Each target here names its norm, so no "Assuming" line is expected.
    EXPECT_TRUE(log.empty());  // a norm given is not guessed
  }
}

TEST_F(OptionTest, DvPresetsForEachNorm) {
  struct Row {
    std::string target;
    int width, height;
    AVPixelFormat pixFmt;
  };
  const Row rows[] = {
      {"pal-dv", 720, 576, AV_PIX_FMT_YUV420P},    {"ntsc-dv", 720, 480, AV_PIX_FMT_YUV411P},
      {"film-dv", 720, 480, AV_PIX_FMT_YUV411P},   {"pal-dv50", 720, 576, AV_PIX_FMT_YUV422P},
      {"ntsc-dv50", 720, 480, AV_PIX_FMT_YUV422P}, {"film-dv50", 720, 480, AV_PIX_FMT_YUV422P},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    engine.PrepareTask();
    // Six channels are asked for first, to show that every DV preset brings the count back to 2,
    // leaves both codec names empty and fills no option names.
    engine.SetAudioChannels(6);
    engine.SetOptionText("target=" + row.target);
    ASSERT_TRUE(engine.Options().Output.OutputFormat);
    EXPECT_STREQ(engine.Options().Output.OutputFormat->name, "dv");
    EXPECT_TRUE(engine.Options().Video.VideoCodecName.empty());
    EXPECT_TRUE(engine.Options().Audio.AudioCodecName.empty());
    EXPECT_EQ(engine.Options().Video.FrameWidth, row.width);
    EXPECT_EQ(engine.Options().Video.FrameHeight, row.height);
    // pal-dv expects 4:2:0, ntsc-dv and film-dv expect 4:1:1, and dv50 expects 4:2:2 in all three
    // norms.
    EXPECT_EQ(engine.Options().Video.FramePixFmt, row.pixFmt);
    EXPECT_EQ(engine.Options().Audio.AudioSampleRate, 48000);
    EXPECT_EQ(engine.Options().Audio.AudioChannels, 2);
    EXPECT_FLOAT_EQ(engine.Options().Video.FrameAspectRatio, 0.0f);
    EXPECT_TRUE(engine.Options().Holders.OptionNames.empty());
  }
}

TEST_F(OptionTest, PresetKeepsAnAspectAndMoreThanOneChannel) {
  // An aspect and ac=6 given before the dvd target both survive it, while svcd and vcd give 2
  // channels whether 1 or 6 were asked for.
  engine.SetOptionText("aspect=4:3\nac=6\ntarget=pal-dvd");
  EXPECT_FLOAT_EQ(engine.Options().Video.FrameAspectRatio, 4.0f / 3);
  EXPECT_EQ(engine.Options().Audio.AudioChannels, 6);
  engine.PrepareTask();
  engine.SetOptionText("ac=1\ntarget=pal-svcd");
  EXPECT_EQ(engine.Options().Audio.AudioChannels, 2);
  engine.PrepareTask();
  engine.SetOptionText("ac=6\ntarget=pal-vcd");
  EXPECT_EQ(engine.Options().Audio.AudioChannels, 2);
}

TEST_F(OptionTest, NormIsGuessedFromTheFrameRate) {
  struct Row {
    std::string rate;
    std::string defaultNorm;
    int height;  // of a vcd frame
    std::string assumed;
  };
  // 25 fps picks PAL (288 lines) and both 1001-based rates pick NTSC (240 lines); 15 fps picks
  // neither, so the default norm decides, and a film default is reported as NTSC.
  const Row rows[] = {
      {"25", "ntsc", 288, "PAL"},         {"30000/1001", "pal", 240, "NTSC"},
      {"24000/1001", "pal", 240, "NTSC"},  // film rate guesses NTSC, not FILM
      {"15", "pal", 288, "PAL"},           // nothing decides: the default norm
      {"15", "ntsc", 240, "NTSC"},        {"15", "film", 240, "NTSC"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate + " " + row.defaultNorm);
    engine.PrepareTask();
    log.clear();
    engine.SetFrameRate(row.rate);
    // The norm "auto" makes the guess run, with the third argument as the default norm.
    engine.ApplyTarget("vcd", "auto", row.defaultNorm);
    EXPECT_EQ(engine.Options().Video.FrameHeight, row.height);
    EXPECT_TRUE(Logged(1, "Assuming " + row.assumed + " for target."));
  }
  // FILM by default keeps the film rate.
  engine.PrepareTask();
  engine.SetFrameRate("15");
  // With a film default the dvd preset replaces the 15 fps set above with a rate whose numerator
  // is 24000.
  engine.ApplyTarget("dvd", "auto", "film");
  EXPECT_EQ(engine.Options().Video.FrameRate.num, 24000);

  // No message when the engine is quiet.
  engine.PrepareTask();
  log.clear();
  // With v=0 before the target, nothing is logged, yet r=25 still leads to PAL's 288 lines.
  engine.SetOptionText("v=0\nr=25\ntarget=vcd");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(engine.Options().Video.FrameHeight, 288);
}

// A 0.5 s clip written at 30000/1001 and opened as input decides the norm over both the 15 fps set
// and the "pal" default, giving NTSC's 480-line svcd frame.
TEST_F(OptionTest, NormIsGuessedFromTheOpenInputsVideoStreams) {
  test::TestClipSpec spec;
  spec.frameRateNum = 30000;
  spec.frameRateDen = 1001;
  spec.seconds = 0.5;
  const std::string path = test::TestOutputDir() + "/engine_ntsc_rate.avi";
  std::string error;
  ASSERT_TRUE(test::WriteTestClip(spec, path, error)) << error;
  ASSERT_TRUE(engine.OpenInputFile(path)) << engine.ErrorText();

  engine.SetFrameRate("15");  // decides nothing: the input's stream does
  engine.ApplyTarget("svcd", "auto", "pal");
  EXPECT_EQ(engine.Options().Video.FrameHeight, 480);
  EXPECT_TRUE(Logged(1, "Assuming NTSC for target."));
}

TEST_F(OptionTest, TargetFailures) {
  // A fresh engine has no frame rate, so a target without a norm cannot be guessed and fails; an
  // unknown type or a norm with a bare dash fails as "Unknown target type" even once a rate is
  // set, while spaces around a valid target are accepted.
  EXPECT_EQ(FailureOf<FFMpegException>("target=vcd"), "frame_rate is invalid.");
  EXPECT_EQ(FailureOf<FFMpegException>("target=pal-vcdx"), "Unknown target type");
  EXPECT_EQ(FailureOf<FFMpegException>("target=ntsc-"), "Unknown target type");
  engine.SetFrameRate("25");
  EXPECT_EQ(FailureOf<FFMpegException>("target=vcdx"), "Unknown target type");
  EXPECT_EQ(FailureOf<FFMpegException>("target=  pal-dvd  "), "");
  EXPECT_EQ(engine.Options().Video.FrameWidth, 720);
}
