// Encoder and decoder set-up: each output stream's parameters from its
// source, opening the codecs (listed in the safety lists), the metadata
// maps, the headers and, at the end, the trailers and closing the codecs.
#include <strings.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "binding/CodecLibraries.h"
#include "binding/FormatText.h"
#include "binding/MyUtil.h"
#include "engine/CodecThreads.h"
#include "engine/EncoderFormat.h"
#include "engine/FFMpegException.h"
#include "engine/FFmpeg.h"
#include "engine/MediaFiles.h"
#include "engine/PictureColour.h"
#include "engine/RunStages.h"

namespace vx {

void PickAudioEncoderFormat(AVCodecContext* enc, const AVCodec* codec) {
  if (codec->sample_fmts) {
    enc->sample_fmt = codec->sample_fmts[0];
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) enc->sample_fmt = *f;
  } else if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) {
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
  }
  if (codec->supported_samplerates) {
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r; ++r) {
      if (*r == enc->sample_rate) {
        best = *r;
        break;
      }
      if (std::abs(*r - enc->sample_rate) < std::abs(best - enc->sample_rate)) best = *r;
    }
    enc->sample_rate = best;
  }
  if (codec->ch_layouts) {
    // The asked layout; else one of as many channels; else the widest one
    // with fewer channels (5.1 into an encoder of mono and stereo becomes
    // stereo, not mono); else the narrowest one with more.
    const int asked = enc->ch_layout.nb_channels;
    bool supported = false;
    const AVChannelLayout* sameCount = nullptr;
    const AVChannelLayout* fewer = nullptr;
    const AVChannelLayout* more = nullptr;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels && !supported; ++l) {
      supported = ff::av_channel_layout_compare(l, &enc->ch_layout) == 0;
      if (!sameCount && l->nb_channels == asked) sameCount = l;
      if (l->nb_channels < asked && (!fewer || l->nb_channels > fewer->nb_channels)) fewer = l;
      if (l->nb_channels > asked && (!more || l->nb_channels < more->nb_channels)) more = l;
    }
    if (!supported) {
      const AVChannelLayout* pick = sameCount ? sameCount : fewer ? fewer : more ? more : codec->ch_layouts;
      ff::av_channel_layout_uninit(&enc->ch_layout);
      ff::av_channel_layout_copy(&enc->ch_layout, pick);
    }
  }
  // Also when the layout was supported as asked: the rate may have moved.
  enc->time_base = AVRational{1, enc->sample_rate};
}

void ApplyCodecThreads(AVCodecContext* context, const AVCodec* codec, int count) {
  const bool machine = count <= 0;
  if (machine) count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int caps = codec->capabilities;
  int type = 0;
  if (caps & AV_CODEC_CAP_FRAME_THREADS) type |= FF_THREAD_FRAME;
  if (caps & AV_CODEC_CAP_SLICE_THREADS) type |= FF_THREAD_SLICE;
  // Wrappers of libraries with their own threads (x264) read the count and
  // the kind: frame threads keep whole pictures apart, as with one thread.
  if (type == 0 && (caps & AV_CODEC_CAP_OTHER_THREADS)) type = FF_THREAD_FRAME;
  // An encoder's frame threads keep every core busy only with one picture
  // more in flight than there are cores: the run's own thread decodes and
  // hands pictures in between them (on 2 cores, 720p H.264 to x264 took 0.66
  // of one thread's time with 2 threads, 0.59 with 3). A decoder's extra
  // frame thread only costs CPU time.
  if (machine && count > 1 && (type & FF_THREAD_FRAME) && ff::av_codec_is_encoder(codec)) ++count;
  if (count == 1 || type == 0) {
    context->thread_count = 1;
    return;
  }
  context->thread_count = count;
  // Frame threads first where both exist: libavcodec prefers them when both
  // bits are set, and falls back to slices when the context rules frames out.
  context->thread_type = type;
}

