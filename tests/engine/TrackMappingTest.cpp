// Every audio track, the subtitles and the chapters of a source
// ("map_all_audio", "map_subtitles", "map_chapters"), and one stream of each
// kind without those options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

constexpr AVRational kMilliseconds{1, 1000};

// A stream of a written file as read back.
struct TTrack {
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID Codec = AV_CODEC_ID_NONE;
  int Channels = 0, SampleRate = 0;
  std::string Language, Title;
  int Packets = 0;
  double End = 0;       // latest packet end, seconds
  bool Silent = true;   // every payload byte 0 (for PCM: silence)
  std::string Payload;  // subtitles: every packet's payload, one after the other
};

struct TChapterFacts {
  double Start = 0, End = 0;
  std::string Title;
};

struct TTracks {
  bool Opened = false;
  std::vector<TTrack> Streams;
  std::vector<TChapterFacts> Chapters;
  std::vector<TTrack> Of(AVMediaType type) const {
    std::vector<TTrack> found;
    for (const TTrack& t : Streams)
      if (t.Type == type) found.push_back(t);
    return found;
  }
};

std::string Tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(metadata, key, nullptr, 0);
  return entry ? entry->value : "";
}

TTracks ReadTracks(const std::string& path) {
  TTracks facts;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return facts;
  facts.Opened = true;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    TTrack track;
    track.Type = st->codecpar->codec_type;
    track.Codec = st->codecpar->codec_id;
    track.Channels = st->codecpar->ch_layout.nb_channels;
    track.SampleRate = st->codecpar->sample_rate;
    track.Language = Tag(st->metadata, "language");
    // MP4 keeps a track's name as its handler's.
    track.Title = Tag(st->metadata, "title");
    if (track.Title.empty()) track.Title = Tag(st->metadata, "handler_name");
    facts.Streams.push_back(track);
  }
  AVPacketPtr pkt = MakePacket();
  while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
    TTrack& track = facts.Streams[static_cast<size_t>(pkt->stream_index)];
    const AVRational tb = ic->streams[pkt->stream_index]->time_base;
    ++track.Packets;
    if (pkt->pts != AV_NOPTS_VALUE) track.End = std::max(track.End, (pkt->pts + pkt->duration) * av_q2d(tb));
    track.Silent = track.Silent && std::all_of(pkt->data, pkt->data + pkt->size, [](uint8_t b) { return b == 0; });
    if (track.Type == AVMEDIA_TYPE_SUBTITLE) track.Payload.append(reinterpret_cast<char*>(pkt->data), pkt->size);
    ff::av_packet_unref(pkt.get());
  }
  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter* c = ic->chapters[i];
    facts.Chapters.push_back(
        {c->start * av_q2d(c->time_base), c->end * av_q2d(c->time_base), Tag(c->metadata, "title")});
  }
  return facts;
}

// Writes a Matroska source for these tests under a temporary name of this
// process, renamed to its own when complete: test processes running side by
// side never see half a file.
class TSourceWriter {
 public:
  explicit TSourceWriter(std::filesystem::path path)
      : path_(std::move(path)),
        temp_(
            (path_.parent_path() / ("part-" + std::to_string(::getpid()) + "-" + path_.filename().string())).string()) {
    std::filesystem::create_directories(path_.parent_path());
    AVFormatContext* raw = nullptr;
    if (ff::avformat_alloc_output_context2(&raw, nullptr, "matroska", temp_.c_str()) < 0)
      throw std::runtime_error("no Matroska muxer");
    out_.reset(raw);
  }
  AVFormatContext* Out() { return out_.get(); }

