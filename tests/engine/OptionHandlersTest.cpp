/*
 * Tests how the option engine of the OptionTest fixture handles individual options. It covers
 * which codec option holder takes a library option, how stored options reach new codec contexts,
 * codec-name lookup, formats, picture geometry, crop, pad colour, pixel formats, stream maps,
 * timing and the typed setters. Most tests feed name=value lines through SetOptionText and read
 * the results from Options(), HolderInt and the captured log. Failures go through FailureOf, which
 * returns the message of the named exception type. Holder 0 takes video options and holder 1 takes
 * audio options. PrepareTask clears earlier state where a test needs a fresh start.
 */
#include <gtest/gtest.h>

#include <functional>

#include "OptionTestFixture.h"
#include "TestMedia.h"

using namespace vx;
using vx::test::ErrorOf;
using vx::test::OptionTest;

// Library options: which holder takes what, and what reaches a new context.
TEST_F(OptionTest, CodecOptionsReachTheHoldersOfTheirMediaTypes) {
  // A leading 'v' or 'a' routes an option to the video or audio holder. "b" with no prefix goes to
  // the video holder. The packet size goes to the format holder and sws_flags to the scaler
  // context.
  engine.SetOptionText("vb=1000000\nab=128000\ngop=12\npacketsize=2324\nsws_flags=neighbor");
  EXPECT_EQ(HolderInt(0, "b"), 1000000);  // "vb" through its first letter
  EXPECT_EQ(HolderInt(1, "b"), 128000);   // "ab" is the audio bit rate
  EXPECT_EQ(HolderInt(0, "g"), 12);       // "gop" is the group-of-pictures size
  EXPECT_EQ(engine.Options().Holders.FormatOptionHolder->packet_size, 2324u);
  int64_t swsFlags = 0;
  ASSERT_GE(ff::av_opt_get_int(engine.Options().Holders.ScalerOptionContext.get(), "sws_flags", 0, &swsFlags), 0);
  // The scaler flag name "neighbor" is stored as SWS_POINT.
  EXPECT_EQ(swsFlags, SWS_POINT);
  // OptionNames keeps the names in the order they were set, but not always as written: "vb" is
  // recorded as "b" and "gop" as "g", while "ab" keeps its prefix.
  EXPECT_EQ(engine.Options().Holders.OptionNames,
            (std::vector<std::string>{"b", "ab", "g", "packetsize", "sws_flags"}));

  // A video bit rate stays a video option: the audio holder keeps "ab".
  engine.SetOptionText("b=900000");
  EXPECT_EQ(HolderInt(0, "b"), 900000);
  EXPECT_EQ(HolderInt(1, "b"), 128000);

  // The string overload returns false for a blank value, a blank name, or a name that no holder
  // knows.
  EXPECT_FALSE(engine.SetCodecOption("b", "  "));
  EXPECT_FALSE(engine.SetCodecOption(" ", "1"));
  EXPECT_FALSE(engine.SetCodecOption("nosuch", "1"));
  // The integer overload follows the same prefix rule, so "abt" sets "bt" in the audio holder.
  EXPECT_TRUE(engine.SetCodecOption("abt", int64_t{4000}));  // "bt" of the audio holder
  EXPECT_EQ(HolderInt(1, "bt"), 4000);
}

