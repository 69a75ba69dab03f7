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
    // Cross-multiplies in 128 bits so products of two int parts cannot overflow; e.g. fps
    // 30000/1001 against 30/1 gives 30000*1 - 30*1001 = -30, a distance of 30/1001.
    const __int128 num = static_cast<__int128>(fps.num) * c.den - static_cast<__int128>(c.num) * fps.den;
    // The distance stays an unreduced (numerator, denominator) pair; the numerator is made
    // non-negative and the denominator is positive because both dens are.
    return std::pair<__int128, __int128>(num < 0 ? -num : num, static_cast<__int128>(fps.den) * c.den);
  };
  const auto [cn, cd] = distance(candidate);
  const auto [bn, bd] = distance(best);
  // Compares cn/cd < bn/bd by cross-multiplying, which is exact since both denominators are
  // positive; a tie returns false, so the earlier best is kept. Example: fps 24/1, candidate 25/1
  // (1/1), best 30/1 (6/1): 1 < 6, so the candidate wins.
  return cn * bd < bn * cd;
}

// Tags the stream with at most the first three characters of the pending language, then clears it
// so a later stream is tagged only if a language is set again; empty leaves the stream untagged.
void SetLanguage(AVStream* stream, std::string& language) {
  if (language.empty()) return;
  ff::av_dict_set(&stream->metadata, "language", language.substr(0, 3).c_str(), 0);
  language.clear();
}

}  // namespace

// Parses VideoRcOverride as slash-separated "start,end,q" entries into the codec's rc_override
// table, replacing any earlier table; an empty string leaves the codec untouched. Example
// "0,99,5/100,199,-80" gives two entries: frames 0-99 with qscale 5 and factor 1, and frames
// 100-199 with qscale 0 and factor 0.8.
void TCustomFFmpeg::ParseRcOverride(AVCodecContext* codec) const {
  if (options_.Video.VideoRcOverride.empty()) return;
  std::vector<RcOverride> overrides;
  const char* p = options_.Video.VideoRcOverride.c_str();
  for (;;) {
    char* end = nullptr;
    RcOverride o{};
    o.start_frame = static_cast<int>(std::strtol(p, &end, 10));
    // Start and end must each be digits followed at once by a comma, else the whole parse throws.
    if (end == p || *end != ',') throw FFMpegException("error parsing rc_override");
    p = end + 1;
    o.end_frame = static_cast<int>(std::strtol(p, &end, 10));
    if (end == p || *end != ',') throw FFMpegException("error parsing rc_override");
    p = end + 1;
    const int q = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    // Positive q is a fixed quantizer with factor 1; zero or negative q gives a quality factor of
    // -q percent, so 0 gives 0 and -80 gives 0.8.
    if (q > 0) {
      o.qscale = q;
      o.quality_factor = 1.0f;
    } else {
      o.qscale = 0;
      o.quality_factor = static_cast<float>(-q) / 100.0f;
    }
    overrides.push_back(o);
    // Text after q up to the next slash is skipped; no further slash ends the list.
    p = std::strchr(p, '/');
    if (!p) break;
    ++p;
  }
  // The codec context frees the table with itself.
  auto* table = static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * overrides.size()));
  // A failed allocation reports the same parse error text.
  if (!table) throw FFMpegException("error parsing rc_override");
  std::memcpy(table, overrides.data(), sizeof(RcOverride) * overrides.size());
  // Frees any table already on the codec, so a repeated call replaces it.
  ff::av_freep(&codec->rc_override);
  codec->rc_override = table;
  // The count is at least one, since each loop pass pushes an entry before looking for a slash.
  codec->rc_override_count = static_cast<int>(overrides.size());
}