namespace {

// An encoder closed before the end of its stream (a run that failed or
// stopped early) is told the stream ended first: libsvtav1's threads wait
// for that forever otherwise, and they wait as well for the end of a stream
// that had no picture, so such a stream gets one black picture first. An
// encoder drained already just says so; what one still hands out is dropped.
void EndStreamBeforeClose(AVCodecContext* context) {
  // Subtitle encoders have no stream to end (and no send/receive calls).
  if (context->codec_type != AVMEDIA_TYPE_VIDEO && context->codec_type != AVMEDIA_TYPE_AUDIO) return;
  if (context->codec && std::strcmp(context->codec->name, "libsvtav1") == 0 && context->frame_number == 0) {
    AVFramePtr blank = MakeFrame();
    blank->format = context->pix_fmt;
    blank->width = context->width;
    blank->height = context->height;
    if (ff::av_frame_get_buffer(blank.get(), 0) < 0) return;  // no way to end it: closed as it is
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(context->pix_fmt);
    const int depth = desc ? desc->comp[0].depth : 8;
    for (int plane = 0; plane < 3 && blank->data[plane]; ++plane) {
      const int rows = plane == 0 || !desc ? blank->height : AV_CEIL_RSHIFT(blank->height, desc->log2_chroma_h);
      const int level = plane == 0 ? 16 : 128;
      for (int y = 0; y < rows; ++y) {
        uint8_t* row = blank->data[plane] + static_cast<ptrdiff_t>(y) * blank->linesize[plane];
        if (depth > 8) {
          auto* samples = reinterpret_cast<uint16_t*>(row);
          for (int x = 0; x < blank->linesize[plane] / 2; ++x) samples[x] = static_cast<uint16_t>(level << (depth - 8));
        } else {
          std::memset(row, level, static_cast<size_t>(blank->linesize[plane]));
        }
      }
    }
    blank->pts = 0;
    if (ff::avcodec_send_frame(context, blank.get()) < 0) return;
  }
  if (ff::avcodec_send_frame(context, nullptr) < 0) return;
  const AVPacketPtr packet = MakePacket();
  while (packet && ff::avcodec_receive_packet(context, packet.get()) >= 0) ff::av_packet_unref(packet.get());
}

}  // namespace

bool TOpenCodecs::Open(AVCodecContext* context, const AVCodec* codec, TCodecRole role, int* code,
                       AVDictionary** options) {
  std::lock_guard<std::mutex> lock(CodecLock());
  if (const int rc = ff::avcodec_open2(context, codec, options); rc < 0) {
    if (code) *code = rc;
    return false;
  }
  List(role).push_back(context);
  return true;
}

void TOpenCodecs::Close(AVCodecContext* context, TCodecRole role) {
  std::vector<AVCodecContext*>& list = List(role);
  const auto it = std::find(list.begin(), list.end(), context);
  if (it == list.end()) return;
  list.erase(it);
  if (role == TCodecRole::crEncoder) EndStreamBeforeClose(context);
  ff::av_freep(&context->stats_in);
  std::lock_guard<std::mutex> lock(CodecLock());
  ff::avcodec_close(context);
}

void TOpenCodecs::CloseAll() {
  while (!encoders_.empty()) Close(encoders_.back(), TCodecRole::crEncoder);
  while (!decoders_.empty()) Close(decoders_.back(), TCodecRole::crDecoder);
}

namespace {
// Copied pictures stay as they are stored: the way the source shows them
// (a phone clip turned upright) goes with them, for the containers that
// keep it.
void CopyDisplayMatrix(const AVStream* from, AVStream* to) {
  size_t size = 0;
  const uint8_t* matrix = ff::av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size == 0) return;
  if (uint8_t* copy = ff::av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size)) std::memcpy(copy, matrix, size);
}

// The MP4 family keeps a track's name only as the name of its handler.
void KeepTitleAsHandlerName(const AVOutputFormat* format, AVStream* stream) {
  const AVDictionaryEntry* title = ff::av_dict_get(stream->metadata, "title", nullptr, 0);
  if (!title || ff::av_dict_get(stream->metadata, "handler_name", nullptr, 0)) return;
  for (const char* name : {"mp4", "mov", "ipod", "3gp", "3g2"})
    if (std::strcmp(format->name, name) == 0) ff::av_dict_set(&stream->metadata, "handler_name", title->value, 0);
}
}  // namespace

