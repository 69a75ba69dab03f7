// Opening the task's input files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "binding/CodecLibraries.h"
#include "binding/FormatText.h"
#include "engine/FFmpeg.h"
#include "engine/VideoFilters.h"

namespace vx {
namespace {

// Extensions of the RealMedia family whose decoders may not report a pixel
// format before decoding: "." and any leading part of ".rmvb".
bool IsRealMediaName(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) return false;
  std::string ext = fileName.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::string_view(".rmvb").starts_with(ext);
}

}  // namespace

// The open parameters: only raw and capture demuxers read them.
DictionaryPtr TCustomFFmpeg::InputOpenParameters() const {
  AVDictionary* params = nullptr;
  if (options_.Video.FrameRate.num && options_.Video.FrameRate.den)
    ff::av_dict_set(&params, "framerate",
                    FormatText("%d/%d", options_.Video.FrameRate.num, options_.Video.FrameRate.den).c_str(), 0);
  if (options_.Video.FrameWidth > 0 && options_.Video.FrameHeight > 0)
    ff::av_dict_set(&params, "video_size",
                    FormatText("%dx%d", options_.Video.FrameWidth + options_.Video.PadLeft + options_.Video.PadRight,
                               options_.Video.FrameHeight + options_.Video.PadTop + options_.Video.PadBottom)
                        .c_str(),
                    0);
  if (options_.Video.FramePixFmt >= 0)
    ff::av_dict_set(&params, "pixel_format",
                    ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(options_.Video.FramePixFmt)), 0);
  ff::av_dict_set_int(&params, "sample_rate", options_.Audio.AudioSampleRate, 0);
  ff::av_dict_set_int(&params, "channels", options_.Audio.AudioChannels, 0);
  if (options_.Input.VideoChannel) ff::av_dict_set_int(&params, "channel", options_.Input.VideoChannel, 0);
  if (!options_.Input.VideoStandard.empty())
    ff::av_dict_set(&params, "standard", options_.Input.VideoStandard.c_str(), 0);
  return DictionaryPtr(params);
}

// Opens FileName into Prepared (a context that carries the options only).
// The context passes to the library for the open, which frees it itself on
// failure; null then, with the library's code in Code.
InputContextPtr TCustomFFmpeg::OpenInputContext(FormatContextPtr Prepared, const std::string& FileName,
                                                int& Code) const {
  DictionaryPtr params = InputOpenParameters();
  AVDictionary* openParams = params.release();
  AVFormatContext* context = Prepared.release();
  Code = ff::avformat_open_input(&context, FileName.c_str(), options_.Input.InputFormat, &openParams);
  ff::av_dict_free(&openParams);
  return InputContextPtr(Code < 0 ? nullptr : context);
}

// The decoder context of one input stream, with the stream's properties
// taken into the option state (the next output's defaults). Null when the
// context cannot be made.
AVCodecContextPtr TCustomFFmpeg::MakeInputDecoder(AVFormatContext* ic, AVStream* stream, const std::string& FileName,
                                                  bool& RateEmuStream) {
  const AVCodecParameters* par = stream->codecpar;
  AVCodecContextPtr dec(ff::avcodec_alloc_context3(ff::avcodec_find_decoder(par->codec_id)));
  if (!dec || ff::avcodec_parameters_to_context(dec.get(), par) < 0) return nullptr;
  dec->pkt_timebase = stream->time_base;
  if (IsCoverPicture(stream)) {
    stream->discard = AVDISCARD_ALL;
    return dec;
  }
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      TakeInputVideo(ic, stream, dec.get(), FileName);
      RateEmuStream = options_.Input.RateEmu != 0;
      break;
    case AVMEDIA_TYPE_AUDIO:
      ApplyStoredOptions(dec.get(), options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_AUDIO].get(),
                         AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
      options_.Audio.AudioChannels = dec->ch_layout.nb_channels;
      options_.Audio.AudioSampleRate = dec->sample_rate;
      RateEmuStream = options_.Input.RateEmu != 0;
      if (options_.Audio.AudioDisable) stream->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (options_.Subtitle.SubtitleDisable) stream->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN:
      break;
    default:
      throw FFMpegException("invalid codec_type");
  }
  return dec;
}

