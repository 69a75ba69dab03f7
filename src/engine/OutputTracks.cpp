// An output's streams beyond one of each kind, and its chapters: every audio
// track of the inputs ("map_all_audio"), every subtitle stream in a form the
// output's container holds ("map_subtitles"), the inputs' chapters
// ("map_chapters"). Part of setting up an output (OpenOutputFile), on the
// thread that builds the task. Each stream made here records the input
// stream it was made for; the run's stream mapping feeds it from there.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>

#include "binding/FormatText.h"
#include "engine/FFmpeg.h"

namespace vx {
namespace {

constexpr AVRational kMicrosecondBase{1, AV_TIME_BASE};

// An input stream that the next output could take.
struct TCandidate {
  int File = 0;
  int Stream = 0;
  const AVStream* St = nullptr;
};

bool InProgram(const AVFormatContext* ic, unsigned stream, int programId) {
  if (programId == 0) return true;
  for (unsigned p = 0; p < ic->nb_programs; ++p) {
    if (ic->programs[p]->id != programId) continue;
    for (unsigned j = 0; j < ic->programs[p]->nb_stream_indexes; ++j)
      if (ic->programs[p]->stream_index[j] == stream) return true;
  }
  return false;
}

// "#0.3 (hdmv_pgs_subtitle)", as the stream mapping names streams.
std::string StreamName(const TCandidate& c) {
  return FormatText("#%d.%d (%s)", c.File, c.Stream, ff::avcodec_get_name(c.St->codecpar->codec_id));
}

// True only when the muxer says it takes the codec: an unknown answer
// (muxers without a table) counts as no.
bool HoldsAsItIs(const AVOutputFormat* format, AVCodecID id) {
  return id != AV_CODEC_ID_NONE && ff::avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 1;
}

// False only when the muxer says it refuses the codec.
bool MayHold(const AVOutputFormat* format, AVCodecID id) {
  return ff::avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) != 0;
}

// Picture subtitles go into Matroska only: the MP4 muxer takes DVD
// subtitles as well, but players do not show them there.
bool KeepsPictureSubtitles(const AVOutputFormat* format) { return std::strcmp(format->name, "matroska") == 0; }

bool HasProperty(AVCodecID id, int property) {
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(id);
  return descriptor && (descriptor->props & property);
}

// The text subtitle codec a container gets for text subtitles it cannot hold
// as they are: its own default first (mov_text for MP4, WebVTT for WebM),
// else SubRip. ASS only ever goes in as a copy: an ASS track needs the
// styles header that only an ASS source brings.
const AVCodec* TextSubtitleEncoder(const AVOutputFormat* format) {
  for (const AVCodecID id : {format->subtitle_codec, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT}) {
    if (id == AV_CODEC_ID_NONE || id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA) continue;
    if (!HasProperty(id, AV_CODEC_PROP_TEXT_SUB) || !HoldsAsItIs(format, id)) continue;
    if (const AVCodec* encoder = ff::avcodec_find_encoder(id)) return encoder;
  }
  return nullptr;
}

// The streams of Type that no input discards, inputs and streams in order
// (only those of the chosen program when "programid" names one).
std::vector<TCandidate> InputStreamsOf(const std::array<InputContextPtr, MAX_FILES>& inputs, int inputCount,
                                       AVMediaType type, int programId) {
  std::vector<TCandidate> found;
  for (int f = 0; f < inputCount; ++f) {
    const AVFormatContext* ic = inputs[f].get();
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      const AVStream* st = ic->streams[s];
      if (st->codecpar->codec_type != type || st->discard == AVDISCARD_ALL || IsCoverPicture(st)) continue;
      if (!InProgram(ic, s, programId)) continue;
      found.push_back({f, static_cast<int>(s), st});
    }
  }
  return found;
}

}  // namespace

