/*
 * Tests how option text becomes option lines and how each option name reaches a field of the
 * engine's options. SplitOptionText is called directly. The rest goes through the OptionTest
 * fixture's engine, using SetOptionText and Options(), and checks failure messages, ignored names,
 * the process log level and what PrepareTask restores. FailureOf returns the message of the named
 * exception type and fails otherwise.
 */
#include <gtest/gtest.h>

#include <functional>

#include "OptionTestFixture.h"

using namespace vx;
using vx::test::OptionTest;

// \r\n, \r and \n all end a line. Only the whole text is trimmed, so spaces inside a line,
// including around '=', stay. An empty line in the middle gives an empty entry, and
// whitespace-only text gives none. Each line splits at its first '='. A line with no '=' gets an
// empty value.
TEST(SplitOptionText, TrimsNormalisesLineBreaksAndSplitsAtTheFirstEquals) {
  struct Case {
    std::string text;
    std::vector<TOptionLine> lines;
  };
  const Case cases[] = {
      {"vcodec=mpeg4\r\nb=800000\rs=320x240\n", {{"vcodec", "mpeg4"}, {"b", "800000"}, {"s", "320x240"}}},
      {" \t\r\n title=a=b \r\n", {{"title", "a=b"}}},
      {"deinterlace", {{"deinterlace", ""}}},
      {"a=1\n\nb=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"x = 1\n y=2", {{"x ", " 1"}, {" y", "2"}}},
      {"=v", {{"", "v"}}},
      {"  \r\n ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitOptionText(c.text), c.lines);
  }
}

TEST_F(OptionTest, OptionTextSetsCodecNameHolderAndFrameSize) {
  engine.SetOptionText("vcodec=mpeg4\nb=800000\ns=320x240");
  EXPECT_EQ(engine.Options().Video.VideoCodecName, "mpeg4");
  EXPECT_EQ(HolderInt(0, "b"), 800000);
  EXPECT_EQ(engine.Options().Video.FrameWidth, 320);
  EXPECT_EQ(engine.Options().Video.FrameHeight, 240);
  // The split happens at the first '=', so the title keeps its second one.
  engine.SetOptionText("title=a=b");
  EXPECT_EQ(engine.Options().Output.Title, "a=b");
}

// One row per option of the table that stores a field directly.
TEST_F(OptionTest, OptionTableStoresEachField) {
  using Check = std::function<void(const TCustomFFmpeg&)>;
  struct Row {
    std::string line;
    Check check;
  };
  // Timestamp 10.6 s is stored rounded to 11. A value given to a flag such as copyts is ignored,
  // so "no" still sets it. vstats with no name makes one containing "vstats_". The frame limits
  // are indexed video 0, audio 1, data 2.
  const Row rows[] = {
      {"fs=5000000000", [](auto& e) { EXPECT_EQ(e.Options().Limits.LimitFileSize, 5000000000LL); }},
      {"ss=1.5", [](auto& e) { EXPECT_EQ(e.Options().Input.StartTime, 1500000); }},
      {"itsoffset=-2", [](auto& e) { EXPECT_EQ(e.Options().Input.InputTsOffsetOption, -2000000); }},
      {"timestamp=1970-01-01T00:00:10.6Z", [](auto& e) { EXPECT_EQ(e.Options().Output.RecordTimestamp, 11); }},
      {"author=me", [](auto& e) { EXPECT_EQ(e.Options().Output.Author, "me"); }},
      {"copyright=c", [](auto& e) { EXPECT_EQ(e.Options().Output.Copyright, "c"); }},
      {"comment=x", [](auto& e) { EXPECT_EQ(e.Options().Output.Comment, "x"); }},
      {"genre=Rock", [](auto& e) { EXPECT_EQ(e.Options().Output.Genre, "Rock"); }},
      {"album=A", [](auto& e) { EXPECT_EQ(e.Options().Output.Album, "A"); }},
      {"programid=3", [](auto& e) { EXPECT_EQ(e.Options().Input.ProgramId, 3); }},
      {"loop_input", [](auto& e) { EXPECT_EQ(e.Options().Input.LoopInput, 1); }},
      {"loop_output=4", [](auto& e) { EXPECT_EQ(e.Options().Output.LoopOutput, 4); }},
      {"re", [](auto& e) { EXPECT_EQ(e.Options().Input.RateEmu, 1); }},
      {"copyts=no", [](auto& e) { EXPECT_TRUE(e.Options().Limits.CopyTs); }},
      {"shortest", [](auto& e) { EXPECT_EQ(e.Options().Limits.Shortest, 1); }},
      {"isync", [](auto& e) { EXPECT_TRUE(e.Options().Limits.InputSync); }},
      {"muxdelay=1.25", [](auto& e) { EXPECT_FLOAT_EQ(e.Options().Output.MuxMaxDelay, 1.25f); }},
      {"muxpreload=0.25", [](auto& e) { EXPECT_FLOAT_EQ(e.Options().Output.MuxPreload, 0.25f); }},
      {"dts_delta_threshold=3.5", [](auto& e) { EXPECT_FLOAT_EQ(e.Options().Limits.DtsDeltaThreshold, 3.5f); }},
      {"vsync=0", [](auto& e) { EXPECT_EQ(e.Options().Video.VideoSyncMethod, 0); }},
      {"async=100", [](auto& e) { EXPECT_EQ(e.Options().Audio.AudioSyncMethod, 100); }},
      {"adrift_threshold=0.5", [](auto& e) { EXPECT_FLOAT_EQ(e.Options().Audio.AudioDriftThreshold, 0.5f); }},
      {"dump", [](auto& e) { EXPECT_EQ(e.Options().Limits.PacketDump, 1); }},
      {"hex", [](auto& e) { EXPECT_EQ(e.Options().Limits.HexDump, 1); }},
      {"vstats", [](auto& e) { EXPECT_NE(e.Options().Video.VStatsFileName.find("vstats_"), std::string::npos); }},
      {"vstats_file=/tmp/v.log", [](auto& e) { EXPECT_EQ(e.Options().Video.VStatsFileName, "/tmp/v.log"); }},
      {"dframes=7", [](auto& e) { EXPECT_EQ(e.Options().Limits.MaxFrames[2], 7); }},
      {"vframes=8", [](auto& e) { EXPECT_EQ(e.Options().Limits.MaxFrames[0], 8); }},
      {"aframes=9", [](auto& e) { EXPECT_EQ(e.Options().Limits.MaxFrames[1], 9); }},
      {"sameq", [](auto& e) { EXPECT_EQ(e.Options().Video.SameQuality, 1); }},
      {"intra", [](auto& e) { EXPECT_EQ(e.Options().Video.IntraOnly, 1); }},
      {"vn", [](auto& e) { EXPECT_EQ(e.Options().Video.VideoDisable, 1); }},
      {"vdt=32", [](auto& e) { EXPECT_EQ(e.Options().Video.VideoDiscard, 32); }},
      {"rc_override=0,10,2", [](auto& e) { EXPECT_EQ(e.Options().Video.VideoRcOverride, "0,10,2"); }},
      {"me_threshold=5", [](auto& e) { EXPECT_EQ(e.Options().Video.MeThreshold, 5); }},
      {"pass=2", [](auto& e) { EXPECT_EQ(e.Options().Video.Pass, 2); }},
      {"passlogfile=stats", [](auto& e) { EXPECT_EQ(e.Options().Video.PassLogFile, "stats"); }},
      {"deinterlace", [](auto& e) { EXPECT_EQ(e.Options().Video.Deinterlace, 1); }},
      {"psnr", [](auto& e) { EXPECT_EQ(e.Options().Video.DoPsnr, 1); }},
      {"top=1", [](auto& e) { EXPECT_EQ(e.Options().Video.TopFieldFirst, 1); }},
      {"dc=10", [](auto& e) { EXPECT_EQ(e.Options().Video.IntraDcPrecision, 10); }},
      {"qphist", [](auto& e) { EXPECT_EQ(e.Options().Video.QpHistogram, 1); }},
      {"vglobal=3", [](auto& e) { EXPECT_EQ(e.Options().Video.VideoGlobalHeader, 3); }},
      {"vc=2", [](auto& e) { EXPECT_EQ(e.Options().Input.VideoChannel, 2); }},
      {"tvstd=pal", [](auto& e) { EXPECT_EQ(e.Options().Input.VideoStandard, "pal"); }},
      {"aq=4.5", [](auto& e) { EXPECT_FLOAT_EQ(e.Options().Audio.AudioQScale, 4.5f); }},
      {"ar=22050", [](auto& e) { EXPECT_EQ(e.Options().Audio.AudioSampleRate, 22050); }},
      {"ac=1", [](auto& e) { EXPECT_EQ(e.Options().Audio.AudioChannels, 1); }},
      {"an", [](auto& e) { EXPECT_EQ(e.Options().Audio.AudioDisable, 1); }},
      {"vol=512", [](auto& e) { EXPECT_EQ(e.Options().Audio.AudioVolume, 512); }},
      {"alang=eng", [](auto& e) { EXPECT_EQ(e.Options().Audio.AudioLanguage, "eng"); }},
      {"scodec=copy", [](auto& e) { EXPECT_EQ(e.Options().Subtitle.SubtitleStreamCopy, 1); }},
      {"sn", [](auto& e) { EXPECT_EQ(e.Options().Subtitle.SubtitleDisable, 1); }},
      {"slang=fra", [](auto& e) { EXPECT_EQ(e.Options().Subtitle.SubtitleLanguage, "fra"); }},
      {"map_all_audio=1", [](auto& e) { EXPECT_TRUE(e.Options().Audio.MapAllAudio); }},
      {"map_subtitles=1", [](auto& e) { EXPECT_TRUE(e.Options().Subtitle.MapSubtitles); }},
      {"map_chapters=1", [](auto& e) { EXPECT_TRUE(e.Options().Output.MapChapters); }},
      {"map_meta_data=0:1",
       [](auto& e) {
         // In map_meta_data the output file comes first and the input file second.
         ASSERT_EQ(e.Options().Output.MetaDataMapCount, 1);
         EXPECT_EQ(e.Options().Output.MetaDataMaps[0].OutFile, 0);
         EXPECT_EQ(e.Options().Output.MetaDataMaps[0].InFile, 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // PrepareTask runs before each row, so each check sees only its own line.
    engine.PrepareTask();
    engine.SetOptionText(row.line);
    row.check(engine);
  }
}

// FFMpegException carries errors about what a value means. EConvertError carries values that are
// not a valid integer or floating point number.
TEST_F(OptionTest, OptionFailuresCarryTheirMessages) {
  struct Row {
    std::string line;
    std::string message;
  };
  const Row ffmpegFailures[] = {
      {"pass=3", "pass number can be only 1 or 2"},
      {"threads=2", "TODO: option - threads"},
      {"absf=aac_adtstoasc", "TODO: option - absf"},
      {"vbsf=x", "TODO: option - vbsf"},
      {"sbsf=x", "TODO: option - sbsf"},
      {"newvideo", "At least one output file must be specified"},
      {"newaudio", "At least one output file must be specified"},
      {"newsubtitle", "At least one output file must be specified"},
      {"t=soon", "Invalid duration specification for t: soon"},
      {"ss=x", "Invalid duration specification for ss: x"},
      {"itsoffset=", "Invalid duration specification for itsoffset: "},
      {"timestamp=yesterday", "Invalid date specification for timestamp: yesterday"},
      {"map_subtitles=2", "Option 'map_subtitles' takes 0 or 1, not '2'"},
  };
  for (const Row& row : ffmpegFailures) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(FailureOf<FFMpegException>(row.line), row.message);
  }
  // Integer options reject an empty value, exponents like 1e9 and fractions. Float options reject
  // a decimal comma like 0,5.
  const Row conversionFailures[] = {
      {"ar=fast", "'fast' is not a valid integer value"},
      {"croptop=", "'' is not a valid integer value"},
      {"fs=1e9", "'1e9' is not a valid integer value"},
      {"v=1.5", "'1.5' is not a valid integer value"},
      {"pass=two", "'two' is not a valid integer value"},
      {"map_all_audio=yes", "'yes' is not a valid integer value"},
      {"qscale=high", "'high' is not a valid floating point value"},
      {"muxdelay=0,5", "'0,5' is not a valid floating point value"},
  };
  for (const Row& row : conversionFailures) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(FailureOf<EConvertError>(row.line), row.message);
  }
}

TEST_F(OptionTest, IgnoredOptionsOnlyLogAndUnknownOnesDoNothing) {
  // Each listed name logs exactly one "Do nothing" line at level 1 and changes nothing else.
  for (const char* name : {"L", "h", "version", "formats", "i", "y", "benchmark", "apre", "vpre", "spre"}) {
    log.clear();
    engine.SetOption(name, "x");
    EXPECT_TRUE(Logged(1, std::string("Do nothing: option - ") + name));
    EXPECT_EQ(log.size(), 1u);
  }
  log.clear();
  // Unknown names, including ones with a 'v' prefix, log nothing and add no holder option names.
  engine.SetOptionText("nosuchoption=5\n\nvnosuch=1");
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(engine.Options().Holders.OptionNames.empty());
}

TEST_F(OptionTest, VerbosityAndDebugChangeTheProcessLogLevel) {
  // v=2 sets Verbosity and LibraryLogLevel to 2 and sets the library's own level to AV_LOG_DEBUG.
  engine.SetOptionText("v=2");
  EXPECT_EQ(engine.Options().Limits.Verbosity, 2);
  EXPECT_EQ(LibraryLogLevel.load(), 2);
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_DEBUG);

  engine.SetVerbosity(0);
  EXPECT_EQ(LibraryLogLevel.load(), 0);
  // debug raises both Verbosity and LibraryLogLevel back to 2 after SetVerbosity(0).
  engine.SetOptionText("debug=mb_type");
  EXPECT_EQ(engine.Options().Limits.Verbosity, 2);
  EXPECT_EQ(LibraryLogLevel.load(), 2);
}

TEST_F(OptionTest, ResetRestoresDefaultsAndMakesNewHolders) {
  engine.SetOptionText("s=640x480\nvcodec=copy\nb=300000\nmap=0.1\ntitle=x\nintra_matrix=" + std::string(63, ',') +
                       "\nv=0");
  // PrepareTask restores every default, including the sentinels -99999 for AudioQScale, INT64_MAX
  // for RecordingTime and -1 for TotalDuration. It also sets limited-range black {16, 128, 128} as
  // the pad colour and makes new holders.
  engine.PrepareTask();
  EXPECT_EQ(engine.Options().Video.FrameWidth, 0);
  EXPECT_EQ(engine.Options().Video.VideoStreamCopy, 0);
  EXPECT_EQ(engine.Options().Output.StreamMapCount, 0);
  EXPECT_TRUE(engine.Options().Output.Title.empty());
  EXPECT_FALSE(engine.Options().Video.IntraMatrix);
  EXPECT_TRUE(engine.Options().Holders.OptionNames.empty());
  EXPECT_EQ(engine.Options().Limits.Verbosity, 1);
  EXPECT_EQ(engine.Options().Audio.AudioQScale, -99999.0f);
  EXPECT_EQ(engine.Options().Limits.RecordingTime, INT64_MAX);
  EXPECT_EQ(engine.Options().Limits.TotalDuration, -1);
  EXPECT_EQ(engine.Options().Video.PadColor, (std::array<int, 3>{16, 128, 128}));
  for (const auto& holder : engine.Options().Holders.CodecOptionHolders) ASSERT_TRUE(holder);
  EXPECT_TRUE(engine.Options().Holders.FormatOptionHolder);
  EXPECT_TRUE(engine.Options().Holders.ScalerOptionContext);
  EXPECT_EQ(engine.Options().Holders.CodecOptionHolders[1]->codec_type, AVMEDIA_TYPE_AUDIO);
  // The new video holder carries the library default, not the old value.
  EXPECT_NE(HolderInt(0, "b"), 300000);
}
