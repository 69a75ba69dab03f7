// Setting up the task's output files and their streams.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "binding/FormatText.h"
#include "engine/FFmpeg.h"

namespace vx {
namespace {

// |a - b| compared exactly: a and b are frame rates with positive parts.
bool Nearer(AVRational fps, AVRational candidate, AVRational best) {
  // |fps - c| = |fps.num * c.den - c.num * fps.den| / (fps.den * c.den)
  auto distance = [&](AVRational c) {
    const __int128 num = static_cast<__int128>(fps.num) * c.den - static_cast<__int128>(c.num) * fps.den;
    return std::pair<__int128, __int128>(num < 0 ? -num : num, static_cast<__int128>(fps.den) * c.den);
  };
  const auto [cn, cd] = distance(candidate);
  const auto [bn, bd] = distance(best);
  return cn * bd < bn * cd;
}

void SetLanguage(AVStream* stream, std::string& language) {
  if (language.empty()) return;
  ff::av_dict_set(&stream->metadata, "language", language.substr(0, 3).c_str(), 0);
  language.clear();
}

}  // namespace

void TCustomFFmpeg::ParseRcOverride(AVCodecContext* codec) const {
  if (VideoRcOverride.empty()) return;
  std::vector<RcOverride> overrides;
  const char* p = VideoRcOverride.c_str();
  for (;;) {
    char* end = nullptr;
    RcOverride o{};
    o.start_frame = static_cast<int>(std::strtol(p, &end, 10));
    if (end == p || *end != ',') throw FFMpegException("error parsing rc_override");
    p = end + 1;
    o.end_frame = static_cast<int>(std::strtol(p, &end, 10));
    if (end == p || *end != ',') throw FFMpegException("error parsing rc_override");
    p = end + 1;
    const int q = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    if (q > 0) {
      o.qscale = q;
      o.quality_factor = 1.0f;
    } else {
      o.qscale = 0;
      o.quality_factor = static_cast<float>(-q) / 100.0f;
    }
    overrides.push_back(o);
    p = std::strchr(p, '/');
    if (!p) break;
    ++p;
  }
  // The codec context frees the table with itself.
  auto* table = static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * overrides.size()));
  if (!table) throw FFMpegException("error parsing rc_override");
  std::memcpy(table, overrides.data(), sizeof(RcOverride) * overrides.size());
  ff::av_freep(&codec->rc_override);
  codec->rc_override = table;
  codec->rc_override_count = static_cast<int>(overrides.size());
}

AVStream* TCustomFFmpeg::AddOutputStream(int outputIndex, AVMediaType type, const AVCodec* encoder,
                                         TOutputStreamCodec*& setup) {
  AVFormatContext* oc = OutputFiles[outputIndex].get();
  AVStream* stream = oc->nb_streams < MAX_STREAMS ? ff::avformat_new_stream(oc, nullptr) : nullptr;
  if (!stream) throw FFMpegException("Could not alloc stream");
  TOutputStreamCodec entry;
  entry.Encoder.reset(ff::avcodec_alloc_context3(encoder));
  if (!entry.Encoder) throw FFMpegException("Could not alloc stream");
  entry.Encoder->codec_type = type;
  BitstreamFilters[outputIndex][stream->index] = PendingBitstreamFilters[type];
  stream->codecpar->codec_type = type;
  OutputCodecs[outputIndex].push_back(std::move(entry));
  setup = &OutputCodecs[outputIndex].back();
  return stream;
}