void TCustomFFmpeg::TakeInputVideo(AVFormatContext* ic, AVStream* stream, AVCodecContext* dec,
                                   const std::string& FileName) {
  ApplyStoredOptions(dec, options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get(),
                     AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  // The size and aspect of the picture as shown: a picture its stream turns
  // by a quarter is turned upright by the video filters.
  const TUprightSize upright = UprightSize(stream, dec);
  options_.Video.FrameHeight = upright.Height;
  options_.Video.FrameWidth = upright.Width;
  const AVRational sar = upright.SampleAspect;
  double aspect = sar.den ? static_cast<double>(sar.num) / sar.den : 0.0;
  aspect = upright.Height ? aspect * upright.Width / upright.Height : 0.0;
  // A stream of unknown size has no aspect either; the component refuses it
  // for video outputs and leaves it out of audio ones.
  if ((aspect == 0.0 || std::isnan(aspect)) && upright.Width > 0 && upright.Height > 0)
    SetAspectRatio(FormatText("%d:%d", upright.Width, upright.Height));
  else
    options_.Video.FrameAspectRatio = static_cast<float>(aspect);
  if (dec->pix_fmt == AV_PIX_FMT_NONE && IsRealMediaName(FileName)) dec->pix_fmt = AV_PIX_FMT_YUV420P;
  options_.Video.FramePixFmt = dec->pix_fmt;
  // The library's guess weighs the container's base rate against the
  // average: a phone's variable-rate clip gives a base rate of 600 for
  // about 17 pictures a second, and an output at 600 would hold little but
  // copies.
  options_.Video.FrameRate = ff::av_guess_frame_rate(ic, stream, nullptr);
  if (options_.Video.FrameRate.num <= 0 || options_.Video.FrameRate.den <= 0)
    options_.Video.FrameRate = stream->r_frame_rate.num ? stream->r_frame_rate : stream->avg_frame_rate;
  if (options_.Video.VideoDisable)
    stream->discard = AVDISCARD_ALL;
  else if (options_.Video.VideoDiscard)
    stream->discard = static_cast<AVDiscard>(options_.Video.VideoDiscard);
}

bool TCustomFFmpeg::OpenInputFile(const std::string& FileName) {
  // Whatever happens, the per-file options are used up by this open.
  struct ConsumeFileOptions {
    TOptionState& o;
    ~ConsumeFileOptions() {
      o.Input.InputFormat = nullptr;
      o.Output.OutputFormat = nullptr;
      o.Input.VideoChannel = 0;
      o.Input.RateEmu = 0;
      o.Video.VideoCodecName.clear();
      o.Audio.AudioCodecName.clear();
      o.Subtitle.SubtitleCodecName.clear();
    }
  } consume{options_};

  if (options_.Input.InputFileCount >= MAX_FILES) {
    options_.ErrorText = FormatText("%s: Error while opening file", FileName.c_str());
    return false;
  }
  InputContextPtr context = OpenInputWithOptions(FileName);
  if (!context || !ReadStreamInfo(context.get(), FileName)) return false;
  const int64_t timestamp = SeekToStartTime(context.get());
  std::vector<TInputStreamCodec> codecs(context->nb_streams);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    codecs[i].Decoder = MakeInputDecoder(context.get(), context->streams[i], FileName, codecs[i].RateEmu);
    if (!codecs[i].Decoder) {
      options_.ErrorText = OpenErrorText(FileName, AVERROR(ENOMEM));
      return false;
    }
  }
  KeepInputFile(std::move(context), std::move(codecs), timestamp, FileName);
  return true;
}

// Opens FileName with the forced decoders and the stored format options.
// Null with ErrorText set when a decoder name is unknown or the open fails.
InputContextPtr TCustomFFmpeg::OpenInputWithOptions(const std::string& FileName) {
  AVCodecID videoId = AV_CODEC_ID_NONE, audioId = AV_CODEC_ID_NONE, subtitleId = AV_CODEC_ID_NONE;
  if (!FindCodecId(options_.Video.VideoCodecName, AVMEDIA_TYPE_VIDEO, TCodecSide::csDecoder, videoId)) return nullptr;
  if (!FindCodecId(options_.Audio.AudioCodecName, AVMEDIA_TYPE_AUDIO, TCodecSide::csDecoder, audioId)) return nullptr;
  if (!FindCodecId(options_.Subtitle.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, TCodecSide::csDecoder, subtitleId))
    return nullptr;
  if (options_.Input.PgmyuvHack) videoId = AV_CODEC_ID_PGMYUV;

  FormatContextPtr prepared(ff::avformat_alloc_context());
  if (!prepared) {
    options_.ErrorText = OpenErrorText(FileName, AVERROR(ENOMEM));
    return nullptr;
  }
  ApplyStoredOptions(prepared.get(), options_.Holders.FormatOptionHolder.get(), AV_OPT_FLAG_DECODING_PARAM);
  prepared->video_codec_id = videoId;
  prepared->audio_codec_id = audioId;
  prepared->subtitle_codec_id = subtitleId;
  int rc = 0;
  InputContextPtr context = OpenInputContext(std::move(prepared), FileName, rc);
  if (!context) options_.ErrorText = OpenErrorText(FileName, rc);
  return context;
}