void TCodecSetup::PrepareStreams(TTranscodeTables& t) {
  for (size_t i = 0; i < t.OutputStreams.size(); ++i) {
    TOutputStreamEntry& ost = t.OutputStreams[i];
    TInputStreamEntry& ist = t.InputStreams[ost.SourceIndex];
    AVCodecContext* codec = ost.Encoder;
    // The stream's language and title ("Director's commentary") go with it.
    for (const char* key : {"language", "title"})
      if (!ff::av_dict_get(ost.Stream->metadata, key, nullptr, 0))
        if (const AVDictionaryEntry* entry = ff::av_dict_get(ist.Stream->metadata, key, nullptr, 0))
          ff::av_dict_set(&ost.Stream->metadata, key, entry->value, 0);
    KeepTitleAsHandlerName(m_.Outputs[ost.FileIndex].File->oformat, ost.Stream);
    ost.Stream->disposition = ist.Stream->disposition;

    if (ost.StreamCopy) {
      PrepareCopy(ost, ist);
    } else {
      switch (codec->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
          ost.AudioResample = codec->sample_rate != ist.Decoder->sample_rate || s_.Audio.AudioSyncMethod >= 2;
          break;
        case AVMEDIA_TYPE_VIDEO:
          PrepareVideo(ost, ist);
          PrepareColour(ost, ist);
          break;
        case AVMEDIA_TYPE_SUBTITLE:
          break;
        default:
          throw FFMpegException("invalid codec_type of output stream");
      }
      ist.DecodingNeeded = true;
      ost.EncodingNeeded = true;
      if (codec->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) OpenPassLog(ost, static_cast<int>(i));
    }
    // The encoders' output buffer (at least 4 x width x height bytes for
    // every video output, never shrinking within a task) is the packet
    // that avcodec_receive_packet sizes for each coded picture: every
    // packet fits, so the engine keeps no buffer or size of its own.
  }
}

void TCodecSetup::PrepareCopy(TOutputStreamEntry& ost, const TInputStreamEntry& ist) const {
  AVCodecContext* codec = ost.Encoder;
  const AVCodecParameters* ipar = ist.Stream->codecpar;
  const uint32_t ownTag = codec->codec_tag;
  if (ff::avcodec_parameters_copy(ost.Stream->codecpar, ipar) < 0) throw FFMpegException("av_mallocz fail");
  AVCodecParameters* par = ost.Stream->codecpar;
  const AVCodecTag* const* tags = m_.Outputs[ost.FileIndex].File->oformat->codec_tag;
  if (ownTag) {
    par->codec_tag = ownTag;
  } else if (!(!tags || ff::av_codec_get_id(tags, ipar->codec_tag) == ipar->codec_id ||
               ff::av_codec_get_tag(tags, ipar->codec_id) <= 0)) {
    par->codec_tag = 0;
  }
  ost.Stream->time_base = ist.Stream->time_base;
  codec->time_base = ist.Stream->time_base;
  switch (ipar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (s_.Audio.AudioVolume != 256)
        throw FFMpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      if (!s_.Audio.AudioFilter.empty())
        throw FFMpegException("-acodec copy and -af are incompatible (frames are not decoded)");
      if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) || par->codec_id == AV_CODEC_ID_AC3)
        par->block_align = 0;
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (task_.OnCustomHook)
        throw FFMpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (s_.Hooks.UsingVHook)
        throw FFMpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      ost.Stream->sample_aspect_ratio = ist.Stream->sample_aspect_ratio;
      CopyDisplayMatrix(ist.Stream, ost.Stream);
      break;
    case AVMEDIA_TYPE_SUBTITLE: {
      // A container that cannot store these subtitles as they are would
      // refuse its header with a bare "Function not implemented".
      const AVOutputFormat* format = m_.Outputs[ost.FileIndex].File->oformat;
      if (ff::avformat_query_codec(format, par->codec_id, FF_COMPLIANCE_NORMAL) == 0)
        throw FFMpegException(FormatText("The %s file cannot hold the source's %s subtitles as they are", format->name,
                                         ff::avcodec_get_name(par->codec_id)));
      break;
    }
    default:
      throw FFMpegException("invalid codec_type of output stream");
  }
}