  // The streams of In of Type (every type: AVMEDIA_TYPE_UNKNOWN), with the
  // language and title given (none: ""). Returns, per stream of In, the
  // output stream it goes to (-1: none).
  std::vector<int> AddStreams(const AVFormatContext* in, AVMediaType type, const char* language, const char* title) {
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
      const AVStream* from = in->streams[i];
      if (type != AVMEDIA_TYPE_UNKNOWN && from->codecpar->codec_type != type) continue;
      AVStream* st = ff::avformat_new_stream(out_.get(), nullptr);
      if (!st || ff::avcodec_parameters_copy(st->codecpar, from->codecpar) < 0)
        throw std::runtime_error("cannot add a stream");
      st->codecpar->codec_tag = 0;  // the muxer's own
      st->time_base = from->time_base;
      if (*language && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        ff::av_dict_set(&st->metadata, "language", language, 0);
        ff::av_dict_set(&st->metadata, "title", title, 0);
      }
      map[i] = st->index;
    }
    return map;
  }

  AVStream* AddSubtitles(AVCodecID codec, const char* language) {
    AVStream* st = ff::avformat_new_stream(out_.get(), nullptr);
    if (!st) throw std::runtime_error("cannot add a stream");
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    st->codecpar->codec_id = codec;
    st->time_base = kMilliseconds;
    ff::av_dict_set(&st->metadata, "language", language, 0);
    return st;
  }

  void Begin() {
    if (ff::avio_open(&out_->pb, temp_.c_str(), AVIO_FLAG_WRITE) < 0 ||
        ff::avformat_write_header(out_.get(), nullptr) < 0)
      throw std::runtime_error("cannot write " + temp_);
  }

  void CopyPackets(AVFormatContext* in, const std::vector<int>& map) {
    while (ff::av_read_frame(in, pkt_.get()) >= 0) {
      const int to = map[static_cast<size_t>(pkt_->stream_index)];
      if (to >= 0) {
        ff::av_packet_rescale_ts(pkt_.get(), in->streams[pkt_->stream_index]->time_base, out_->streams[to]->time_base);
        pkt_->stream_index = to;
        pkt_->pos = -1;
        Write();
      }
      ff::av_packet_unref(pkt_.get());
    }
  }

  // One packet of a subtitle stream, shown from StartMs for DurationMs.
  void WriteCue(const AVStream* st, const void* data, int size, int64_t startMs, int64_t durationMs) {
    if (ff::av_new_packet(pkt_.get(), size) < 0) throw std::runtime_error("out of memory");
    std::memcpy(pkt_->data, data, static_cast<size_t>(size));
    pkt_->stream_index = st->index;
    pkt_->pts = pkt_->dts = ff::av_rescale_q(startMs, kMilliseconds, st->time_base);
    pkt_->duration = ff::av_rescale_q(durationMs, kMilliseconds, st->time_base);
    pkt_->flags |= AV_PKT_FLAG_KEY;
    Write();
  }

  std::string Finish() {
    if (ff::av_write_trailer(out_.get()) < 0) throw std::runtime_error("cannot finish " + temp_);
    out_.reset();
    std::filesystem::rename(temp_, path_);
    return path_.string();
  }

 private:
  void Write() {
    if (ff::av_interleaved_write_frame(out_.get(), pkt_.get()) < 0) throw std::runtime_error("cannot write a packet");
  }
  std::filesystem::path path_;
  std::string temp_;
  OutputContextPtr out_;
  AVPacketPtr pkt_ = MakePacket();
};

std::filesystem::path ClipPath(const char* name) { return std::filesystem::path(TestOutputDir()) / "clips" / name; }

InputContextPtr OpenClip(TestClip clip) {
  InputContextPtr ic = OpenMediaFile(TestClipPath(clip));
  if (!ic) throw std::runtime_error("a test clip does not open");
  return ic;
}

