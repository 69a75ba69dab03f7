// What the source has and a conversion must not lose, through vexlune-batch
// as a user runs it: the recording date and device tags and the file's own
// date, the shape of pixels that are not square, progressive pictures from
// an interlaced source, and an HDR picture shown right on an SDR output.
// Each output is reopened with the libraries; interlacing is measured with
// libavfilter's idet.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DecodedMedia.h"
#include "ToolRun.h"
#include "binding/FilterGraph.h"
#include "binding/FormatText.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* Mp4 = "MP4 - MPEG4 Video (*.mp4)";
constexpr const char* Avi = "AVI - Audio Video Interleave (*.avi)";

std::string KeepSourceClip(const std::string& name, const TestClipSpec& spec) {
  return CachedTestClip("keep-source-clips", name, spec);
}

// A file of the shared media folder, or "" when it is not there.
std::string Shared(const std::string& name) {
  const std::string path = SharedMediaPath(name);
  return !path.empty() && fs::exists(path) ? path : std::string();
}

TestClipSpec Small(const char* container, const char* videoCodec, const char* audioCodec = "") {
  TestClipSpec spec;
  spec.formatName = container;
  spec.seconds = 1.0;
  spec.videoCodec = videoCodec;
  spec.audioCodec = audioCodec;
  return spec;
}

// Converts source with format and the extra arguments; the output's path,
// or "" with the failure recorded.
std::string ConvertWith(const std::string& format, const std::vector<std::string>& extra, const std::string& source,
                        const std::string& folderName) {
  const std::string out = FreshTestFolder("keep-source", folderName);
  std::vector<std::string> args = {"--format", format, "--out", out};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(source);
  const TBatchToolRun run = RunBatchTool(args);
  EXPECT_EQ(run.Out, "row 1: Done\n") << format << "\n" << run.Errors;
  if (run.Out != "row 1: Done\n") return {};
  for (const auto& entry : fs::directory_iterator(out)) return entry.path().string();
  return {};
}

// The luma of a planar YUV picture at a point, on the 8-bit scale whatever
// its depth.
double Luma8(const AVFrame* f, int x, int y) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const int depth = desc ? desc->comp[0].depth : 8;
  const uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
  return depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x] / static_cast<double>(1 << (depth - 8)) : row[x];
}