namespace {

// Rates that sources are meant to have; a source rate this close to one of
// them (0.1 %) is that rate stored with a rounded frame period.
constexpr AVRational StandardRates[] = {{10, 1},       {12, 1}, {15, 1}, {24000, 1001}, {24, 1}, {25, 1},
                                        {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};

// The largest time base denominator Codec can store (MPEG-4 Part 2 writes
// its time resolution in 16 bits).
int LargestTimeBaseDen(AVCodecID codec) { return codec == AV_CODEC_ID_MPEG4 ? 65535 : INT_MAX; }

}  // namespace

void FitFrameRate(AVCodecContext* enc) {
  if (enc->codec && enc->codec->supported_framerates) return;
  AVRational fps{enc->time_base.den, enc->time_base.num};
  if (fps.num <= 0 || fps.den <= 0) return;
  for (const AVRational standard : StandardRates) {
    if (std::fabs(av_q2d(fps) / av_q2d(standard) - 1.0) <= 0.001) {
      fps = standard;
      break;
    }
  }
  const int limit = LargestTimeBaseDen(enc->codec_id);
  if (fps.num > limit) {
    AVRational reduced{0, 1};
    ff::av_reduce(&reduced.num, &reduced.den, fps.num, fps.den, limit);
    if (reduced.num > 0 && reduced.den > 0) fps = reduced;
  }
  enc->time_base = AVRational{fps.den, fps.num};
  enc->framerate = fps;
}

namespace {

// The shortest picture side an encoder codes, beyond what its pixel format
// needs: SVT-AV1 refuses sides under 64 pixels.
int ShortestEncoderSide(const AVCodecContext* enc) {
  return enc->codec && std::strcmp(enc->codec->name, "libsvtav1") == 0 ? 64 : 0;
}

// Scales a picture with a side under the encoder's shortest up, by one factor
// for both sides so that it keeps its shape (and its sample aspect stays
// true), to whole steps of its pixel format. A picture with bars added is
// refused instead (the bars would be scaled as well), and so is one whose
// other side would grow too long. Returns the log line that says so, or "".
std::string ScaleUpToShortestSide(AVCodecContext* enc, int stepX, int stepY, const TOutputStreamEntry& ost) {
  const int shortest = ShortestEncoderSide(enc);
  if (enc->width >= shortest && enc->height >= shortest) return {};
  const double factor =
      std::max(static_cast<double>(shortest) / enc->width, static_cast<double>(shortest) / enc->height);
  const auto upTo = [](double length, int step) { return static_cast<int>(std::ceil(length / step - 1e-9)) * step; };
  const int width = upTo(enc->width * factor, stepX), height = upTo(enc->height * factor, stepY);
  // A sliver (2000x1) would grow past what any encoder takes.
  constexpr int LongestScaledSide = 16384;
  if (ost.Pad.Any() || width > LongestScaledSide || height > LongestScaledSide)
    throw FFMpegException(FormatText("The picture of %dx%d is too small for the %s encoder (at least %dx%d)",
                                     enc->width, enc->height, enc->codec->name, shortest, shortest));
  const std::string note =
      FormatText("The picture of %dx%d is scaled up to %dx%d: the %s encoder codes no side under %d pixels", enc->width,
                 enc->height, width, height, enc->codec->name, shortest);
  enc->width = width;
  enc->height = height;
  return note;
}

// The picture size the encoder and its pixel format can take: sizes of
// sub-sampled formats lose their last odd row or column (from the source's
// picture by cropping it, when the picture is not scaled); pictures under
// the encoder's shortest side are scaled up (ScaleUpToShortestSide, whose
// log line it returns). A picture below the smallest the encoder can code
// raises an error that says so.
std::string FitPictureSize(AVCodecContext* enc, int sourceWidth, int sourceHeight, TOutputStreamEntry& ost) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(enc->pix_fmt);
  if (!desc || enc->width <= 0 || enc->height <= 0) return {};
  const int stepX = 1 << desc->log2_chroma_w, stepY = 1 << desc->log2_chroma_h;
  std::string note = ScaleUpToShortestSide(enc, stepX, stepY, ost);
  const int width = enc->width - enc->width % stepX, height = enc->height - enc->height % stepY;
  if (width < std::max(2, stepX) || height < std::max(2, stepY))
    throw FFMpegException(FormatText("The picture of %dx%d is too small for the %s encoder (at least %dx%d)",
                                     enc->width, enc->height, enc->codec ? enc->codec->name : "video",
                                     std::max(2, stepX), std::max(2, stepY)));
  const bool kept = sourceWidth == enc->width - ost.Pad.Width() && sourceHeight == enc->height - ost.Pad.Height();
  if (kept) {
    ost.Crop.Right += enc->width - width;
    ost.Crop.Bottom += enc->height - height;
    ost.VideoCrop = ost.Crop.Any();
  }
  enc->width = width;
  enc->height = height;
  return note;
}

}  // namespace