// The source of most tests here, 2 s of Matroska: the video and stereo
// 44.1 kHz audio of one clip ("eng", "English") and the mono 22.05 kHz audio
// of another ("deu", "Deutsch"), two SubRip cues late in the clip ("First
// cue" 1.0-1.4 s, "Second cue" 1.5-1.9 s) and two chapters ("Opening" 0-1 s,
// "Ending" 1-2 s). Made once from the shared test clips.
std::string MultiTrackSource() {
  const std::filesystem::path path = ClipPath("multi-track.mkv");
  if (std::filesystem::exists(path)) return path.string();
  const InputContextPtr main = OpenClip(TestClip::VideoAvi), mono = OpenClip(TestClip::MonoAvi);
  TSourceWriter writer(path);
  const std::vector<int> fromMain = writer.AddStreams(main.get(), AVMEDIA_TYPE_UNKNOWN, "eng", "English");
  const std::vector<int> fromMono = writer.AddStreams(mono.get(), AVMEDIA_TYPE_AUDIO, "deu", "Deutsch");
  const AVStream* subtitles = writer.AddSubtitles(AV_CODEC_ID_SUBRIP, "eng");

  // The context frees the chapters with itself.
  AVFormatContext* out = writer.Out();
  const struct {
    int64_t start, end;
    const char* title;
  } chapters[] = {{0, 1000, "Opening"}, {1000, 2000, "Ending"}};
  out->chapters = static_cast<AVChapter**>(ff::av_mallocz(sizeof(AVChapter*) * std::size(chapters)));
  for (const auto& c : chapters) {
    auto* chapter = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
    if (!out->chapters || !chapter) throw std::runtime_error("out of memory");
    chapter->id = out->nb_chapters + 1;
    chapter->time_base = kMilliseconds;
    chapter->start = c.start;
    chapter->end = c.end;
    ff::av_dict_set(&chapter->metadata, "title", c.title, 0);
    out->chapters[out->nb_chapters++] = chapter;
  }

  writer.Begin();
  writer.CopyPackets(main.get(), fromMain);
  writer.CopyPackets(mono.get(), fromMono);
  writer.WriteCue(subtitles, "First cue", 9, 1000, 400);
  writer.WriteCue(subtitles, "Second cue", 10, 1500, 400);
  return writer.Finish();
}

// 2 s of one clip's video and audio with a DVD subtitle (a small picture)
// shown from 0.5 s to 1.5 s.
std::string PictureSubtitleSource() {
  const std::filesystem::path path = ClipPath("picture-subtitles.mkv");
  if (std::filesystem::exists(path)) return path.string();
  const InputContextPtr main = OpenClip(TestClip::VideoAvi);
  TSourceWriter writer(path);
  const std::vector<int> fromMain = writer.AddStreams(main.get(), AVMEDIA_TYPE_UNKNOWN, "", "");

  AVCodecContextPtr encoder(ff::avcodec_alloc_context3(ff::avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE)));
  if (!encoder) throw std::runtime_error("no DVD subtitle encoder");
  encoder->width = 320;
  encoder->height = 240;
  encoder->time_base = kMilliseconds;
  if (ff::avcodec_open2(encoder.get(), encoder->codec, nullptr) < 0)
    throw std::runtime_error("the DVD subtitle encoder does not open");
  AVStream* subtitles = writer.AddSubtitles(AV_CODEC_ID_DVD_SUBTITLE, "fra");
  if (ff::avcodec_parameters_from_context(subtitles->codecpar, encoder.get()) < 0)
    throw std::runtime_error("out of memory");

  // A 32 x 16 white box with a black border; avsubtitle_free frees it all.
  AVSubtitle subtitle{};
  subtitle.end_display_time = 1000;
  subtitle.rects = static_cast<AVSubtitleRect**>(ff::av_mallocz(sizeof(AVSubtitleRect*)));
  if (subtitle.rects) subtitle.rects[0] = static_cast<AVSubtitleRect*>(ff::av_mallocz(sizeof(AVSubtitleRect)));
  if (subtitle.rects && subtitle.rects[0]) subtitle.num_rects = 1;
  AVSubtitleRect* box = subtitle.num_rects ? subtitle.rects[0] : nullptr;
  if (box) {
    box->type = SUBTITLE_BITMAP;
    box->x = 16;
    box->y = 200;
    box->w = 32;
    box->h = 16;
    box->nb_colors = 4;
    box->linesize[0] = box->w;
    box->data[0] = static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(box->w * box->h)));
    // A whole palette, as decoders give it: the encoder reads past the colours in use.
    box->data[1] = static_cast<uint8_t*>(ff::av_mallocz(AVPALETTE_SIZE));
  }
  if (!box || !box->data[0] || !box->data[1]) {
    ff::avsubtitle_free(&subtitle);
    throw std::runtime_error("out of memory");
  }
  const uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
  std::memcpy(box->data[1], palette, sizeof palette);
  for (int y = 0; y < box->h; ++y)
    for (int x = 0; x < box->w; ++x)
      box->data[0][y * box->w + x] = (x == 0 || y == 0 || x == box->w - 1 || y == box->h - 1) ? 2 : 1;
  std::vector<uint8_t> packet(65536);
  const int size =
      ff::avcodec_encode_subtitle(encoder.get(), packet.data(), static_cast<int>(packet.size()), &subtitle);
  ff::avsubtitle_free(&subtitle);
  if (size <= 0) throw std::runtime_error("the DVD subtitle does not encode");

  writer.Begin();
  writer.CopyPackets(main.get(), fromMain);
  writer.WriteCue(subtitles, packet.data(), size, 500, 1000);
  return writer.Finish();
}