bool TCustomFFmpeg::WantsEverySubtitle() const {
  return options_.Subtitle.MapSubtitles && options_.Output.StreamMapCount == 0 && !options_.Subtitle.SubtitleDisable;
}

// With "map_all_audio", one audio stream per input audio track that the
// output can take, each with the same settings (codec or copy, quality, and
// the channels and the rate when they were asked for: otherwise each track
// keeps its own); "alang" names the first only, the others keep their
// source's language. With no such track, or with stream maps, the one
// audio stream of the usual choice.
void TCustomFFmpeg::NewAudioStreams(int OutputIndex) {
  AVFormatContext* oc = options_.Output.OutputFiles[OutputIndex].get();
  std::vector<TCandidate> tracks;
  if (options_.Audio.MapAllAudio && options_.Output.StreamMapCount == 0) {
    for (const TCandidate& c : InputStreamsOf(options_.Input.InputFiles, options_.Input.InputFileCount,
                                              AVMEDIA_TYPE_AUDIO, options_.Input.ProgramId)) {
      const AVCodecParameters* par = c.St->codecpar;
      const char* reason = nullptr;
      if (options_.Audio.AudioStreamCopy && !MayHold(oc->oformat, par->codec_id))
        reason = "the output's container cannot hold it as it is";
      else if (!options_.Audio.AudioStreamCopy &&
               (!ff::avcodec_find_decoder(par->codec_id) || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
        reason = "it cannot be decoded";
      else if (static_cast<int>(oc->nb_streams + tracks.size()) >= MAX_STREAMS)
        reason = "the output has no room for more streams";
      if (reason)
        Log(elInfo, FormatText("Audio stream %s is left out: %s", StreamName(c).c_str(), reason));
      else
        tracks.push_back(c);
    }
  }
  if (tracks.empty()) {
    NewAudioStream(OutputIndex);
    return;
  }
  // NewAudioStream uses these up; every track gets them again. The channels
  // and the rate go back to what they were for later outputs.
  const std::string codecName = options_.Audio.AudioCodecName;
  const int streamCopy = options_.Audio.AudioStreamCopy;
  const int channels = options_.Audio.AudioChannels, rate = options_.Audio.AudioSampleRate;
  const bool ownChannels = options_.Audio.AudioChannelsSetAt != options_.Input.InputFileCount,
             ownRate = options_.Audio.AudioSampleRateSetAt != options_.Input.InputFileCount;
  for (const TCandidate& track : tracks) {
    options_.Audio.AudioCodecName = codecName;
    options_.Audio.AudioStreamCopy = streamCopy;
    const AVCodecParameters* par = track.St->codecpar;
    options_.Audio.AudioChannels =
        ownChannels && par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : channels;
    options_.Audio.AudioSampleRate = ownRate && par->sample_rate > 0 ? par->sample_rate : rate;
    NewAudioStream(OutputIndex);
    options_.Output.OutputCodecs[OutputIndex].back().Source = {track.File, track.Stream};
  }
  options_.Audio.AudioChannels = channels;
  options_.Audio.AudioSampleRate = rate;
}

// With "map_subtitles" (and no stream maps), one subtitle stream per input
// subtitle stream, decided per stream: copied when the container holds its
// codec as it is (picture subtitles: Matroska only); text subtitles the
// container cannot hold converted to the container's text subtitle codec;
// anything else left out with a log line.
// The decision replaces "scodec"; "slang" names the first stream only.
// Without "map_subtitles", the one subtitle stream of the usual choice.
void TCustomFFmpeg::NewSubtitleStreams(int OutputIndex) {
  if (!WantsEverySubtitle()) {
    NewSubtitleStream(OutputIndex);
    return;
  }
  AVFormatContext* oc = options_.Output.OutputFiles[OutputIndex].get();
  const AVOutputFormat* format = oc->oformat;
  for (const TCandidate& c : InputStreamsOf(options_.Input.InputFiles, options_.Input.InputFileCount,
                                            AVMEDIA_TYPE_SUBTITLE, options_.Input.ProgramId)) {
    const AVCodecID id = c.St->codecpar->codec_id;
    // Teletext, which can be either, counts as pictures (its decoder's default).
    const bool picture = HasProperty(id, AV_CODEC_PROP_BITMAP_SUB);
    const bool text = !picture && HasProperty(id, AV_CODEC_PROP_TEXT_SUB);
    const AVCodec* encoder = nullptr;
    std::string reason;
    if (!HoldsAsItIs(format, id) || (picture && !KeepsPictureSubtitles(format))) {
      encoder = text ? TextSubtitleEncoder(format) : nullptr;
      if (!encoder)
        reason = FormatText("the %s output cannot hold %s subtitles", format->name,
                            picture ? "picture" :
                            text    ? "text" :
                                      "these");
      else if (!ff::avcodec_find_decoder(id))
        reason = "it cannot be decoded";
    }
    if (reason.empty() && oc->nb_streams >= MAX_STREAMS) reason = "the output has no room for more streams";
    if (!reason.empty()) {
      Log(elInfo, FormatText("Subtitle stream %s is left out: %s", StreamName(c).c_str(), reason.c_str()));
      continue;
    }
    options_.Subtitle.SubtitleStreamCopy = encoder ? 0 : 1;
    options_.Subtitle.SubtitleCodecName = encoder ? encoder->name : "";
    NewSubtitleStream(OutputIndex);
    options_.Output.OutputCodecs[OutputIndex].back().Source = {c.File, c.Stream};
  }
  options_.Subtitle.SubtitleStreamCopy = 0;
  options_.Subtitle.SubtitleCodecName.clear();
}

// With "map_chapters", the chapters of the first input that has any, on the
// output's time line: moved by the input's time offset (its start and any
// start time asked for), cut to the recording time, those wholly outside
// left out. Containers without chapters ignore them.
void TCustomFFmpeg::CopyChapters(int OutputIndex) {
  if (!options_.Output.MapChapters) return;
  AVFormatContext* oc = options_.Output.OutputFiles[OutputIndex].get();
  const bool limited = options_.Limits.RecordingTime != std::numeric_limits<int64_t>::max();
  for (int f = 0; f < options_.Input.InputFileCount; ++f) {
    const AVFormatContext* ic = options_.Input.InputFiles[f].get();
    if (ic->nb_chapters == 0) continue;
    std::set<int64_t> ids;
    for (unsigned i = 0; i < ic->nb_chapters; ++i) ids.insert(ic->chapters[i]->id);
    // Matroska refers to chapters by their ids: numbered anew unless unique.
    const bool keepIds = ids.size() == ic->nb_chapters;
    // The output's context frees the table, each chapter and its metadata.
    oc->chapters = static_cast<AVChapter**>(ff::av_mallocz(sizeof(AVChapter*) * ic->nb_chapters));
    if (!oc->chapters) break;
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
      const AVChapter* from = ic->chapters[i];
      int64_t start =
          ff::av_rescale_q(from->start, from->time_base, kMicrosecondBase) + options_.Input.InputTsOffset[f];
      int64_t end = ff::av_rescale_q(from->end, from->time_base, kMicrosecondBase) + options_.Input.InputTsOffset[f];
      if (end <= 0 || end < start || (limited && start >= options_.Limits.RecordingTime)) continue;
      auto* to = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
      if (!to) break;
      start = std::max<int64_t>(start, 0);
      if (limited) end = std::min(end, options_.Limits.RecordingTime);
      to->id = keepIds ? from->id : static_cast<int64_t>(oc->nb_chapters) + 1;
      to->time_base = kMicrosecondBase;
      to->start = start;
      to->end = end;
      ff::av_dict_copy(&to->metadata, from->metadata, 0);
      oc->chapters[oc->nb_chapters++] = to;
    }
    break;
  }
}

}  // namespace vx