// Crop and pad as the options give them, the temporary picture and, when the
// decoder's picture differs from the encoder's, the scaler. The decoder's
// picture is taken as shown: turned upright when its stream says so (the
// video filters turn it), and fitted inside a frame of the other
// orientation with bars.
void TCodecSetup::PrepareVideo(TOutputStreamEntry& ost, const TInputStreamEntry& ist) const {
  AVCodecContext* codec = ost.Encoder;
  const AVCodecContext* icodec = ist.Decoder;
  const TUprightSize upright = UprightSize(ist.Stream, icodec);
  // The picture the output is made from: upright, less the asked-for crop.
  const int sourceWidth = upright.Width - s_.Video.Crop.Width(), sourceHeight = upright.Height - s_.Video.Crop.Height();
  ost.VideoCrop = s_.Video.Crop.Any();
  ost.Crop = s_.Video.Crop;
  ost.Pad = s_.Video.Pad;
  if (StreamDisplayTurn(ist.Stream).SwapsAxes())
    FitTurnedPicture(ost.Encoder, ost.Pad, sourceWidth, sourceHeight, upright.SampleAspect);
  FitFrameRate(codec);
  if (const std::string note = FitPictureSize(codec, sourceWidth, sourceHeight, ost); !note.empty())
    task_.Log(elError, note);
  ost.VideoPad = ost.Pad.Any();
  ost.VideoResample = codec->width != upright.Width - ost.Crop.Width() + ost.Pad.Width() ||
                      codec->height != upright.Height - ost.Crop.Height() + ost.Pad.Height() ||
                      codec->pix_fmt != icodec->pix_fmt;
  if (ost.VideoResample || ost.VideoPad) {
    ost.TempPicture = MakeFrame();
    ost.TempPicture->format = codec->pix_fmt;
    ost.TempPicture->width = codec->width;
    ost.TempPicture->height = codec->height;
    if (ff::av_frame_get_buffer(ost.TempPicture.get(), 0) < 0)
      throw FFMpegException(ost.VideoResample ? "Cannot allocate temp picture, check pix fmt" : "avpicture_alloc fail");
  }
  if (!ost.VideoResample) return;
  ost.ScaledSourceHeight = upright.Height - ost.Crop.Height();
  // Made from the first picture's real format (some decoders only know it
  // after decoding); checked here when already known.
  if (icodec->pix_fmt != AV_PIX_FMT_NONE) {
    ost.Scaler.reset(ff::sws_getContext(upright.Width - ost.Crop.Width(), ost.ScaledSourceHeight, icodec->pix_fmt,
                                        codec->width - ost.Pad.Width(), codec->height - ost.Pad.Height(),
                                        codec->pix_fmt, s_.Video.SwsFlags, nullptr, nullptr, nullptr));
    if (!ost.Scaler) throw FFMpegException("Cannot get resampling context");
  }
}

// An HDR source into an output that cannot show it is tone-mapped by the
// video filters (when the libraries have the filters); the encoder is
// tagged for what reaches it, and an output that stays HDR keeps the
// source's mastering records.
void TCodecSetup::PrepareColour(TOutputStreamEntry& ost, TInputStreamEntry& ist) const {
  ist.ToneMap = IsHdrTransfer(ist.Decoder->color_trc) && !KeepsHdr(ost.Encoder);
  if (ist.ToneMap && !ToneMapFiltersPresent()) {
    task_.Log(elInfo,
              "The source is HDR, but the libraries lack the zscale and tonemap filters: its colours are "
              "converted without tone mapping and may look pale.");
    ist.ToneMap = false;
  }
  SetEncoderColour(ost.Encoder, ist.Decoder, ist.ToneMap);
  if (!ist.ToneMap && IsHdrTransfer(ist.Decoder->color_trc)) CopyHdrSideData(ist.Stream, ost.Stream);
}