// The settings every conversion here shares: stereo at 44.1 kHz, as the
// output profiles give them.
TOptionList WithAudioSettings(TOptionList options) {
  options.insert(options.begin(), {{"ac", "2"}, {"ar", "44100"}});
  return options;
}

}  // namespace

TEST(TrackMappingTest, EveryTrackSubtitleAndChapterWhenAskedOneStreamOfEachKindOtherwise) {
  const TOptionList every = {{"map_all_audio", "1"}, {"map_subtitles", "1"}, {"map_chapters", "1"}};
  struct TCase {
    const char* output;
    TOptionList options;
    bool mapped;         // the three options given
    AVCodecID subtitle;  // none: no subtitle stream expected
    bool chapters;       // chapters checked (Matroska and MP4)
  };
  const std::vector<TCase> cases = {
      {"every.mkv", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, true, AV_CODEC_ID_SUBRIP, true},
      {"every.mp4", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, true, AV_CODEC_ID_MOV_TEXT, true},
      {"every.webm", {{"vn", ""}, {"acodec", "libopus"}, {"ar", "48000"}}, true, AV_CODEC_ID_WEBVTT, false},
      // Without the options: one audio stream; Matroska's own subtitle
      // codec for the one subtitle stream, none in MP4; no chapters.
      {"one.mkv", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, false, AV_CODEC_ID_ASS, false},
      {"one.mp4", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, false, AV_CODEC_ID_NONE, false},
  };
  const std::string source = MultiTrackSource();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.output);
    TOptionList options = WithAudioSettings(c.options);
    if (c.mapped) options.insert(options.end(), every.begin(), every.end());
    const std::string output = OutputPath(c.output);
    TTestTask task;
    ASSERT_EQ(RunConversion(task, source, output, options), "");
    const TTracks facts = ReadTracks(output);
    ASSERT_TRUE(facts.Opened);

    const auto audio = facts.Of(AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), c.mapped ? 2u : 1u);
    for (size_t i = 0; i < audio.size(); ++i) {
      EXPECT_EQ(audio[i].Channels, 2);
      // Each track runs the whole clip (the mono one through its own resampler).
      EXPECT_GT(audio[i].End, 1.8) << "track " << i;
      EXPECT_FALSE(audio[i].Silent) << "track " << i;
    }
    if (c.mapped) {
      EXPECT_EQ(audio[0].Language, "eng");
      EXPECT_EQ(audio[1].Language, "deu");
      EXPECT_EQ(audio[0].Title, "English");
      EXPECT_EQ(audio[1].Title, "Deutsch");
    }

    const auto subtitles = facts.Of(AVMEDIA_TYPE_SUBTITLE);
    if (c.subtitle == AV_CODEC_ID_NONE) {
      EXPECT_TRUE(subtitles.empty());
    } else {
      ASSERT_EQ(subtitles.size(), 1u);
      EXPECT_EQ(subtitles[0].Codec, c.subtitle);
      EXPECT_EQ(subtitles[0].Language, "eng");
      EXPECT_NE(subtitles[0].Payload.find("First cue"), std::string::npos);
      EXPECT_NE(subtitles[0].Payload.find("Second cue"), std::string::npos);
    }

    if (c.chapters) {
      ASSERT_EQ(facts.Chapters.size(), 2u);
      EXPECT_EQ(facts.Chapters[0].Title, "Opening");
      EXPECT_EQ(facts.Chapters[1].Title, "Ending");
      EXPECT_NEAR(facts.Chapters[1].Start, 1.0, 0.01);
    } else if (!c.mapped) {
      EXPECT_TRUE(facts.Chapters.empty());
    }
  }
}

