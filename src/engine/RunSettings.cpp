// The run's snapshot of the option state, taken once when a run starts.
#include "engine/FFmpeg.h"

namespace vx {

TRunSettings TCustomFFmpeg::TakeRunSettings() const {
  TRunSettings s;
  for (int f = 0; f < options_.Input.InputFileCount; ++f) {
    TRunInput input;
    input.File = options_.Input.InputFiles[f].get();
    for (const TInputStreamCodec& codec : options_.Input.InputCodecs[f]) {
      input.Decoders.push_back(codec.Decoder.get());
      input.RateEmu.push_back(codec.RateEmu);
    }
    input.TsOffset = options_.Input.InputTsOffset[f];
    input.TsScale = options_.Input.InputTsScale[f];
    s.Inputs.push_back(std::move(input));
  }
  for (int f = 0; f < options_.Output.OutputFileCount; ++f) {
    TRunOutput output;
    output.File = options_.Output.OutputFiles[f].get();
    for (const TOutputStreamCodec& codec : options_.Output.OutputCodecs[f]) {
      output.Encoders.push_back(codec.Encoder.get());
      output.StreamCopy.push_back(codec.StreamCopy);
      output.Sources.push_back(codec.Source);
    }
    output.PrivateOptions = options_.Output.OutputPrivateOptions[f];
    s.Outputs.push_back(std::move(output));
  }
  s.StreamMaps.assign(options_.Output.StreamMaps.begin(), options_.Output.StreamMaps.begin() + options_.Output.StreamMapCount);
  s.MetaDataMaps.assign(options_.Output.MetaDataMaps.begin(), options_.Output.MetaDataMaps.begin() + options_.Output.MetaDataMapCount);
  s.CopyMetadata = options_.Output.CopyMetadata != 0;
  s.ProgramId = options_.Input.ProgramId;
  s.CodecThreads = CodecThreadCount;

  s.MaxFrames = options_.Limits.MaxFrames;
  s.RecordingTime = options_.Limits.RecordingTime;
  s.StartTime = options_.Input.StartTime;
  s.LimitFileSize = options_.Limits.LimitFileSize;
  s.InputSync = options_.Limits.InputSync;
  s.Shortest = options_.Limits.Shortest != 0;
  s.CopyTs = options_.Limits.CopyTs;
  s.DtsDeltaThreshold = options_.Limits.DtsDeltaThreshold;
  s.HexDump = options_.Limits.HexDump;
  s.PacketDump = options_.Limits.PacketDump != 0;

  s.Crop = {options_.Video.CropTop, options_.Video.CropBottom, options_.Video.CropLeft, options_.Video.CropRight};
  s.Pad = {options_.Video.PadTop, options_.Video.PadBottom, options_.Video.PadLeft, options_.Video.PadRight};
  s.PadColor = options_.Video.PadColor;
  int64_t flags = options_.Video.SwsFlags;
  if (options_.Holders.ScalerOptionContext) ff::av_opt_get_int(options_.Holders.ScalerOptionContext.get(), "sws_flags", 0, &flags);
  s.SwsFlags = static_cast<int>(flags);
  s.VideoSyncMethod = options_.Video.VideoSyncMethod;
  s.TopFieldFirst = options_.Video.TopFieldFirst;
  const AVCodecContext* video = options_.Holders.CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  s.InterlacedEncoding = video && (video->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME));
  s.SameQuality = options_.Video.SameQuality != 0;
  s.MeThreshold = options_.Video.MeThreshold;
  s.Deinterlace = options_.Video.Deinterlace != 0;
  s.AutoDeinterlace = options_.Video.AutoDeinterlace != 0;

  s.AudioVolume = options_.Audio.AudioVolume;
  s.AudioSyncMethod = options_.Audio.AudioSyncMethod;
  s.AudioDriftThreshold = options_.Audio.AudioDriftThreshold;

  s.UsingVHook = options_.Hooks.UsingVHook;
  s.HookRanges = *options_.Hooks.HookRanges;

  s.PassLogFile = options_.Video.PassLogFile;
  s.VStatsFileName = options_.Video.VStatsFileName;
  s.QpHistogram = options_.Video.QpHistogram != 0;
  s.Verbosity = options_.Limits.Verbosity;
  s.TotalDuration = options_.Limits.TotalDuration;
  return s;
}

}  // namespace vx