// Adds a stream to output outputIndex with a fresh encoder context for encoder (null when
// copying), stores it in that file's OutputCodecs and returns its entry through setup.
AVStream* TCustomFFmpeg::AddOutputStream(int outputIndex, AVMediaType type, const AVCodec* encoder,
                                         TOutputStreamCodec*& setup) {
  AVFormatContext* oc = options_.Output.OutputFiles[outputIndex].get();
  // The MAX_STREAMS limit and a failed allocation both end in the same exception.
  AVStream* stream = oc->nb_streams < MAX_STREAMS ? ff::avformat_new_stream(oc, nullptr) : nullptr;
  if (!stream) throw FFMpegException("Could not alloc stream");
  TOutputStreamCodec entry;
  entry.Encoder.reset(ff::avcodec_alloc_context3(encoder));
  if (!entry.Encoder) throw FFMpegException("Could not alloc stream");
  entry.Encoder->codec_type = type;
  // The bitstream filters pending for this media type are copied to this file's new stream index.
  options_.Output.BitstreamFilters[outputIndex][stream->index] = options_.Output.PendingBitstreamFilters[type];
  stream->codecpar->codec_type = type;
  options_.Output.OutputCodecs[outputIndex].push_back(std::move(entry));
  setup = &options_.Output.OutputCodecs[outputIndex].back();
  return stream;
}