std::map<std::string, std::string> FileTags(const std::string& path) {
  std::map<std::string, std::string> tags;
  const InputContextPtr input = OpenMedia(path);
  if (!input) return tags;
  for (const AVDictionaryEntry* e = nullptr; (e = ff::av_dict_get(input->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
    tags[e->key] = e->value;
  return tags;
}

// The first video stream as a player shows it, every picture decoded and
// passed through idet.
struct TPictureFacts {
  bool Opened = false;
  int Width = 0, Height = 0;
  double DisplayAspect = 0;  // width x sample aspect / height
  AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
  int Pictures = 0;
  int Flagged = 0;                      // pictures the decoder marks interlaced
  int Interlaced = 0, Progressive = 0;  // idet's verdicts over all pictures
  // The first picture's mastering display and light level records, as the
  // decoder found them in the bitstream.
  std::optional<AVMasteringDisplayMetadata> Display;
  std::optional<AVContentLightMetadata> Light;
  // The first picture's luma (8-bit scale) in its centre column, at 15 %
  // and 85 % of its height: how far apart dark and light parts are shown.
  double LowLuma = 0, HighLuma = 0;
  double Contrast() const { return HighLuma - LowLuma; }
};

TPictureFacts ReadPictures(const std::string& path) {
  TPictureFacts facts;
  InputContextPtr input = OpenMedia(path);
  if (!input) return facts;
  const int index = ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return facts;
  AVStream* stream = input->streams[index];
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
  ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  decoder->pkt_timebase = stream->time_base;
  if (ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) return facts;
  facts.Opened = true;
  const AVRational sar = ff::av_guess_sample_aspect_ratio(input.get(), stream, nullptr);
  facts.Width = stream->codecpar->width;
  facts.Height = stream->codecpar->height;
  facts.DisplayAspect = facts.Width * (sar.num > 0 ? av_q2d(sar) : 1.0) / facts.Height;
  facts.Primaries = stream->codecpar->color_primaries;
  facts.Transfer = stream->codecpar->color_trc;

  TFilterGraph graph;
  AVFilterContext *source = nullptr, *sink = nullptr;
  AVFramePtr frame = MakeFrame(), out = MakeFrame();
  const auto measure = [&](AVFrame* picture) {
    if (!graph.Built()) {
      const std::string args = FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", picture->width,
                                          picture->height, picture->format);
      const TFilterBuildResult built =
          graph.Build("idet", {TFilterEnd("buffer", "in", args)}, {TFilterEnd("buffersink", "out")});
      ASSERT_TRUE(built) << built.Text();
      source = graph.End("in");
      sink = graph.End("out");
    }
    if (picture && ++facts.Pictures == 1) {
      facts.LowLuma = Luma8(picture, picture->width / 2, picture->height * 15 / 100);
      facts.HighLuma = Luma8(picture, picture->width / 2, picture->height * 85 / 100);
      if (const AVFrameSideData* d = ff::av_frame_get_side_data(picture, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
        facts.Display = *reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
      if (const AVFrameSideData* d = ff::av_frame_get_side_data(picture, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
        facts.Light = *reinterpret_cast<const AVContentLightMetadata*>(d->data);
    }
    if (picture && picture->interlaced_frame) ++facts.Flagged;
    if (picture) picture->pts = facts.Pictures;
    ASSERT_GE(ff::av_buffersrc_add_frame_flags(source, picture, picture ? AV_BUFFERSRC_FLAG_KEEP_REF : 0), 0);
    while (ff::av_buffersink_get_frame(sink, out.get()) >= 0) {
      const auto count = [&](const char* key) {
        const AVDictionaryEntry* e = ff::av_dict_get(out->metadata, key, nullptr, 0);
        return e ? std::atoi(e->value) : 0;
      };
      // The totals so far: the last picture's are the whole stream's.
      facts.Interlaced = count("lavfi.idet.multiple.tff") + count("lavfi.idet.multiple.bff");
      facts.Progressive = count("lavfi.idet.multiple.progressive");
      ff::av_frame_unref(out.get());
    }
  };
  AVPacketPtr packet = MakePacket();
  const auto take = [&] {
    while (ff::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      measure(frame.get());
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && ff::avcodec_send_packet(decoder.get(), packet.get()) >= 0) take();
    ff::av_packet_unref(packet.get());
  }
  ff::avcodec_send_packet(decoder.get(), nullptr);
  take();
  if (graph.Built()) measure(nullptr);
  return facts;
}

std::time_t ModificationTime(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 ? s.st_mtime : 0;
}

// The recording date, title and device tags reach the output, and the
// output file takes the source's date unless told not to. With the engine
// alone (vexlune-transcode) the tags are copied only when asked, and a title
// the options set wins over the source's.
TEST(KeepSourceTest, TheRecordingDateTagsAndFileDateAreKept) {
  // Matroska keeps every key as it is, as a phone's QuickTime file does.
  TestClipSpec spec = Small("matroska", "mpeg4", "aac");
  spec.metadata = {{"creation_time", "2021-06-01T10:20:30.000000Z"},
                   {"title", "Beach"},
                   {"com.apple.quicktime.make", "Apple"},
                   {"com.apple.quicktime.model", "iPhone XR"}};
  const std::string clip = KeepSourceClip("tagged.mkv", spec);
  const std::time_t recorded = 1622542830;  // 2021-06-01 10:20:30 UTC
  const struct timespec times[2] = {{recorded, 0}, {recorded, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);

  const struct {
    const char* format;
    std::vector<std::string> extra;
    bool fileDate;
    std::vector<std::string> tags;  // key=value the output has
  } cases[] = {
      {Mp4, {}, true, {"title=Beach", "com.apple.quicktime.make=Apple", "com.apple.quicktime.model=iPhone XR"}},
      {Mp4, {"--no-keep-dates"}, false, {"title=Beach"}},
      {Avi, {"--keep-dates"}, true, {"title=Beach"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.extra.empty() ? "" : " " + c.extra[0]));
    const std::string output = ConvertWith(c.format, c.extra, clip, "tags");
    ASSERT_FALSE(output.empty());
    const auto tags = FileTags(output);
    for (const std::string& tag : c.tags) {
      const std::string key = tag.substr(0, tag.find('='));
      EXPECT_EQ(key + "=" + (tags.count(key) ? tags.at(key) : "(none)"), tag);
    }
    if (std::string(c.format) == Mp4) {
      EXPECT_EQ(tags.count("creation_time") ? tags.at("creation_time") : "", "2021-06-01T10:20:30.000000Z");
    }
    if (c.fileDate)
      EXPECT_EQ(ModificationTime(output), recorded);
    else
      EXPECT_GT(ModificationTime(output), std::time(nullptr) - 600);
  }

  // A phone's own clip: its QuickTime keys and recording date.
  if (const std::string phone = Shared("mov-hevc-1920x1080-aac-iphone-rotated.mov"); !phone.empty()) {
    const auto tags = FileTags(ConvertWith(Mp4, {}, phone, "phone"));
    for (const char* key : {"com.apple.quicktime.make", "com.apple.quicktime.model", "creation_time"})
      EXPECT_EQ(tags.count(key), 1u) << key;
  }

  const struct {
    std::vector<std::string> options;
    std::string title, make;
  } engineCases[] = {
      {{}, "", ""},
      {{"--opt", "copy_metadata=1"}, "Beach", "Apple"},
      {{"--opt", "copy_metadata=1", "--opt", "title=Mine"}, "Mine", "Apple"},
  };
  for (const auto& c : engineCases) {
    const std::string output = TestOutputPath("keep-source-engine", "out.mp4");
    std::vector<std::string> args = {clip};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(output);
    const TToolRun run = RunTool(VEXLUNE_TRANSCODE_TOOL, "keep-source-engine", args);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const auto tags = FileTags(output);
    EXPECT_EQ(tags.count("title") ? tags.at("title") : "", c.title);
    EXPECT_EQ(tags.count("com.apple.quicktime.make") ? tags.at("com.apple.quicktime.make") : "", c.make);
  }
}

// A picture of 16:15 pixels (DV PAL's 4:3) keeps its 4:3 shape: the output
// carries the pixel shape where the codec or the container can hold it, and
// is made of square pixels of that shape elsewhere.
TEST(KeepSourceTest, PixelsThatAreNotSquareKeepTheDisplayShape) {
  TestClipSpec spec = Small("avi", "mpeg4");
  spec.width = 360;
  spec.height = 288;
  spec.sampleAspectNum = 16;
  spec.sampleAspectDen = 15;
  const std::string clip = KeepSourceClip("pal-pixels.avi", spec);
  ASSERT_NEAR(ReadPictures(clip).DisplayAspect, 4.0 / 3.0, 0.01);
  struct TCase {
    std::string name, format, source;
    double aspect;
  };
  std::vector<TCase> cases = {{"generated 16:15 to MP4", Mp4, clip, 4.0 / 3.0},
                              {"generated 16:15 to AVI", Avi, clip, 4.0 / 3.0},
                              {"generated 16:15 to FLV, made square", "FLV - Flash Video (*.flv)", clip, 4.0 / 3.0}};
  if (const std::string dv = Shared("avi-dv-ntsc-720x480-pcm.avi"); !dv.empty())
    cases.push_back({"DV NTSC 8:9 to MP4", Mp4, dv, 4.0 / 3.0});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = ConvertWith(c.format, {}, c.source, "shape");
    ASSERT_FALSE(output.empty());
    const TPictureFacts facts = ReadPictures(output);
    ASSERT_TRUE(facts.Opened);
    EXPECT_NEAR(facts.DisplayAspect, c.aspect, 0.01) << facts.Width << "x" << facts.Height;
  }
}

// Interlaced pictures of a moving scene come out progressive (idet finds no
// comb), whether the source marks them interlaced or not; a progressive
// source is left as it is; --no-auto-deinterlace leaves them all alone.
TEST(KeepSourceTest, InterlacedSourcesComeOutProgressiveUnlessTurnedOff) {
  TestClipSpec spec = Small("mpeg", "mpeg2video");
  spec.pattern = TestClipSpec::Pattern::MovingFields;
  spec.interlaced = true;
  const std::string clip = KeepSourceClip("interlaced.mpg", spec);
  const TPictureFacts source = ReadPictures(clip);
  ASSERT_GT(source.Interlaced, source.Pictures / 2) << "the generated clip is not combed";
  // The same fields coded as progressive pictures, with no field order:
  // only idet can tell.
  spec.interlaced = false;
  const std::string unmarked = KeepSourceClip("interlaced-unmarked.mpg", spec);
  const TPictureFacts unmarkedSource = ReadPictures(unmarked);
  ASSERT_EQ(unmarkedSource.Flagged, 0);
  ASSERT_GT(unmarkedSource.Interlaced, unmarkedSource.Pictures / 2) << "the generated clip is not combed";
  struct TCase {
    std::string name, source;
    std::vector<std::string> extra;
    bool combed;
  };
  std::vector<TCase> cases = {{"generated", clip, {}, false},
                              {"generated, not marked interlaced", unmarked, {}, false},
                              {"generated, turned off", clip, {"--no-auto-deinterlace"}, true},
                              {"generated, not marked, turned off", unmarked, {"--no-auto-deinterlace"}, true}};
  const std::string ts = Shared("ts-h264-720x480i-bff-motion-ac3.ts");
  if (!ts.empty()) cases.push_back({"interlaced broadcast TS", ts, {}, false});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = ConvertWith(Mp4, c.extra, c.source, "interlaced");
    ASSERT_FALSE(output.empty());
    const TPictureFacts facts = ReadPictures(output);
    ASSERT_GT(facts.Pictures, 0);
    if (c.source != ts) {
      EXPECT_NEAR(facts.Pictures, source.Pictures, 2) << "pictures held for the examination were lost";
    }
    if (c.combed)
      EXPECT_GT(facts.Interlaced, facts.Pictures / 2);
    else
      EXPECT_LE(facts.Interlaced, facts.Pictures / 20) << facts.Progressive << " progressive";
  }

  // The engine says which sources it deinterlaced; a progressive moving
  // scene and one shorter than the examination are not among them, nor a
  // smoothly moving gradient, which idet alone takes for fields.
  TestClipSpec progressiveSpec = Small("mpeg", "mpeg2video");
  progressiveSpec.pattern = TestClipSpec::Pattern::MovingBars;
  const std::string progressive = KeepSourceClip("progressive-bars.mpg", progressiveSpec);
  TestClipSpec gradientSpec = Small("mpeg", "mpeg2video");
  gradientSpec.width = 720;
  gradientSpec.height = 576;
  const std::string gradient = KeepSourceClip("progressive-gradient.mpg", gradientSpec);
  TestClipSpec shortSpec = spec;
  shortSpec.seconds = 0.4;
  const struct {
    const char* name;
    std::string source;
    bool deinterlaced;
  } engineCases[] = {{"progressive", progressive, false},
                     {"progressive gradient", gradient, false},
                     {"not marked", unmarked, true},
                     {"not marked, 10 pictures", KeepSourceClip("interlaced-unmarked-short.mpg", shortSpec), true}};
  for (const auto& c : engineCases) {
    SCOPED_TRACE(c.name);
    const std::string output = TestOutputPath("keep-source-engine", "progressive.mp4");
    const TToolRun run =
        RunTool(VEXLUNE_TRANSCODE_TOOL, "keep-source-engine", {c.source, "--opt", "auto_deinterlace=1", output});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors.find("are deinterlaced") != std::string::npos, c.deinterlaced) << run.Errors;
    EXPECT_NEAR(ReadPictures(output).Pictures, ReadPictures(c.source).Pictures, 1);
  }
}

// PQ and HLG sources made by the 10-bit H.265 encoder (a luma ramp, dark at
// the top) come out of H.264 tagged BT.709 and tone-mapped. Read as SDR, a PQ
// picture is grey: its diffuse white sits at half scale. Mapped, the ramp's
// light end reaches white and its dark end stays dark, so the picture's
// contrast grows by more than a quarter. HLG is made to be shown on SDR
// displays as it is: mapped, it keeps its contrast.
TEST(KeepSourceTest, HdrSourcesAreToneMappedIntoH264) {
  const struct {
    const char* transfer;
    double lowestGain, highestGain;  // the output's contrast against the source's
  } cases[] = {{"smpte2084", 1.25, 2.0}, {"arib-std-b67", 0.85, 1.15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transfer);
    TestClipSpec spec = Small("matroska", "libx265");
    spec.width = 256;
    spec.height = 144;
    spec.seconds = 0.4;
    spec.pixelFormat = "yuv420p10le";
    spec.colorPrimaries = "bt2020";
    spec.colorTransfer = c.transfer;
    spec.colorSpace = "bt2020nc";
    spec.videoOptions = {{"preset", "ultrafast"}, {"x265-params", "log-level=error"}};
    const std::string clip = KeepSourceClip(std::string("hdr-") + c.transfer + ".mkv", spec);
    const TPictureFacts source = ReadPictures(clip);
    ASSERT_EQ(source.Transfer, static_cast<AVColorTransferCharacteristic>(ff::av_color_transfer_from_name(c.transfer)));
    const std::string output = ConvertWith(Mp4, {"--video-codec", "H264"}, clip, "hdr");
    ASSERT_FALSE(output.empty());
    const TPictureFacts facts = ReadPictures(output);
    EXPECT_EQ(facts.Primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(facts.Transfer, AVCOL_TRC_BT709);
    const double gain = facts.Contrast() / source.Contrast();
    EXPECT_GE(gain, c.lowestGain) << facts.LowLuma << " to " << facts.HighLuma;
    EXPECT_LE(gain, c.highestGain) << facts.LowLuma << " to " << facts.HighLuma;
  }
}

// A 10-bit picture into a described format's H.264 comes out 8-bit 4:2:0,
// the only H.264 their players and devices play; libx264 itself would keep
// the 10 bits (High 10).
TEST(KeepSourceTest, TenBitSourceIntoDescribedH264IsEightBit) {
  TestClipSpec spec = Small("matroska", "libx264");
  spec.width = 256;
  spec.height = 144;
  spec.seconds = 0.4;
  spec.pixelFormat = "yuv420p10le";
  spec.videoOptions = {{"preset", "ultrafast"}};
  const std::string clip = KeepSourceClip("ten-bit-h264.mkv", spec);
  const InputContextPtr source = OpenMedia(clip);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->streams[0]->codecpar->format, AV_PIX_FMT_YUV420P10LE);
  const std::string output = ConvertWith(Mp4, {"--video-codec", "H264"}, clip, "ten-bit");
  ASSERT_FALSE(output.empty());
  const InputContextPtr input = OpenMedia(output);
  ASSERT_TRUE(input);
  const AVStream* video = input->streams[ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)];
  EXPECT_EQ(video->codecpar->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(video->codecpar->format, AV_PIX_FMT_YUV420P);
}

// Into 10-bit H.265 and AV1 the picture stays HDR: its colour tags and its
// mastering display and light level records reach the output unchanged, in
// the container where it stores them and in the bitstream, where the
// decoder finds them.
TEST(KeepSourceTest, HdrStaysHdrInTenBitH265AndAv1) {
  TestClipSpec spec = Small("matroska", "libx265");
  spec.width = 256;
  spec.height = 144;
  spec.seconds = 0.4;
  spec.pixelFormat = "yuv420p10le";
  spec.colorPrimaries = "bt2020";
  spec.colorTransfer = "smpte2084";
  spec.colorSpace = "bt2020nc";
  spec.hdrMetadata = true;
  spec.videoOptions = {{"preset", "ultrafast"}, {"x265-params", "log-level=error"}};
  const std::string clip = KeepSourceClip("hdr-mastered.mkv", spec);
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool streamRecords;  // the container stores them
  } cases[] = {
      // The parameters the options give are kept beside the records'.
      {"hdr.mkv", {"vcodec=libx265", "vopt=x265-params=log-level=error"}, true},
      {"hdr.mp4", {"vcodec=libx265"}, false},
      {"hdr.webm", {"vcodec=libsvtav1", "vopt=preset=12"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = TestOutputPath("keep-source-engine", c.name);
    std::vector<std::string> args = {clip};
    for (const std::string& option : c.options) args.insert(args.end(), {"--opt", option});
    args.push_back(output);
    const TToolRun run = RunTool(VEXLUNE_TRANSCODE_TOOL, "keep-source-engine", args);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const TPictureFacts facts = ReadPictures(output);
    EXPECT_EQ(facts.Primaries, AVCOL_PRI_BT2020);
    EXPECT_EQ(facts.Transfer, AVCOL_TRC_SMPTE2084);
    ASSERT_TRUE(facts.Display.has_value()) << "no mastering display in the bitstream";
    EXPECT_NEAR(av_q2d(facts.Display->max_luminance), 1000.0, 0.01);
    EXPECT_NEAR(av_q2d(facts.Display->min_luminance), 0.005, 0.0002);
    EXPECT_NEAR(av_q2d(facts.Display->display_primaries[0][0]), 0.708, 0.0002);  // red x
    EXPECT_NEAR(av_q2d(facts.Display->display_primaries[1][1]), 0.797, 0.0002);  // green y
    EXPECT_NEAR(av_q2d(facts.Display->white_point[0]), 0.3127, 0.0002);
    ASSERT_TRUE(facts.Light.has_value()) << "no content light level in the bitstream";
    EXPECT_EQ(facts.Light->MaxCLL, 1000u);
    EXPECT_EQ(facts.Light->MaxFALL, 400u);
    if (!c.streamRecords) continue;
    const InputContextPtr input = OpenMedia(output);
    ASSERT_TRUE(input);
    const AVStream* stream = input->streams[0];
    size_t size = 0;
    const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        ff::av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(av_q2d(display->max_luminance), 1000.0);
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
        ff::av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->MaxCLL, 1000u);
    EXPECT_EQ(light->MaxFALL, 400u);
  }
}

}  // namespace
}  // namespace vx::test