// The first pass writes the statistics to "<passlogfile>-<stream>.log"; the
// second reads them into the encoder's stats_in, which the encoder context
// owns from then on (freed when it is closed or freed).
void TCodecSetup::OpenPassLog(TOutputStreamEntry& ost, int index) const {
  AVCodecContext* codec = ost.Encoder;
  std::string name =
      FormatText("%s-%d.log", s_.Output.PassLogFile.empty() ? "ffmpeg2pass" : s_.Output.PassLogFile.c_str(), index);
  if (name.size() >= 1024) name.resize(1023);
  if (codec->flags & AV_CODEC_FLAG_PASS1) {
    ost.LogFile.reset(ff::my_fopen(name.c_str(), "w"));
    if (!ost.LogFile) throw FFMpegException("creat file fail: " + name);
    return;
  }
  const FilePtr file(ff::my_fopen(name.c_str(), "r"));
  if (!file) throw FFMpegException("creat open fail: " + name);
  ff::my_fseek(file.get(), 0, SEEK_END);
  const long size = ff::my_ftell(file.get());
  ff::my_fseek(file.get(), 0, SEEK_SET);
  ff::av_freep(&codec->stats_in);
  codec->stats_in = static_cast<char*>(ff::av_malloc(static_cast<size_t>(size < 0 ? 0 : size) + 1));
  if (!codec->stats_in) throw FFMpegException("Could not allocate log buffer");
  const size_t got = size > 0 ? ff::my_fread(codec->stats_in, 1, static_cast<size_t>(size), file.get()) : 0;
  codec->stats_in[got] = 0;
}

namespace {

// The styles of text subtitles without styles of their own: one plain style,
// as the text subtitle decoders assume.
constexpr char kPlainSubtitleStyles[] =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\nScaledBorderAndShadow: yes\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\r\n\r\n"
    "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

bool IsTextSubtitle(AVCodecID id) {
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(id);
  return descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
}

// The styles of the source's subtitles for their encoder (text encoders
// refuse to open without). Decoders open after the encoders, so the
// decoder has not made its header yet: an ASS source's is the stream's
// header (its extradata), other text sources get the plain style.
void CopySubtitleHeader(AVCodecContext* enc, const AVCodecContext* dec) {
  const uint8_t* header = dec->subtitle_header;
  int size = dec->subtitle_header_size;
  if (!header && (dec->codec_id == AV_CODEC_ID_ASS || dec->codec_id == AV_CODEC_ID_SSA) && dec->extradata_size > 0) {
    header = dec->extradata;
    size = dec->extradata_size;
  }
  if (!header && IsTextSubtitle(dec->codec_id) && IsTextSubtitle(enc->codec_id)) {
    header = reinterpret_cast<const uint8_t*>(kPlainSubtitleStyles);
    size = static_cast<int>(sizeof kPlainSubtitleStyles - 1);
  }
  if (header && !enc->subtitle_header) {
    enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(size + 1));
    if (enc->subtitle_header) {
      std::memcpy(enc->subtitle_header, header, size);
      enc->subtitle_header_size = size;
    }
  }
  enc->time_base = AVRational{1, 1000};
}

// The dictionary of avcodec_open2 or avformat_write_header for Options;
// null when there are none.
DictionaryPtr PrivateOptionDictionary(const TPrivateOptions& options) {
  AVDictionary* dictionary = nullptr;
  for (const auto& [name, value] : options) ff::av_dict_set(&dictionary, name.c_str(), value.c_str(), 0);
  return DictionaryPtr(dictionary);
}

// "crf=23, preset=fast": the entries a codec or muxer left in its dictionary.
std::string DictionaryText(const AVDictionary* dictionary) {
  std::string text;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff::av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (!text.empty()) text += ", ";
    text.append(entry->key).append("=").append(entry->value);
  }
  return text;
}

}  // namespace