TEST_F(OptionTest, StoredOptionsApplyByFlags) {
  engine.SetOptionText("vb=700000\nab=96000\ng=25");
  // Both contexts are allocated without a codec, so they hold library defaults until the stored
  // options are applied to them.
  AVCodecContextPtr videoEncoder(ff::avcodec_alloc_context3(nullptr));
  AVCodecContextPtr audioEncoder(ff::avcodec_alloc_context3(nullptr));
  // ApplyStoredOptions copies from the given holder only the options whose flags match the mask.
  // The video encoder gets both b and g from holder 0.
  engine.ApplyStoredOptions(videoEncoder.get(), engine.Options().Holders.CodecOptionHolders[0].get(),
                            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  engine.ApplyStoredOptions(audioEncoder.get(), engine.Options().Holders.CodecOptionHolders[1].get(),
                            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(videoEncoder->bit_rate, 700000);
  EXPECT_EQ(videoEncoder->gop_size, 25);
  EXPECT_EQ(audioEncoder->bit_rate, 96000);
  // The audio encoder's gop_size is not 25, because "g" was stored only in the video holder.
  EXPECT_NE(audioEncoder->gop_size, 25);
}

TEST_F(OptionTest, BitRateBelow1000Warns) {
  // Any bit rate below 1000 is still stored as given, but it logs this warning at level 1. 64000
  // logs nothing.
  const std::string warning = "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  engine.SetOptionText("b=500");
  EXPECT_EQ(HolderInt(0, "b"), 500);
  EXPECT_TRUE(Logged(1, warning));
  // The log is cleared between steps so a later Logged check cannot be satisfied by an earlier
  // warning.
  log.clear();
  engine.SetOptionText("ab=64");
  EXPECT_EQ(HolderInt(1, "b"), 64);
  EXPECT_TRUE(Logged(1, warning));
  log.clear();
  engine.SetOptionText("b=64000");
  EXPECT_TRUE(log.empty());
}

// An empty name succeeds with AV_CODEC_ID_NONE. Aliases such as libfaac resolve to their codec id.
// An unknown name and a codec of the wrong media type fail with different messages that name the
// encoder or decoder side.
TEST_F(OptionTest, FindCodecIdResolvesNamesAndAliases) {
  using Side = TCustomFFmpeg::TCodecSide;
  struct Row {
    std::string name;
    AVMediaType type;
    TCustomFFmpeg::TCodecSide side;
    bool found;
    AVCodecID id;
    std::string error;
  };
  const Row rows[] = {
      {"", AVMEDIA_TYPE_VIDEO, Side::csEncoder, true, AV_CODEC_ID_NONE, ""},
      {"mpeg4", AVMEDIA_TYPE_VIDEO, Side::csEncoder, true, AV_CODEC_ID_MPEG4, ""},
      {"libfaac", AVMEDIA_TYPE_AUDIO, Side::csEncoder, true, AV_CODEC_ID_AAC, ""},
      {"vorbis", AVMEDIA_TYPE_AUDIO, Side::csEncoder, true, AV_CODEC_ID_VORBIS, ""},
      {"libamr_nb", AVMEDIA_TYPE_AUDIO, Side::csEncoder, true, AV_CODEC_ID_AMR_NB, ""},
      {"h264", AVMEDIA_TYPE_VIDEO, Side::csDecoder, true, AV_CODEC_ID_H264, ""},
      {"nosuch", AVMEDIA_TYPE_VIDEO, Side::csEncoder, false, AV_CODEC_ID_NONE, "Unknown encoder 'nosuch'"},
      {"nosuch", AVMEDIA_TYPE_VIDEO, Side::csDecoder, false, AV_CODEC_ID_NONE, "Unknown decoder 'nosuch'"},
      {"mp2", AVMEDIA_TYPE_VIDEO, Side::csEncoder, false, AV_CODEC_ID_NONE, "Invalid encoder type 'mp2'"},
      {"mpeg4", AVMEDIA_TYPE_AUDIO, Side::csDecoder, false, AV_CODEC_ID_NONE, "Invalid decoder type 'mpeg4'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.PrepareTask();  // no earlier failure's text
    // The id starts as AV_CODEC_ID_PROBE, so a found row must actually write the expected id. It
    // is not checked on failing rows.
    AVCodecID id = AV_CODEC_ID_PROBE;
    EXPECT_EQ(engine.FindCodecId(row.name, row.type, row.side, id), row.found);
    if (row.found) {
      EXPECT_EQ(id, row.id);
    }
    EXPECT_EQ(engine.ErrorText(), row.error);
  }
}

TEST_F(OptionTest, FormatsByName) {
  // "f" sets both the input and the output format when the name has a demuxer and a muxer. A
  // muxer-only name such as vcd leaves the input format null.
  engine.SetOptionText("f=avi");
  EXPECT_STREQ(engine.Options().Input.InputFormat->name, "avi");
  EXPECT_STREQ(engine.Options().Output.OutputFormat->name, "avi");
  engine.SetOptionText("f=vcd");  // a muxer only
  EXPECT_EQ(engine.Options().Input.InputFormat, nullptr);
  EXPECT_STREQ(engine.Options().Output.OutputFormat->name, "vcd");

  // pgmyuv turns on PgmyuvHack, switches the output format to image2 and logs a deprecation notice
  // at level 1.
  engine.SetOptionText("f=pgmyuv");
  EXPECT_TRUE(engine.Options().Input.PgmyuvHack);
  EXPECT_STREQ(engine.Options().Output.OutputFormat->name, "image2");
  EXPECT_TRUE(Logged(1, "pgmyuv format is deprecated, use image2"));
  // An empty name leaves the current output format in place.
  engine.SetOutputFormat("");
  ASSERT_TRUE(engine.Options().Output.OutputFormat);
  EXPECT_STREQ(engine.Options().Output.OutputFormat->name, "image2");

  // An unknown name given to "f" fails with a message about both formats. The single-side setters
  // name only their own side.
  EXPECT_EQ(FailureOf<FFMpegException>("f=nosuch"), "Unknown input or output format: nosuch");
  EXPECT_EQ(ErrorOf([&] { engine.SetInputFormat("nosuch"); }), "Unknown input format: nosuch");
  EXPECT_EQ(ErrorOf([&] { engine.SetOutputFormat("nosuch"); }), "Unknown output format: nosuch");
  EXPECT_EQ(engine.Options().Output.OutputFormat, nullptr);  // "f" forgets both before it fails
}

TEST_F(OptionTest, PictureGeometry) {
  // Rates accept fractions, and sizes accept abbreviations: hd720 gives 1280x720. The empty calls
  // below leave both values unchanged.
  engine.SetOptionText("r=30000/1001\ns=hd720");
  EXPECT_EQ(engine.Options().Video.FrameRate.num, 30000);
  EXPECT_EQ(engine.Options().Video.FrameRate.den, 1001);
  EXPECT_EQ(engine.Options().Video.FrameWidth, 1280);
  EXPECT_EQ(engine.Options().Video.FrameHeight, 720);
  engine.SetFrameRate("");
  engine.SetFrameSize("");
  EXPECT_EQ(engine.Options().Video.FrameRate.num, 30000);
  EXPECT_EQ(engine.Options().Video.FrameWidth, 1280);

  struct Row {
    std::string line;
    std::string message;
  };
  // Each bad line raises FFMpegException with this exact text. Sizes and pads must be even, an
  // aspect needs both parts positive or a positive number, and qscale must lie in (0, 255].
  const Row failures[] = {
      {"r=fast", "Incorrect frame rate"},
      {"r=-25", "Incorrect frame rate"},
      {"s=big", "Incorrect frame size"},
      {"s=641x480", "Frame size must be a multiple of 2"},
      {"padtop=3", "Top pad size must be a multiple of 2"},
      {"padbottom=1", "Bottom pad size must be a multiple of 2"},
      {"padleft=5", "Left pad size must be a multiple of 2"},
      {"padright=7", "Right pad size must be a multiple of 2"},
      {"aspect=4:0", "Incorrect aspect ratio specification."},
      {"aspect=0", "Incorrect aspect ratio specification."},
      {"aspect=wide", "Incorrect aspect ratio specification."},
      {"qscale=0", "qscale must be > 0.0 and <= 255"},
      {"qscale=255.5", "qscale must be > 0.0 and <= 255"},
      {"qscale=-1", "qscale must be > 0.0 and <= 255"},
  };
  for (const Row& row : failures) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(FailureOf<FFMpegException>(row.line), row.message);
  }
  // The odd size stays stored although it is rejected.
  EXPECT_EQ(engine.Options().Video.FrameWidth, 641);

  // The upper bound 255 for qscale is accepted. An aspect of 16:9 is stored as a float ratio,
  // 1.7777778.
  engine.SetOptionText("padtop=4\npadbottom=6\npadleft=8\npadright=10\nqscale=255\naspect=16:9");
  EXPECT_EQ(engine.Options().Video.PadTop, 4);
  EXPECT_EQ(engine.Options().Video.PadBottom, 6);
  EXPECT_EQ(engine.Options().Video.PadLeft, 8);
  EXPECT_EQ(engine.Options().Video.PadRight, 10);
  EXPECT_FLOAT_EQ(engine.Options().Video.VideoQScale, 255.0f);
  EXPECT_FLOAT_EQ(engine.Options().Video.FrameAspectRatio, 1.7777778f);
  // A negative pad is ignored and the previous 4 stays.
  engine.SetPadTop(-1);
  EXPECT_EQ(engine.Options().Video.PadTop, 4);
  // A decimal aspect is accepted as it is.
  engine.SetOptionText("aspect=1.5");
  EXPECT_FLOAT_EQ(engine.Options().Video.FrameAspectRatio, 1.5f);
}

TEST_F(OptionTest, CropIsMeasuredAgainstTheKnownFrameSize) {
  const std::string vertical =
      "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale "
      "second.";
  const std::string horizontal =
      "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale "
      "second.";
  // No frame size known yet: even a crop of 0 is outside.
  EXPECT_EQ(FailureOf<FFMpegException>("croptop=2"), vertical);
  EXPECT_EQ(FailureOf<FFMpegException>("cropbottom=0"), vertical);
  EXPECT_EQ(FailureOf<FFMpegException>("cropleft=0"), horizontal);
  EXPECT_EQ(FailureOf<FFMpegException>("cropright=2"), horizontal);
  // Odd crops report the parity error even with no frame size known, so parity is checked before
  // the range.
  EXPECT_EQ(FailureOf<FFMpegException>("croptop=1"), "Top crop size must be a multiple of 2");
  EXPECT_EQ(FailureOf<FFMpegException>("cropbottom=3"), "Bottom crop size must be a multiple of 2");
  EXPECT_EQ(FailureOf<FFMpegException>("cropleft=5"), "Left crop size must be a multiple of 2");
  EXPECT_EQ(FailureOf<FFMpegException>("cropright=7"), "Right crop size must be a multiple of 2");

  // Each crop is subtracted from the frame size known at that moment: 480 - 2 - 4 = 474 and 640 -
  // 6 - 8 = 626. The crop fields keep the raw values.
  engine.SetOptionText("s=640x480\ncroptop=2\ncropbottom=4\ncropleft=6\ncropright=8");
  EXPECT_EQ(engine.Options().Video.FrameHeight, 474);
  EXPECT_EQ(engine.Options().Video.FrameWidth, 626);
  EXPECT_EQ(engine.Options().Video.CropTop, 2);
  EXPECT_EQ(engine.Options().Video.CropBottom, 4);
  EXPECT_EQ(engine.Options().Video.CropLeft, 6);
  EXPECT_EQ(engine.Options().Video.CropRight, 8);
  // A negative crop is ignored and the height stays 474.
  engine.SetCropTop(-2);
  EXPECT_EQ(engine.Options().Video.FrameHeight, 474);
  // A crop equal to the remaining height of 474 is outside the range.
  EXPECT_EQ(FailureOf<FFMpegException>("croptop=474"), vertical);
}

TEST_F(OptionTest, PadColourIsConvertedToYuv) {
  struct Row {
    uint32_t rgb;
    std::array<int, 3> yuv;
  };
  const Row rows[] = {
      {0x000000, {0, 128, 128}}, {0xFFFFFF, {255, 128, 128}}, {0x0000FF, {76, 85, 255}},
      {0x00FF00, {150, 43, 21}}, {0xFF0000, {29, 255, 107}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rgb);
    engine.SetPadColor(row.rgb);
    EXPECT_EQ(engine.Options().Video.PadColor, row.yuv);
  }
  // 65280 is 0x00FF00, so the text option gives the same result as the green row.
  engine.SetOptionText("padcolor=65280");
  EXPECT_EQ(engine.Options().Video.PadColor, (std::array<int, 3>{150, 43, 21}));
}

TEST_F(OptionTest, PixelFormats) {
  engine.SetOptionText("pix_fmt=yuv422p");
  EXPECT_EQ(engine.Options().Video.FramePixFmt, AV_PIX_FMT_YUV422P);
  engine.SetOptionText("pix_fmt=nosuch");
  // An unknown name stores -1 rather than failing.
  EXPECT_EQ(engine.Options().Video.FramePixFmt, -1);
  // "list" logs a header and then one line per format, each at level 1, non-empty and without
  // trailing spaces. 40 lines means the header plus 39 formats, starting with yuv420p.
  engine.SetOptionText("pix_fmt=list");
  ASSERT_EQ(log.size(), 40u);
  EXPECT_EQ(log[0].second, "name nb_components nb_bits");
  EXPECT_EQ(log[1].second.rfind("yuv420p", 0), 0u);
  for (const auto& line : log) {
    EXPECT_EQ(line.first, 1);
    EXPECT_FALSE(line.second.empty());
    EXPECT_NE(line.second.back(), ' ');
  }
}

TEST_F(OptionTest, CodecNamesCopyAndTags) {
  engine.SetOptionText("vcodec=mpeg4\nacodec=mp2\nscodec=dvbsub");
  EXPECT_EQ(engine.Options().Video.VideoCodecName, "mpeg4");
  EXPECT_EQ(engine.Options().Audio.AudioCodecName, "mp2");
  EXPECT_EQ(engine.Options().Subtitle.SubtitleCodecName, "dvbsub");
  // "copy" sets the stream-copy flag and clears the stored codec name.
  engine.SetOptionText("acodec=copy\nvcodec=copy");
  EXPECT_EQ(engine.Options().Audio.AudioStreamCopy, 1);
  EXPECT_TRUE(engine.Options().Audio.AudioCodecName.empty());
  EXPECT_EQ(engine.Options().Video.VideoStreamCopy, 1);
  EXPECT_TRUE(engine.Options().Video.VideoCodecName.empty());
  // A codec name set later leaves the copy flag as it was. Only PrepareTask resets it.
  engine.SetVideoCodec("");
  engine.SetOptionText("vcodec=h263");  // a name leaves the copy flag as it was
  EXPECT_EQ(engine.Options().Video.VideoCodecName, "h263");
  EXPECT_EQ(engine.Options().Video.VideoStreamCopy, 1);

  engine.SetOptionText("vtag=DX50\natag=mp4a");
  // The four tag characters are packed with the first one in the lowest byte: 'D' (0x44) is the
  // low byte of 0x30355844.
  EXPECT_EQ(engine.Options().Video.VideoCodecTag, 0x30355844u);
  EXPECT_EQ(engine.Options().Audio.AudioCodecTag, 0x6134706Du);
  // Tags of any length other than 4 raise EAssertionFailed. The empty vtag below leaves the old
  // tag in place.
  EXPECT_EQ(FailureOf<EAssertionFailed>("vtag=DX5"), "video tag parameter must be 4 chars");
  EXPECT_EQ(FailureOf<EAssertionFailed>("atag=mp4a1"), "audio tag parameter must be 4 chars");
  engine.SetOptionText("vtag=");
  EXPECT_EQ(engine.Options().Video.VideoCodecTag, 0x30355844u);
}

TEST_F(OptionTest, StreamAndMetadataMaps) {
  // '.' and ':' both separate the fields. When no sync pair is given, it repeats the file and
  // stream. Numbers take C base prefixes: "0x1" is 1 and "010" is 8.
  engine.SetOptionText("map=0.1\nmap=0:1:1:0\nmap=0x1:010");
  ASSERT_EQ(engine.Options().Output.StreamMapCount, 3);
  const auto tuple = [](const TStreamMap& m) {
    return std::array<int, 4>{m.FileIndex, m.StreamIndex, m.SyncFileIndex, m.SyncStreamIndex};
  };
  EXPECT_EQ(tuple(engine.Options().Output.StreamMaps[0]), (std::array<int, 4>{0, 1, 0, 1}));
  EXPECT_EQ(tuple(engine.Options().Output.StreamMaps[1]), (std::array<int, 4>{0, 1, 1, 0}));
  EXPECT_EQ(tuple(engine.Options().Output.StreamMaps[2]), (std::array<int, 4>{1, 8, 1, 8}));

  // The maps are filled up to MAX_STREAM_MAPS (20). One more fails, and the count stays at the
  // maximum.
  for (int i = 3; i < MAX_STREAM_MAPS; ++i) engine.SetOptionText("map=0:0");
  EXPECT_EQ(FailureOf<FFMpegException>("map=0:0"), "Too many stream maps (at most 20)");
  EXPECT_EQ(engine.Options().Output.StreamMapCount, MAX_STREAM_MAPS);
  for (int i = 0; i < MAX_META_DATA_MAPS; ++i) engine.SetOptionText("map_meta_data=0:0");
  EXPECT_EQ(FailureOf<FFMpegException>("map_meta_data=0:0"), "Too many meta data maps (at most 20)");
}

TEST_F(OptionTest, InputTimestampScaleAppliesToTheNextInput) {
  // A 0.2 s clip with no audio is written so that real inputs can be opened.
  test::TestClipSpec spec;
  spec.seconds = 0.2;
  spec.audioCodec.clear();
  const std::string path = test::TestOutputDir() + "/engine_itsscale.avi";
  std::string error;
  ASSERT_TRUE(test::WriteTestClip(spec, path, error)) << error;
  ASSERT_TRUE(engine.OpenInputFile(path)) << engine.ErrorText();
  // itsscale applies to the input file opened next. With one file open it fills InputTsScale[1] at
  // stream 1, and file 0 keeps 0.0.
  engine.SetOptionText("itsscale=1:2.5");
  EXPECT_DOUBLE_EQ(engine.Options().Input.InputTsScale[1][1], 2.5);
  EXPECT_DOUBLE_EQ(engine.Options().Input.InputTsScale[0][1], 0.0);
  // Stream indexes must lie between 0 and 19. Both 25 and -1 get the same message.
  EXPECT_EQ(FailureOf<FFMpegException>("itsscale=25:1"), "stream index over MAX_STREAMS(20)");
  EXPECT_EQ(FailureOf<FFMpegException>("itsscale=-1:1"), "stream index over MAX_STREAMS(20)");
  while (engine.InputFileCount() < MAX_FILES) ASSERT_TRUE(engine.OpenInputFile(path)) << engine.ErrorText();
  // Once MAX_FILES inputs are open, the next file's index is over the limit.
  EXPECT_EQ(FailureOf<FFMpegException>("itsscale=0:1"), "input file index over MAX_FILES(20)");
}

TEST_F(OptionTest, RecordingAndStartTimes) {
  // "t" is parsed as a duration: 00:01:30 is 90 s, so RecordingTime is 90000000 microseconds and
  // TotalDuration is 90000 ms.
  engine.SetOptionText("t=00:01:30");
  EXPECT_EQ(engine.Options().Limits.RecordingTime, 90000000);
  EXPECT_EQ(engine.Options().Limits.TotalDuration, 90000);
  // A zero duration is ignored.
  engine.SetOptionText("t=0");
  EXPECT_EQ(engine.Options().Limits.RecordingTime, 90000000);
  // SetRecordingTime takes milliseconds, so 2500 becomes 2500000 microseconds. A negative value is
  // ignored.
  engine.SetRecordingTime(2500);
  EXPECT_EQ(engine.Options().Limits.RecordingTime, 2500000);
  EXPECT_EQ(engine.Options().Limits.TotalDuration, 2500);
  engine.SetRecordingTime(-1);
  EXPECT_EQ(engine.Options().Limits.TotalDuration, 2500);

  // A start time of 0 is accepted and stored, unlike a zero duration.
  engine.SetStartTime(0);
  EXPECT_EQ(engine.Options().Input.StartTime, 0);
  engine.SetStartTime(3000000);
  EXPECT_EQ(engine.Options().Input.StartTime, 3000000);
}

TEST_F(OptionTest, QuantiserMatrices) {
  std::string text;
  // The coefficients are 8 to 71. The intra line gets an extra 65th value, 99, which does not
  // change the first 64 coefficients.
  for (int i = 0; i < 64; ++i) text += (i ? "," : "") + std::to_string(i + 8);
  engine.SetOptionText("intra_matrix=" + text + ",99\ninter_matrix=" + text);
  ASSERT_TRUE(engine.Options().Video.IntraMatrix && engine.Options().Video.InterMatrix);
  EXPECT_EQ((*engine.Options().Video.IntraMatrix)[0], 8);
  EXPECT_EQ((*engine.Options().Video.IntraMatrix)[63], 71);
  EXPECT_EQ(*engine.Options().Video.IntraMatrix, *engine.Options().Video.InterMatrix);

  const std::string ten = "1,2,3,4,5,6,7,8,9,10";
  // A list shorter than 64 fails at the last index reached: ten values report coeff 9 and an empty
  // text reports coeff 0.
  EXPECT_EQ(FailureOf<FFMpegException>("intra_matrix=" + ten), "Syntax error in matrix \"" + ten + "\" at coeff 9");
  EXPECT_EQ(FailureOf<FFMpegException>("inter_matrix="), "Syntax error in matrix \"\" at coeff 0");
}

TEST_F(OptionTest, TypedSettersKeepTheirGuards) {
  // Each of these values is out of its setter's range and is ignored, so the defaults below
  // survive.
  engine.SetAudioSampleRate(0);
  engine.SetAudioChannels(-1);
  engine.SetProgramId(-1);
  engine.SetAudioVolume(-1);
  engine.SetMuxMaxDelay(0);
  engine.SetMuxPreload(-1);
  engine.SetYear(0);
  engine.SetTrack(-3);
  engine.SetTitle("");
  engine.SetVideoTag("");
  EXPECT_EQ(engine.Options().Audio.AudioSampleRate, 44100);
  EXPECT_EQ(engine.Options().Audio.AudioChannels, 2);
  EXPECT_EQ(engine.Options().Input.ProgramId, 0);
  EXPECT_EQ(engine.Options().Audio.AudioVolume, 256);
  EXPECT_FLOAT_EQ(engine.Options().Output.MuxMaxDelay, 0.7f);
  EXPECT_FLOAT_EQ(engine.Options().Output.MuxPreload, 0.5f);
  EXPECT_EQ(engine.Options().Output.Year, 0);
  EXPECT_EQ(engine.Options().Output.Track, 0);

  // Zero is accepted for the program id and the volume. The sync methods take any integer,
  // including -5.
  engine.SetAudioSampleRate(48000);
  engine.SetAudioChannels(6);
  engine.SetProgramId(0);
  engine.SetAudioVolume(0);
  engine.SetMuxMaxDelay(1.5f);
  engine.SetMuxPreload(0.25f);
  engine.SetYear(2008);
  engine.SetTrack(4);
  engine.SetAudioSyncMethod(-5);
  engine.SetVideoSyncMethod(2);
  EXPECT_EQ(engine.Options().Audio.AudioSampleRate, 48000);
  EXPECT_EQ(engine.Options().Audio.AudioChannels, 6);
  EXPECT_EQ(engine.Options().Audio.AudioVolume, 0);
  EXPECT_FLOAT_EQ(engine.Options().Output.MuxMaxDelay, 1.5f);
  EXPECT_FLOAT_EQ(engine.Options().Output.MuxPreload, 0.25f);
  EXPECT_EQ(engine.Options().Output.Year, 2008);
  EXPECT_EQ(engine.Options().Output.Track, 4);
  EXPECT_EQ(engine.Options().Audio.AudioSyncMethod, -5);
  EXPECT_EQ(engine.Options().Video.VideoSyncMethod, 2);
}