// Leaves out the programs other than the chosen one, then probes the
// streams under the codec lock. False with ErrorText set when the probe
// fails and errors are shown.
bool TCustomFFmpeg::ReadStreamInfo(AVFormatContext* Input, const std::string& FileName) {
  if (options_.Input.ProgramId != 0)
    for (unsigned i = 0; i < Input->nb_programs; ++i)
      if (Input->programs[i]->id != options_.Input.ProgramId) Input->programs[i]->discard = AVDISCARD_ALL;
  int rc = 0;
  {
    std::lock_guard<std::mutex> codecLock(CodecLock());
    rc = ff::avformat_find_stream_info(Input, nullptr);
  }
  if (rc < 0 && options_.Limits.Verbosity >= elError) {
    options_.ErrorText = FormatText("%s: could not find codec parameters", FileName.c_str());
    return false;
  }
  return true;
}

// The time the file is read from (its own start plus the asked start time,
// in microseconds); seeks there when a start time was asked for, which this
// file then uses up.
int64_t TCustomFFmpeg::SeekToStartTime(AVFormatContext* Input) {
  int64_t timestamp = options_.Input.StartTime;
  if (Input->start_time != AV_NOPTS_VALUE) timestamp += Input->start_time;
  if (options_.Input.StartTime != 0) {
    ff::av_seek_frame(Input, -1, timestamp, AVSEEK_FLAG_BACKWARD);
    options_.Input.StartTime = 0;
  }
  return timestamp;
}

// The opened file joins the task's inputs with its decoders; its duration
// raises the task's total, and its time stamps are offset so that the file
// starts at Timestamp (unless times are copied).
void TCustomFFmpeg::KeepInputFile(InputContextPtr Input, std::vector<TInputStreamCodec> Codecs, int64_t Timestamp,
                                  const std::string& FileName) {
  if (Input->duration != AV_NOPTS_VALUE && Input->duration > 0) {
    const int64_t durationMs = Input->duration / 1000;
    if (options_.Limits.TotalDuration < durationMs)
      options_.Limits.TotalDuration = static_cast<int>(std::min<int64_t>(durationMs, INT32_MAX));
  }
  options_.Input.InputTsOffset[options_.Input.InputFileCount] =
      options_.Input.InputTsOffsetOption - (options_.Limits.CopyTs ? 0 : Timestamp);
  if (options_.Limits.Verbosity >= elError)
    ff::av_dump_format(Input.get(), options_.Input.InputFileCount, FileName.c_str(), 0);
  options_.Input.InputFiles[options_.Input.InputFileCount] = std::move(Input);
  options_.Input.InputCodecs[options_.Input.InputFileCount] = std::move(Codecs);
  ++options_.Input.InputFileCount;
}

TCustomFFmpeg::TStreamKinds TCustomFFmpeg::CheckInputStreams() const {
  TStreamKinds kinds;
  for (int f = 0; f < options_.Input.InputFileCount; ++f) {
    const AVFormatContext* ic = options_.Input.InputFiles[f].get();
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      if (IsCoverPicture(ic->streams[s])) continue;
      switch (ic->streams[s]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
          kinds.Video = true;
          break;
        case AVMEDIA_TYPE_AUDIO:
          kinds.Audio = true;
          break;
        case AVMEDIA_TYPE_SUBTITLE:
          kinds.Subtitle = true;
          break;
        case AVMEDIA_TYPE_UNKNOWN:
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
          break;
        default:
          throw FFMpegException("invalid codec_type of input file");
      }
    }
  }
  return kinds;
}

}  // namespace vx