void TCodecSetup::OpenEncoders(TTranscodeTables& t) {
  for (TOutputStreamEntry& ost : t.OutputStreams) {
    if (!ost.EncodingNeeded) continue;
    AVCodecContext* enc = ost.Encoder;
    const AVCodec* codec = enc->codec ? enc->codec : ff::avcodec_find_encoder(enc->codec_id);
    if (!codec || !ff::av_codec_is_encoder(codec))
      throw FFMpegException(FormatText("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.StreamIndex));
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
      const int asked = enc->sample_rate;
      PickAudioEncoderFormat(enc, codec);
      // A rate the encoder cannot write becomes its nearest one; the row's
      // log says so, since the user chose (or kept) the other.
      if (asked > 0 && enc->sample_rate != asked)
        task_.Log(elInfo, FormatText("Output stream #%d.%d: the %s encoder cannot write %d Hz; it writes %d Hz instead",
                                     ost.FileIndex, ost.StreamIndex, codec->name, asked, enc->sample_rate));
    }
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) CopySubtitleHeader(enc, t.InputStreams[ost.SourceIndex].Decoder);
    ApplyCodecThreads(enc, codec, s_.CodecThreads);
    const int type = enc->codec_type;
    DictionaryPtr options = type >= 0 && type < MEDIA_TYPE_COUNT ?
                                PrivateOptionDictionary(s_.Output.Files[ost.FileIndex].PrivateOptions.Encoders[type]) :
                                nullptr;
    AVDictionary* optionsRaw = options.release();
    // An output that keeps the source's HDR got its mastering records as
    // stream side data (PrepareColour); these encoders need them as
    // parameters to write them into the bitstream as well.
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) AddHdrEncoderParams(codec, enc, ost.Stream, &optionsRaw);
    int rc = 0;
    const TEncoderGiven given = EncoderGiven(enc);
    const bool opened = codecs_.Open(enc, codec, TCodecRole::crEncoder, &rc, &optionsRaw);
    options.reset(optionsRaw);
    if (opened && options)
      task_.Log(elInfo, FormatText("Output stream #%d.%d: the %s encoder did not use the options %s", ost.FileIndex,
                                   ost.StreamIndex, codec->name, DictionaryText(options.get()).c_str()));
    if (!opened)
      throw FFMpegException(FormatText(
          "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as bit_rate, "
          "rate, width or height (%s)",
          ost.FileIndex, ost.StreamIndex, EncoderOpenReason(given, rc).c_str()));
    ost.EncoderOpen = true;
    counters_.ExtraSize += enc->extradata_size;
    ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      ost.Stream->avg_frame_rate = enc->framerate;
      ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
  }
}

void TCodecSetup::OpenDecoders(TTranscodeTables& t) {
  for (TInputStreamEntry& ist : t.InputStreams) {
    if (!ist.DecodingNeeded) continue;
    const AVCodec* codec = ist.Decoder->codec ? ist.Decoder->codec : ff::avcodec_find_decoder(ist.Decoder->codec_id);
    if (!codec)
      throw FFMpegException(FormatText("Unsupported codec (id=%d) for input stream #%d.%d",
                                       static_cast<int>(ist.Decoder->codec_id), ist.FileIndex, ist.StreamIndex));
    ApplyCodecThreads(ist.Decoder, codec, s_.CodecThreads);
    if (!codecs_.Open(ist.Decoder, codec, TCodecRole::crDecoder))
      throw FFMpegException(
          FormatText("Error while opening codec for input stream #%d.%d", ist.FileIndex, ist.StreamIndex));
  }
  for (TInputStreamEntry& ist : t.InputStreams) {
    ist.Pts = 0;
    ist.NextPts = NO_TIMESTAMP;
    ist.IsStart = true;
  }
}

namespace {

// Keys that describe the source's own container, not the recording: its
// brand, the program that wrote it. Carried over they would mislabel the
// output.
bool IsContainerKey(const char* key) {
  for (const char* own : {"major_brand", "minor_version", "compatible_brands", "encoder", "handler_name"})
    if (strcasecmp(key, own) == 0) return true;
  return false;
}

// The device tags phones write under their own names, and the plain names
// under which most muxers store them (QuickTime writes make, model and
// location as its own user data; Matroska keeps every key as it is).
constexpr struct {
  const char* Device;
  const char* Plain;
} kDeviceKeys[] = {
    {"com.apple.quicktime.make", "make"},
    {"com.apple.quicktime.model", "model"},
    {"com.apple.quicktime.location.ISO6709", "location"},
    {"com.apple.quicktime.software", "software"},
};

// Source's global metadata into Output's, keeping every key Output already
// has (the texts the options set win over the source's; keys match in any
// case). The phone's keys are written in their own spelling, which players
// look for, whatever case the source's container gave them (Matroska's
// tags are upper case).
void KeepSourceMetadata(AVFormatContext* output, const AVFormatContext* source) {
  bool deviceKeys = false;
  for (const AVDictionaryEntry* e = nullptr; (e = ff::av_dict_get(source->metadata, "", e, AV_DICT_IGNORE_SUFFIX));) {
    if (IsContainerKey(e->key)) continue;
    const char* key = e->key;
    for (const auto& k : kDeviceKeys)
      if (strcasecmp(key, k.Device) == 0) key = k.Device;
    ff::av_dict_set(&output->metadata, key, e->value, AV_DICT_DONT_OVERWRITE);
    deviceKeys = deviceKeys || strncasecmp(key, "com.apple.quicktime.", 20) == 0;
  }
  for (const auto& k : kDeviceKeys)
    if (const AVDictionaryEntry* e = ff::av_dict_get(source->metadata, k.Device, nullptr, 0))
      ff::av_dict_set(&output->metadata, k.Plain, e->value, AV_DICT_DONT_OVERWRITE);
  // The MP4 family writes only the iTunes tags it knows unless asked to
  // store every key; a phone's own tags (make, model, place) need that.
  if (deviceKeys && output->priv_data && output->oformat->priv_class &&
      ff::av_opt_find(output->priv_data, "movflags", nullptr, 0, 0))
    ff::av_opt_set(output->priv_data, "movflags", "+use_metadata_tags", 0);
}

}  // namespace