// The encoder's parameters of a new video stream from the option state: rate
// (the encoder's nearest when it has a list), size with pads, aspect, pixel
// format, quality, matrices and passes.
void TCustomFFmpeg::SetVideoEncoderParameters(AVCodecContext* codec, const AVCodec* encoder, AVCodecID codecId,
                                              AVStream* stream) const {
  AVCodecContext* holder = options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  // A zero numerator means no rate was given; 25/1 is used then.
  AVRational fps = options_.Video.FrameRate.num ? options_.Video.FrameRate : AVRational{25, 1};
  codec->codec_id = codecId;
  // Stored options go in first, so the fields set below take precedence over them.
  ApplyStoredOptions(codec, holder, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  // The encoder's rate list ends at a zero numerator; the nearest entry replaces fps, e.g. 24/1
  // against {25/1, 30/1} becomes 25/1.
  if (encoder && encoder->supported_framerates) {
    AVRational best = encoder->supported_framerates[0];
    for (const AVRational* r = encoder->supported_framerates + 1; r->num; ++r)
      if (Nearer(fps, *r, best)) best = *r;
    fps = best;
  }
  // The time base is the inverse rate, one tick per frame: 30000/1001 gives 1001/30000.
  codec->time_base = AVRational{fps.den, fps.num};
  codec->framerate = fps;
  // The coded size includes padding: 640x480 with PadTop 8 and PadBottom 8 gives 640x496.
  codec->width = options_.Video.FrameWidth + options_.Video.PadLeft + options_.Video.PadRight;
  codec->height = options_.Video.FrameHeight + options_.Video.PadTop + options_.Video.PadBottom;
  // SAR = display aspect * height / width, scaled by 10000 and reduced with both parts at most
  // 255. Example: aspect 16/9 at 720x576 gives 10240000/7200000, reduced to 64/45. A zero aspect
  // or non-positive width gives 0/1.
  if (options_.Video.FrameAspectRatio != 0 && codec->width > 0) {
    ff::av_reduce(&codec->sample_aspect_ratio.num, &codec->sample_aspect_ratio.den,
                  static_cast<int64_t>(std::llround(options_.Video.FrameAspectRatio * codec->height * 10000.0)),
                  static_cast<int64_t>(codec->width) * 10000, 255);
  } else {
    codec->sample_aspect_ratio = AVRational{0, 1};
  }
  stream->sample_aspect_ratio = codec->sample_aspect_ratio;
  codec->pix_fmt = static_cast<AVPixelFormat>(options_.Video.FramePixFmt);
  if (!options_.Video.PixelFormatChoices.empty()) {
    // Only the choices the encoder supports; none of them leaves the
    // encoder's own choice below.
    std::vector<AVPixelFormat> usable;
    for (const AVPixelFormat choice : options_.Video.PixelFormatChoices) {
      // With no encoder or no list in it, every choice counts as supported; otherwise only choices
      // found in its list.
      bool supported = !encoder || !encoder->pix_fmts;
      for (const AVPixelFormat* f = encoder && encoder->pix_fmts ? encoder->pix_fmts : nullptr;
           f && *f != AV_PIX_FMT_NONE; ++f)
        supported |= *f == choice;
      if (supported) usable.push_back(choice);
    }
    if (!usable.empty()) {
      // avcodec_find_best_pix_fmt_of_list needs the list ended by AV_PIX_FMT_NONE.
      usable.push_back(AV_PIX_FMT_NONE);
      // An unset format takes the first usable choice; otherwise the library picks the usable
      // choice that loses least from the set one.
      codec->pix_fmt = codec->pix_fmt == AV_PIX_FMT_NONE ?
                           usable.front() :
                           ff::avcodec_find_best_pix_fmt_of_list(usable.data(), codec->pix_fmt, 0, nullptr);
    }
  }
  // A format missing from the encoder's list becomes its first entry; with no list, an unset
  // format becomes YUV420P.
  if (encoder && encoder->pix_fmts) {
    bool supported = false;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) supported |= *f == codec->pix_fmt;
    if (!supported) codec->pix_fmt = encoder->pix_fmts[0];
  } else if (codec->pix_fmt == AV_PIX_FMT_NONE) {
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  // A gop size of 0 makes every frame intra.
  if (options_.Video.IntraOnly) codec->gop_size = 0;
  if (options_.Video.VideoQScale != 0 || options_.Video.SameQuality) {
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality is in lambda units, so qscale 3 becomes 3 * FF_QP2LAMBDA.
    codec->global_quality = static_cast<int>(FF_QP2LAMBDA * options_.Video.VideoQScale);
  }
  // A given matrix replaces the codec's with a fresh 64-entry copy; an absent one leaves it as is.
  auto copyMatrix = [](const std::optional<TQuantMatrix>& from, uint16_t*& to) {
    if (!from) return;
    ff::av_freep(&to);
    to = static_cast<uint16_t*>(ff::av_malloc(sizeof(uint16_t) * 64));
    if (to) std::memcpy(to, from->data(), sizeof(uint16_t) * 64);
  };
  copyMatrix(options_.Video.IntraMatrix, codec->intra_matrix);
  copyMatrix(options_.Video.InterMatrix, codec->inter_matrix);
  ParseRcOverride(codec);
  // A zero initial occupancy becomes three quarters of rc_buffer_size, e.g. 1000000 gives 750000;
  // it reads the buffer size the stored options set.
  if (codec->rc_initial_buffer_occupancy == 0) codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
  // A precision of 8 stores 0, 10 stores 2.
  codec->intra_dc_precision = options_.Video.IntraDcPrecision - 8;
  if (options_.Video.DoPsnr) codec->flags |= AV_CODEC_FLAG_PSNR;
  // Pass values other than 1 or 2 set neither pass flag.
  if (options_.Video.Pass == 1) codec->flags |= AV_CODEC_FLAG_PASS1;
  if (options_.Video.Pass == 2) codec->flags |= AV_CODEC_FLAG_PASS2;
}

// Adds the file's one video stream: the codec comes from VideoCodecName or is guessed from format
// and file name, then encoder parameters are set unless copying, and the per-stream video options
// are reset.
void TCustomFFmpeg::NewVideoStream(int outputIndex) {
  AVFormatContext* oc = options_.Output.OutputFiles[outputIndex].get();
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  if (!options_.Video.VideoStreamCopy) {
    if (options_.Video.VideoCodecName.empty()) {
      codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
    } else if (!FindCodecId(options_.Video.VideoCodecName, AVMEDIA_TYPE_VIDEO, TCodecSide::csEncoder, codecId)) {
      throw FFMpegException(options_.ErrorText);
    }
    encoder = FindEncoder(codecId, options_.Video.VideoCodecName);
  }
  TOutputStreamCodec* setup = nullptr;
  AVStream* stream = AddOutputStream(outputIndex, AVMEDIA_TYPE_VIDEO, encoder, setup);
  AVCodecContext* codec = setup->Encoder.get();
  AVCodecContext* holder = options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  if (options_.Video.VideoCodecTag) codec->codec_tag = options_.Video.VideoCodecTag;
  // VideoGlobalHeader bit 1 forces a global header, 0 defers to the format's AVFMT_GLOBALHEADER
  // flag, and bit 2 adds a local header; 2 alone sets only the local one.
  if ((options_.Video.VideoGlobalHeader & 1) ||
      (options_.Video.VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (holder) holder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (options_.Video.VideoGlobalHeader & 2) {
    codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (holder) holder->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  // A copied stream is only marked; no encoder parameters are set.
  if (options_.Video.VideoStreamCopy)
    setup->StreamCopy = true;
  else
    SetVideoEncoderParameters(codec, encoder, codecId, stream);
  // These per-stream options apply to this stream only; the next one starts unset.
  options_.Video.VideoDisable = 0;
  options_.Video.VideoStreamCopy = 0;
  options_.Video.VideoCodecName.clear();
}

void TCustomFFmpeg::NewAudioStream(int outputIndex) {
  AVFormatContext* oc = options_.Output.OutputFiles[outputIndex].get();
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  if (!options_.Audio.AudioStreamCopy) {
    // The format's guess is the default, and a given name overrides it; a name that fails to
    // resolve throws.
    codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
    if (!options_.Audio.AudioCodecName.empty() &&
        !FindCodecId(options_.Audio.AudioCodecName, AVMEDIA_TYPE_AUDIO, TCodecSide::csEncoder, codecId))
      throw FFMpegException(options_.ErrorText);
    encoder = FindEncoder(codecId, options_.Audio.AudioCodecName);
  }
  TOutputStreamCodec* setup = nullptr;
  AVStream* stream = AddOutputStream(outputIndex, AVMEDIA_TYPE_AUDIO, encoder, setup);
  AVCodecContext* codec = setup->Encoder.get();
  AVCodecContext* holder = options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_AUDIO].get();
  if (options_.Audio.AudioCodecTag) codec->codec_tag = options_.Audio.AudioCodecTag;
  // Audio follows only the format's global header flag.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (holder) holder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (options_.Audio.AudioStreamCopy) {
    setup->StreamCopy = true;
  } else {
    codec->codec_id = codecId;
    ApplyStoredOptions(codec, holder, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
    // AudioQScale counts as set only above -99999.
    if (options_.Audio.AudioQScale > -99999) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = static_cast<int>(FF_QP2LAMBDA * options_.Audio.AudioQScale);
    }
  }
  // Layout, rate and time base are set when copying too; the old layout is released before the
  // default for AudioChannels is filled in. 44100 Hz gives time base 1/44100.
  ff::av_channel_layout_uninit(&codec->ch_layout);
  ff::av_channel_layout_default(&codec->ch_layout, options_.Audio.AudioChannels);
  codec->sample_rate = options_.Audio.AudioSampleRate;
  codec->time_base = AVRational{1, options_.Audio.AudioSampleRate};
  SetLanguage(stream, options_.Audio.AudioLanguage);
  options_.Audio.AudioDisable = 0;
  options_.Audio.AudioStreamCopy = 0;
  options_.Audio.AudioCodecName.clear();
}

void TCustomFFmpeg::NewSubtitleStream(int outputIndex) {
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  if (!options_.Subtitle.SubtitleStreamCopy) {
    if (!FindCodecId(options_.Subtitle.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, TCodecSide::csEncoder, codecId))
      throw FFMpegException(options_.ErrorText);
    // When the name lookup leaves no codec, the format's default subtitle codec is used.
    if (codecId == AV_CODEC_ID_NONE) codecId = options_.Output.OutputFiles[outputIndex]->oformat->subtitle_codec;
    encoder = FindEncoder(codecId, options_.Subtitle.SubtitleCodecName);
  }
  TOutputStreamCodec* setup = nullptr;
  AVStream* stream = AddOutputStream(outputIndex, AVMEDIA_TYPE_SUBTITLE, encoder, setup);
  AVCodecContext* codec = setup->Encoder.get();
  if (options_.Subtitle.SubtitleStreamCopy) {
    setup->StreamCopy = true;
  } else {
    // Here stored options go in before codec_id is set.
    ApplyStoredOptions(codec, options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_SUBTITLE].get(),
                       AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM);
    codec->codec_id = codecId;
  }
  SetLanguage(stream, options_.Subtitle.SubtitleLanguage);
  options_.Subtitle.SubtitleDisable = 0;
  options_.Subtitle.SubtitleStreamCopy = 0;
  options_.Subtitle.SubtitleCodecName.clear();
}

// The file's metadata from the option state (texts that are empty are left out).
void TCustomFFmpeg::SetOutputMetadata(AVFormatContext* output) const {
  auto setText = [&](const char* key, const std::string& value) {
    if (!value.empty()) ff::av_dict_set(&output->metadata, key, value.c_str(), 0);
  };
  // RecordTimestamp is multiplied by 1000000 and written as text, e.g. 2 becomes "2000000".
  if (options_.Output.RecordTimestamp != 0)
    ff::av_dict_set(&output->metadata, "creation_time",
                    FormatText("%lld", static_cast<long long>(options_.Output.RecordTimestamp) * 1000000).c_str(), 0);
  setText("title", options_.Output.Title);
  // Author is written under both the artist and author keys.
  setText("artist", options_.Output.Author);
  setText("author", options_.Output.Author);
  setText("copyright", options_.Output.Copyright);
  setText("comment", options_.Output.Comment);
  setText("album", options_.Output.Album);
  // Year and track are written only when positive.
  if (options_.Output.Year > 0) ff::av_dict_set_int(&output->metadata, "date", options_.Output.Year, 0);
  if (options_.Output.Track > 0) ff::av_dict_set_int(&output->metadata, "track", options_.Output.Track, 0);
  setText("genre", options_.Output.Genre);
}

// The kinds of streams a new output of Format gets: those the format or the
// options ask for and the inputs have. False with ErrorText when the inputs
// cannot be checked.
bool TCustomFFmpeg::WantedStreams(const AVOutputFormat* format, TStreamKinds& want) {
  // A kind is wanted when copying is asked for, the format has a default codec of it, or a codec
  // name is given.
  want.Video = options_.Video.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE ||
               !options_.Video.VideoCodecName.empty();
  want.Audio = options_.Audio.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE ||
               !options_.Audio.AudioCodecName.empty();
  want.Subtitle = options_.Subtitle.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE ||
                  !options_.Subtitle.SubtitleCodecName.empty();
  // With inputs, only kinds CheckInputStreams reports are kept; with none, nothing is filtered.
  if (options_.Input.InputFileCount > 0) {
    try {
      const TStreamKinds kinds = CheckInputStreams();
      want.Video = want.Video && kinds.Video;
      want.Audio = want.Audio && kinds.Audio;
      want.Subtitle = want.Subtitle && kinds.Subtitle;
    } catch (const std::exception& error) {
      options_.ErrorText = FormatText("check_audio_video_sub_inputs fail: %s", error.what());
      return false;
    }
  }
  // SubtitleDisable applies here; the video and audio disable flags are checked by the caller.
  if (options_.Subtitle.SubtitleDisable) want.Subtitle = false;
  return true;
}

// Opens one output: picks a format, fills the next free slot, adds streams, metadata and chapters,
// opens the file and applies mux options; the slot is counted only on success.
bool TCustomFFmpeg::OpenOutputFile(const std::string& FileName) {
  // On every return, success or failure, the pending output and input formats are cleared, so each
  // applies to one file only.
  struct ConsumeFormats {
    TOptionState& o;
    ~ConsumeFormats() {
      o.Output.OutputFormat = nullptr;
      o.Input.InputFormat = nullptr;
    }
  } consume{options_};

  if (options_.Output.OutputFileCount >= MAX_FILES) {
    options_.ErrorText = FormatText("Could not open '%s'", FileName.c_str());
    return false;
  }
  // The given format wins; otherwise it is guessed from the file name.
  const AVOutputFormat* format = options_.Output.OutputFormat ? options_.Output.OutputFormat :
                                                                ff::av_guess_format(nullptr, FileName.c_str(), nullptr);
  if (!format) {
    options_.ErrorText = FormatText("Unable to find a suitable output format for '%s'", FileName.c_str());
    return false;
  }
  AVFormatContext* raw = nullptr;
  // The context's URL is the first 1023 characters of the name; any failure is reported as ENOMEM.
  if (ff::avformat_alloc_output_context2(&raw, format, nullptr, FileName.substr(0, 1023).c_str()) < 0 || !raw) {
    options_.ErrorText = OpenErrorText(FileName, AVERROR(ENOMEM));
    return false;
  }
  const int index = options_.Output.OutputFileCount;
  options_.Output.OutputFiles[index].reset(raw);
  options_.Output.OutputCodecs[index].clear();
  // Keeps this file's encoder and muxer private option holders.
  options_.Output.OutputPrivateOptions[index] = {options_.Holders.EncoderPrivateOptions,
                                                 options_.Holders.MuxerPrivateOptions};
  // Until the output is complete it is not counted; on failure it goes again.
  struct Rollback {
    TOutputOptionState& o;
    int index;
    bool keep = false;
    // Runs before ConsumeFormats, as later locals are destroyed first; it empties the slot on
    // every early return.
    ~Rollback() {
      if (keep) return;
      o.OutputCodecs[index].clear();
      o.OutputPrivateOptions[index] = {};
      o.OutputFiles[index].reset();
    }
  } rollback{options_.Output, index};

  TStreamKinds want;
  if (!WantedStreams(format, want)) return false;

  // Runs one stream maker on index and turns its exception into ErrorText using the failure
  // format; an unwanted kind counts as success.
  auto create = [&](bool wanted, void (TCustomFFmpeg::*make)(int), const char* failure) {
    if (!wanted) return true;
    try {
      (this->*make)(index);
      return true;
    } catch (const std::exception& error) {
      options_.ErrorText = FormatText(failure, error.what());
      return false;
    }
  };
  // Video, audio, then subtitles, so streams from earlier makers get lower indexes.
  if (!create(want.Video && !options_.Video.VideoDisable, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: %s"))
    return false;
  if (!create(want.Audio && !options_.Audio.AudioDisable, &TCustomFFmpeg::NewAudioStreams, "new_audio_stream fail: %s"))
    return false;
  // Subtitles are also made when WantsEverySubtitle holds, even if not wanted above.
  if (!create(want.Subtitle || WantsEverySubtitle(), &TCustomFFmpeg::NewSubtitleStreams,
              "new_subtitle_stream fail: %s"))
    return false;

  SetOutputMetadata(raw);
  CopyChapters(index);

  // Formats with AVFMT_NEEDNUMBER require a frame-number pattern in the file name.
  if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(FileName.c_str())) {
    options_.ErrorText = OpenErrorText(FileName, kImageNumberError);
    return false;
  }
  // AVFMT_NOFILE formats skip opening; rc keeps the error for the message.
  if (int rc = 0;
      !(format->flags & AVFMT_NOFILE) && (rc = ff::avio_open(&raw->pb, FileName.c_str(), AVIO_FLAG_WRITE)) < 0) {
    options_.ErrorText = FormatText("Could not open '%s' (%s)", FileName.c_str(), AvErrorText(rc).c_str());
    return false;
  }
  // The mux delays of the option state, in microseconds; "preload" and
  // "loop" belong to the muxers that have them.
  raw->max_delay = static_cast<int>(options_.Output.MuxMaxDelay * 1000000);
  // Seconds become microseconds: MuxPreload 0.5 gives 500000.
  ff::av_opt_set_int(raw, "preload", static_cast<int64_t>(options_.Output.MuxPreload * 1000000),
                     AV_OPT_SEARCH_CHILDREN);
  // A negative LoopOutput leaves the muxer's loop option untouched.
  if (options_.Output.LoopOutput >= 0)
    ff::av_opt_set_int(raw, "loop", options_.Output.LoopOutput, AV_OPT_SEARCH_CHILDREN);
  ApplyStoredOptions(raw, options_.Holders.FormatOptionHolder.get(), AV_OPT_FLAG_ENCODING_PARAM);

  // Only now is the slot kept and counted, so the next file takes the following index.
  rollback.keep = true;
  ++options_.Output.OutputFileCount;
  return true;
}

}  // namespace vx