// The encoder's parameters of a new video stream from the option state: rate
// (the encoder's nearest when it has a list), size with pads, aspect, pixel
// format, quality, matrices and passes.
void TCustomFFmpeg::SetVideoEncoderParameters(AVCodecContext* codec, const AVCodec* encoder, AVCodecID codecId,
                                              AVStream* stream) const {
  AVCodecContext* holder = CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  AVRational fps = FrameRate.num ? FrameRate : AVRational{25, 1};
  codec->codec_id = codecId;
  ApplyStoredOptions(codec, holder, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  if (encoder && encoder->supported_framerates) {
    AVRational best = encoder->supported_framerates[0];
    for (const AVRational* r = encoder->supported_framerates + 1; r->num; ++r)
      if (Nearer(fps, *r, best)) best = *r;
    fps = best;
  }
  codec->time_base = AVRational{fps.den, fps.num};
  codec->framerate = fps;
  codec->width = FrameWidth + PadLeft + PadRight;
  codec->height = FrameHeight + PadTop + PadBottom;
  if (FrameAspectRatio != 0 && codec->width > 0) {
    ff::av_reduce(&codec->sample_aspect_ratio.num, &codec->sample_aspect_ratio.den,
                  static_cast<int64_t>(std::llround(FrameAspectRatio * codec->height * 10000.0)),
                  static_cast<int64_t>(codec->width) * 10000, 255);
  } else {
    codec->sample_aspect_ratio = AVRational{0, 1};
  }
  stream->sample_aspect_ratio = codec->sample_aspect_ratio;
  codec->pix_fmt = static_cast<AVPixelFormat>(FramePixFmt);
  if (!PixelFormatChoices.empty()) {
    // Only the choices the encoder supports; none of them leaves the
    // encoder's own choice below.
    std::vector<AVPixelFormat> usable;
    for (const AVPixelFormat choice : PixelFormatChoices) {
      bool supported = !encoder || !encoder->pix_fmts;
      for (const AVPixelFormat* f = encoder && encoder->pix_fmts ? encoder->pix_fmts : nullptr;
           f && *f != AV_PIX_FMT_NONE; ++f)
        supported |= *f == choice;
      if (supported) usable.push_back(choice);
    }
    if (!usable.empty()) {
      usable.push_back(AV_PIX_FMT_NONE);
      codec->pix_fmt = codec->pix_fmt == AV_PIX_FMT_NONE ?
                           usable.front() :
                           ff::avcodec_find_best_pix_fmt_of_list(usable.data(), codec->pix_fmt, 0, nullptr);
    }
  }
  if (encoder && encoder->pix_fmts) {
    bool supported = false;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) supported |= *f == codec->pix_fmt;
    if (!supported) codec->pix_fmt = encoder->pix_fmts[0];
  } else if (codec->pix_fmt == AV_PIX_FMT_NONE) {
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  if (IntraOnly) codec->gop_size = 0;
  if (VideoQScale != 0 || SameQuality) {
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    codec->global_quality = static_cast<int>(FF_QP2LAMBDA * VideoQScale);
  }
  auto copyMatrix = [](const std::optional<TQuantMatrix>& from, uint16_t*& to) {
    if (!from) return;
    ff::av_freep(&to);
    to = static_cast<uint16_t*>(ff::av_malloc(sizeof(uint16_t) * 64));
    if (to) std::memcpy(to, from->data(), sizeof(uint16_t) * 64);
  };
  copyMatrix(IntraMatrix, codec->intra_matrix);
  copyMatrix(InterMatrix, codec->inter_matrix);
  ParseRcOverride(codec);
  if (codec->rc_initial_buffer_occupancy == 0) codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
  codec->intra_dc_precision = IntraDcPrecision - 8;
  if (DoPsnr) codec->flags |= AV_CODEC_FLAG_PSNR;
  if (Pass == 1) codec->flags |= AV_CODEC_FLAG_PASS1;
  if (Pass == 2) codec->flags |= AV_CODEC_FLAG_PASS2;
}

void TCustomFFmpeg::NewVideoStream(int outputIndex) {
  AVFormatContext* oc = OutputFiles[outputIndex].get();
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  if (!VideoStreamCopy) {
    if (VideoCodecName.empty()) {
      codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
    } else if (!FindCodecId(VideoCodecName, AVMEDIA_TYPE_VIDEO, TCodecSide::csEncoder, codecId)) {
      throw FFMpegException(ErrorText);
    }
    encoder = FindEncoder(codecId, VideoCodecName);
  }
  TOutputStreamCodec* setup = nullptr;
  AVStream* stream = AddOutputStream(outputIndex, AVMEDIA_TYPE_VIDEO, encoder, setup);
  AVCodecContext* codec = setup->Encoder.get();
  AVCodecContext* holder = CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  if (VideoCodecTag) codec->codec_tag = VideoCodecTag;
  if ((VideoGlobalHeader & 1) || (VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (holder) holder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (VideoGlobalHeader & 2) {
    codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (holder) holder->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  if (VideoStreamCopy)
    setup->StreamCopy = true;
  else
    SetVideoEncoderParameters(codec, encoder, codecId, stream);
  VideoDisable = 0;
  VideoStreamCopy = 0;
  VideoCodecName.clear();
}

void TCustomFFmpeg::NewAudioStream(int outputIndex) {
  AVFormatContext* oc = OutputFiles[outputIndex].get();
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  if (!AudioStreamCopy) {
    codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
    if (!AudioCodecName.empty() && !FindCodecId(AudioCodecName, AVMEDIA_TYPE_AUDIO, TCodecSide::csEncoder, codecId))
      throw FFMpegException(ErrorText);
    encoder = FindEncoder(codecId, AudioCodecName);
  }
  TOutputStreamCodec* setup = nullptr;
  AVStream* stream = AddOutputStream(outputIndex, AVMEDIA_TYPE_AUDIO, encoder, setup);
  AVCodecContext* codec = setup->Encoder.get();
  AVCodecContext* holder = CodecOptionHolders[AVMEDIA_TYPE_AUDIO].get();
  if (AudioCodecTag) codec->codec_tag = AudioCodecTag;
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (holder) holder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (AudioStreamCopy) {
    setup->StreamCopy = true;
  } else {
    codec->codec_id = codecId;
    ApplyStoredOptions(codec, holder, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
    if (AudioQScale > -99999) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = static_cast<int>(FF_QP2LAMBDA * AudioQScale);
    }
  }
  ff::av_channel_layout_uninit(&codec->ch_layout);
  ff::av_channel_layout_default(&codec->ch_layout, AudioChannels);
  codec->sample_rate = AudioSampleRate;
  codec->time_base = AVRational{1, AudioSampleRate};
  SetLanguage(stream, AudioLanguage);
  AudioDisable = 0;
  AudioStreamCopy = 0;
  AudioCodecName.clear();
}

void TCustomFFmpeg::NewSubtitleStream(int outputIndex) {
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  if (!SubtitleStreamCopy) {
    if (!FindCodecId(SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, TCodecSide::csEncoder, codecId))
      throw FFMpegException(ErrorText);
    if (codecId == AV_CODEC_ID_NONE) codecId = OutputFiles[outputIndex]->oformat->subtitle_codec;
    encoder = FindEncoder(codecId, SubtitleCodecName);
  }
  TOutputStreamCodec* setup = nullptr;
  AVStream* stream = AddOutputStream(outputIndex, AVMEDIA_TYPE_SUBTITLE, encoder, setup);
  AVCodecContext* codec = setup->Encoder.get();
  if (SubtitleStreamCopy) {
    setup->StreamCopy = true;
  } else {
    ApplyStoredOptions(codec, CodecOptionHolders[AVMEDIA_TYPE_SUBTITLE].get(),
                       AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM);
    codec->codec_id = codecId;
  }
  SetLanguage(stream, SubtitleLanguage);
  SubtitleDisable = 0;
  SubtitleStreamCopy = 0;
  SubtitleCodecName.clear();
}

// The file's metadata from the option state (texts that are empty are left out).
void TCustomFFmpeg::SetOutputMetadata(AVFormatContext* output) const {
  auto setText = [&](const char* key, const std::string& value) {
    if (!value.empty()) ff::av_dict_set(&output->metadata, key, value.c_str(), 0);
  };
  if (RecordTimestamp != 0)
    ff::av_dict_set(&output->metadata, "creation_time",
                    FormatText("%lld", static_cast<long long>(RecordTimestamp) * 1000000).c_str(), 0);
  setText("title", Title);
  setText("artist", Author);
  setText("author", Author);
  setText("copyright", Copyright);
  setText("comment", Comment);
  setText("album", Album);
  if (Year > 0) ff::av_dict_set_int(&output->metadata, "date", Year, 0);
  if (Track > 0) ff::av_dict_set_int(&output->metadata, "track", Track, 0);
  setText("genre", Genre);
}

// The kinds of streams a new output of Format gets: those the format or the
// options ask for and the inputs have. False with ErrorText when the inputs
// cannot be checked.
bool TCustomFFmpeg::WantedStreams(const AVOutputFormat* format, TStreamKinds& want) {
  want.Video = VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || !VideoCodecName.empty();
  want.Audio = AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || !AudioCodecName.empty();
  want.Subtitle = SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || !SubtitleCodecName.empty();
  if (InputFileCount > 0) {
    try {
      const TStreamKinds kinds = CheckInputStreams();
      want.Video = want.Video && kinds.Video;
      want.Audio = want.Audio && kinds.Audio;
      want.Subtitle = want.Subtitle && kinds.Subtitle;
    } catch (const std::exception& error) {
      ErrorText = FormatText("check_audio_video_sub_inputs fail: %s", error.what());
      return false;
    }
  }
  if (SubtitleDisable) want.Subtitle = false;
  return true;
}

bool TCustomFFmpeg::OpenOutputFile(const std::string& FileName) {
  struct ConsumeFormats {
    TCustomFFmpeg& e;
    ~ConsumeFormats() {
      e.OutputFormat = nullptr;
      e.InputFormat = nullptr;
    }
  } consume{*this};

  if (OutputFileCount >= MAX_FILES) {
    ErrorText = FormatText("Could not open '%s'", FileName.c_str());
    return false;
  }
  const AVOutputFormat* format = OutputFormat ? OutputFormat : ff::av_guess_format(nullptr, FileName.c_str(), nullptr);
  if (!format) {
    ErrorText = FormatText("Unable to find a suitable output format for '%s'", FileName.c_str());
    return false;
  }
  AVFormatContext* raw = nullptr;
  if (ff::avformat_alloc_output_context2(&raw, format, nullptr, FileName.substr(0, 1023).c_str()) < 0 || !raw) {
    ErrorText = OpenErrorText(FileName, AVERROR(ENOMEM));
    return false;
  }
  const int index = OutputFileCount;
  OutputFiles[index].reset(raw);
  OutputCodecs[index].clear();
  OutputPrivateOptions[index] = {EncoderPrivateOptions, MuxerPrivateOptions};
  // Until the output is complete it is not counted; on failure it goes again.
  struct Rollback {
    TCustomFFmpeg& e;
    int index;
    bool keep = false;
    ~Rollback() {
      if (keep) return;
      e.OutputCodecs[index].clear();
      e.OutputPrivateOptions[index] = {};
      e.OutputFiles[index].reset();
    }
  } rollback{*this, index};

  TStreamKinds want;
  if (!WantedStreams(format, want)) return false;

  auto create = [&](bool wanted, void (TCustomFFmpeg::*make)(int), const char* failure) {
    if (!wanted) return true;
    try {
      (this->*make)(index);
      return true;
    } catch (const std::exception& error) {
      ErrorText = FormatText(failure, error.what());
      return false;
    }
  };
  if (!create(want.Video && !VideoDisable, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: %s")) return false;
  if (!create(want.Audio && !AudioDisable, &TCustomFFmpeg::NewAudioStreams, "new_audio_stream fail: %s")) return false;
  if (!create(want.Subtitle || WantsEverySubtitle(), &TCustomFFmpeg::NewSubtitleStreams,
              "new_subtitle_stream fail: %s"))
    return false;

  SetOutputMetadata(raw);
  CopyChapters(index);

  if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(FileName.c_str())) {
    ErrorText = OpenErrorText(FileName, kImageNumberError);
    return false;
  }
  if (int rc = 0;
      !(format->flags & AVFMT_NOFILE) && (rc = ff::avio_open(&raw->pb, FileName.c_str(), AVIO_FLAG_WRITE)) < 0) {
    ErrorText = FormatText("Could not open '%s' (%s)", FileName.c_str(), AvErrorText(rc).c_str());
    return false;
  }
  // The mux delays of the option state, in microseconds; "preload" and
  // "loop" belong to the muxers that have them.
  raw->max_delay = static_cast<int>(MuxMaxDelay * 1000000);
  ff::av_opt_set_int(raw, "preload", static_cast<int64_t>(MuxPreload * 1000000), AV_OPT_SEARCH_CHILDREN);
  if (LoopOutput >= 0) ff::av_opt_set_int(raw, "loop", LoopOutput, AV_OPT_SEARCH_CHILDREN);
  ApplyStoredOptions(raw, FormatOptionHolder.get(), AV_OPT_FLAG_ENCODING_PARAM);

  rollback.keep = true;
  ++OutputFileCount;
  return true;
}

}  // namespace vx