void TCodecSetup::CopyMetadata() {
  const int outputs = static_cast<int>(m_.Outputs.size());
  const int inputs = static_cast<int>(s_.Inputs.size());
  std::vector<bool> mapped(static_cast<size_t>(outputs), false);
  for (const TMetaDataMap& m : s_.Output.MetaDataMaps) {
    if (m.OutFile < 0 || m.OutFile >= outputs)
      throw FFMpegException(
          FormatText("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile));
    if (m.InFile < 0 || m.InFile >= inputs)
      throw FFMpegException(
          FormatText("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile));
    ff::av_dict_copy(&m_.Outputs[m.OutFile].File->metadata, m_.Inputs[m.InFile].File->metadata, 0);
    mapped[static_cast<size_t>(m.OutFile)] = true;
  }
  if (!s_.Output.CopyMetadata || inputs == 0) return;
  for (int f = 0; f < outputs; ++f)
    if (!mapped[static_cast<size_t>(f)]) KeepSourceMetadata(m_.Outputs[f].File, m_.Inputs[0].File);
}

// The headers, and the session description when every output is RTP.
void TCodecSetup::WriteHeaders() {
  const int outputs = static_cast<int>(m_.Outputs.size());
  bool wantSdp = outputs > 0;
  std::vector<AVFormatContext*> all;
  for (int f = 0; f < outputs; ++f) {
    AVFormatContext* oc = m_.Outputs[f].File;
    DictionaryPtr options = PrivateOptionDictionary(s_.Output.Files[f].PrivateOptions.Muxer);
    AVDictionary* optionsRaw = options.release();
    const int rc = ff::avformat_write_header(oc, &optionsRaw);
    options.reset(optionsRaw);
    if (rc < 0)
      throw FFMpegException(FormatText("Could not write header for output file #%d (incorrect codec parameters ?) (%s)",
                                       f, AvErrorText(rc).c_str()));
    if (options)
      task_.Log(elInfo, FormatText("Output file #%d: the %s muxer did not use the options %s", f, oc->oformat->name,
                                   DictionaryText(options.get()).c_str()));
    headerWritten_[f] = true;
    wantSdp = wantSdp && std::strcmp(oc->oformat->name, "rtp") == 0;
    all.push_back(oc);
  }
  if (!wantSdp || !task_.OnLog) return;
  char sdp[2048] = {};
  ff::av_sdp_create(all.data(), outputs, sdp, sizeof sdp);
  const std::string text(sdp);
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  task_.Log(elInfo, "SDP: " + (first == std::string::npos ? std::string() : text.substr(first, last - first + 1)));
}

namespace {

// A failed write names the call with the open-error texts; those have no
// entry for the usual write failures (a full disk, say), so the library's
// own description follows in brackets.
std::string WriteErrorText(const char* call, int code) {
  return OpenErrorText(call, code) + " (" + AvErrorText(code) + ")";
}

}  // namespace

void TCodecSetup::WriteTrailers() {
  for (int f = 0; f < static_cast<int>(m_.Outputs.size()); ++f) {
    if (!headerWritten_[f]) continue;
    const int rc = ff::av_write_trailer(m_.Outputs[f].File);
    headerWritten_[f] = false;
    if (rc < 0) throw FFMpegException(WriteErrorText("av_write_trailer()", rc));
  }
}

void TCodecSetup::CloseCodecs(TTranscodeTables& t) {
  for (TOutputStreamEntry& ost : t.OutputStreams)
    if (ost.EncoderOpen) {
      codecs_.Close(ost.Encoder, TCodecRole::crEncoder);
      ost.EncoderOpen = false;
    }
  for (TInputStreamEntry& ist : t.InputStreams)
    if (ist.DecodingNeeded) codecs_.Close(ist.Decoder, TCodecRole::crDecoder);
}

}  // namespace vx