// Each track keeps its channels and rate unless the options ask for others.
TEST(TrackMappingTest, TracksKeepTheirOwnChannelsAndRateUnlessAsked) {
  struct TCase {
    TOptionList options;
    int channels[2], rates[2];
  };
  const TCase cases[] = {
      {{}, {2, 1}, {44100, 22050}},
      {{{"ac", "1"}}, {1, 1}, {44100, 22050}},
      {{{"ar", "48000"}}, {2, 1}, {48000, 48000}},
  };
  for (const TCase& c : cases) {
    TOptionList options = {{"vn", ""}, {"acodec", "aac"}, {"map_all_audio", "1"}};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::string output = OutputPath("own.mkv");
    TTestTask task;
    ASSERT_EQ(RunConversion(task, MultiTrackSource(), output, options), "");
    const TTracks facts = ReadTracks(output);
    const auto audio = facts.Of(AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(audio[i].Channels, c.channels[i]);
      EXPECT_EQ(audio[i].SampleRate, c.rates[i]);
    }
  }
}

// The volume is applied to every track, each decoded on its own.
TEST(TrackMappingTest, VolumeReachesEveryTrack) {
  const std::string output = OutputPath("silent.mkv");
  TTestTask task;
  ASSERT_EQ(
      RunConversion(task, MultiTrackSource(), output,
                    WithAudioSettings({{"vn", ""}, {"acodec", "pcm_s16le"}, {"vol", "0"}, {"map_all_audio", "1"}})),
      "");
  const TTracks facts = ReadTracks(output);
  const auto audio = facts.Of(AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(audio.size(), 2u);
  for (const TTrack& track : audio) {
    EXPECT_GT(track.Packets, 0);
    EXPECT_TRUE(track.Silent);
  }
}

// Chapters follow the output's time line: moved by the start time asked
// for, cut at the recording time, left out when wholly outside. The
// recording time ends the output although the subtitle stream has nothing
// before its first cue at 1 s.
TEST(TrackMappingTest, ChaptersAndTheRecordingTimeFollowTheOutputsTimeLine) {
  struct TCase {
    TOptionList inputOptions;
    const char* recordingTime;
    std::vector<TChapterFacts> chapters;
    bool firstCue;  // the cue at 1 s of the source falls inside
  };
  const std::vector<TCase> cases = {
      {{}, "0.5", {{0.0, 0.5, "Opening"}}, false},
      {{{"ss", "0.5"}}, "1", {{0.0, 0.5, "Opening"}, {0.5, 1.0, "Ending"}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.recordingTime);
    const std::string output = OutputPath("part.mkv");
    TTestTask task;
    ASSERT_EQ(RunConversion(task, MultiTrackSource(), output,
                            WithAudioSettings({{"vcodec", "mpeg4"},
                                               {"acodec", "mp2"},
                                               {"t", c.recordingTime},
                                               {"map_subtitles", "1"},
                                               {"map_chapters", "1"}}),
                            c.inputOptions),
              "");
    const TTracks facts = ReadTracks(output);
    ASSERT_EQ(facts.Chapters.size(), c.chapters.size());
    for (size_t i = 0; i < c.chapters.size(); ++i) {
      EXPECT_EQ(facts.Chapters[i].Title, c.chapters[i].Title);
      EXPECT_NEAR(facts.Chapters[i].Start, c.chapters[i].Start, 0.01);
      EXPECT_NEAR(facts.Chapters[i].End, c.chapters[i].End, 0.01);
    }
    // The sound ends with the pictures; cues from after the end are not read.
    for (const TTrack& track : facts.Streams) {
      if (track.Type != AVMEDIA_TYPE_SUBTITLE) {
        EXPECT_LT(track.End, std::stod(c.recordingTime) + 0.15) << track.Type;
      }
    }
    const auto subtitles = facts.Of(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_EQ(subtitles.size(), 1u);
    EXPECT_EQ(subtitles[0].Payload.find("First cue") != std::string::npos, c.firstCue);
  }
}

// A container that cannot hold subtitles gets none, and the log says so.
TEST(TrackMappingTest, SubtitlesTheContainerCannotHoldAreLoggedAsLeftOut) {
  const std::string output = OutputPath("nosubs.avi");
  TTestTask task;
  ASSERT_EQ(RunConversion(task, MultiTrackSource(), output,
                          WithAudioSettings({{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"map_subtitles", "1"}})),
            "");
  EXPECT_TRUE(task.Logged("Subtitle stream #0.3 (subrip) is left out: the avi output cannot hold text subtitles"));
  EXPECT_TRUE(ReadTracks(output).Of(AVMEDIA_TYPE_SUBTITLE).empty());
}

// Files made by other tools: a Matroska file with AAC and AC-3 tracks and
// SubRip into MP4, an MP4 file with mov_text into Matroska.
TEST(TrackMappingTest, RealFilesKeepTheirTracksAndSubtitles) {
  struct TCase {
    const char* source;
    const char* output;
    size_t audioTracks;
    AVCodecID subtitle;
    const char* cue;
  };
  const TCase cases[] = {
      {"mkv-h264-320x240-aac-ac3-srt-subtitles.mkv", "real.mp4", 2, AV_CODEC_ID_MOV_TEXT, "World"},
      {"m4v-h264-aac-movtext-subtitle.m4v", "real.mkv", 1, AV_CODEC_ID_SUBRIP, "This is a test subtitle."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = SharedMediaPath(c.source);
    if (source.empty()) continue;
    const std::string output = OutputPath(c.output);
    TTestTask task;
    ASSERT_EQ(
        RunConversion(task, source, output,
                      WithAudioSettings(
                          {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"map_all_audio", "1"}, {"map_subtitles", "1"}})),
        "");
    const TTracks facts = ReadTracks(output);
    EXPECT_EQ(facts.Of(AVMEDIA_TYPE_AUDIO).size(), c.audioTracks);
    const auto subtitles = facts.Of(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_EQ(subtitles.size(), 1u);
    EXPECT_EQ(subtitles[0].Codec, c.subtitle);
    EXPECT_NE(subtitles[0].Payload.find(c.cue), std::string::npos);
  }
}

// Picture subtitles are copied into Matroska and left out, with a log line,
// where players do not show them.
TEST(TrackMappingTest, PictureSubtitlesGoIntoMatroskaOnly) {
  const struct {
    const char* output;
    bool kept;
  } cases[] = {{"picture.mkv", true}, {"picture.mp4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string output = OutputPath(c.output);
    TTestTask task;
    ASSERT_EQ(RunConversion(task, PictureSubtitleSource(), output,
                            WithAudioSettings({{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"map_subtitles", "1"}})),
              "");
    const TTracks facts = ReadTracks(output);
    const auto subtitles = facts.Of(AVMEDIA_TYPE_SUBTITLE);
    if (c.kept) {
      ASSERT_EQ(subtitles.size(), 1u);
      EXPECT_EQ(subtitles[0].Codec, AV_CODEC_ID_DVD_SUBTITLE);
      EXPECT_EQ(subtitles[0].Language, "fra");
      EXPECT_EQ(subtitles[0].Packets, 1);
    } else {
      EXPECT_TRUE(subtitles.empty());
      EXPECT_TRUE(
          task.Logged("Subtitle stream #0.2 (dvd_subtitle) is left out: the mp4 output cannot hold picture subtitles"));
    }
  }
}
