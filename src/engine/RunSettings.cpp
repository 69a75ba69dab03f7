// The run's snapshot of the option state, taken once when a run starts, and
// the files and codecs the option state lends the run.
#include "engine/FFmpeg.h"

namespace vx {

// Copies every value a run reads out of options_ into a fresh TRunSettings, so later option
// changes cannot reach a running transcode. Per-file vectors are filled in file order, so index f
// here is file f in the option state.
TRunSettings TCustomFFmpeg::TakeRunSettings() const {
  const TOptionState& o = options_;
  TRunSettings s;
  for (int f = 0; f < o.Input.InputFileCount; ++f) {
    TRunInput input;
    // One RateEmu entry per input stream codec, in the codec list's order, so a stream's index
    // into RateEmu matches its index into the input's codecs.
    for (const TInputStreamCodec& codec : o.Input.InputCodecs[f]) input.RateEmu.push_back(codec.RateEmu);
    input.TsOffset = o.Input.InputTsOffset[f];
    input.TsScale = o.Input.InputTsScale[f];
    // Reads the duration from the open format context, so every input file up to InputFileCount
    // must already be open when the run starts.
    input.Duration = o.Input.InputFiles[f]->duration;
    s.Inputs.push_back(std::move(input));
  }

  for (int f = 0; f < o.Output.OutputFileCount; ++f) {
    TRunOutput output;
    for (const TOutputStreamCodec& codec : o.Output.OutputCodecs[f]) {
      output.StreamCopy.push_back(codec.StreamCopy);
      output.Sources.push_back(codec.Source);
    }
    output.PrivateOptions = o.Output.OutputPrivateOptions[f];
    s.Output.Files.push_back(std::move(output));
  }
  // Only the first StreamMapCount entries are real maps; the option arrays can hold more slots
  // than that, and those are left out.
  s.Output.StreamMaps.assign(o.Output.StreamMaps.begin(), o.Output.StreamMaps.begin() + o.Output.StreamMapCount);
  s.Output.MetaDataMaps.assign(o.Output.MetaDataMaps.begin(),
                               o.Output.MetaDataMaps.begin() + o.Output.MetaDataMapCount);
  s.Output.CopyMetadata = o.Output.CopyMetadata != 0;
  s.Output.ProgramId = o.Input.ProgramId;
  s.Output.PassLogFile = o.Video.PassLogFile;

  s.Video.Crop = {o.Video.CropTop, o.Video.CropBottom, o.Video.CropLeft, o.Video.CropRight};
  s.Video.Pad = {o.Video.PadTop, o.Video.PadBottom, o.Video.PadLeft, o.Video.PadRight};
  s.Video.PadColor = o.Video.PadColor;
  // The option's own flag value is the default; when a scaler option context exists, its
  // "sws_flags" value is read into flags instead.
  int64_t flags = o.Video.SwsFlags;
  if (o.Holders.ScalerOptionContext) ff::av_opt_get_int(o.Holders.ScalerOptionContext.get(), "sws_flags", 0, &flags);
  s.Video.SwsFlags = static_cast<int>(flags);
  s.Video.VideoSyncMethod = o.Video.VideoSyncMethod;
  s.Video.TopFieldFirst = o.Video.TopFieldFirst;
  const AVCodecContext* video = o.Holders.CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  // True only when a video codec holder exists and has interlaced DCT, interlaced ME, or both set;
  // with no holder the encoding counts as progressive.
  s.Video.InterlacedEncoding = video && (video->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME));
  s.Video.SameQuality = o.Video.SameQuality != 0;
  s.Video.MeThreshold = o.Video.MeThreshold;
  s.Video.Deinterlace = o.Video.Deinterlace != 0;
  s.Video.AutoDeinterlace = o.Video.AutoDeinterlace != 0;

  s.Audio.AudioVolume = o.Audio.AudioVolume;
  s.Audio.AudioFilter = o.Audio.AudioFilter;
  s.Audio.AudioSyncMethod = o.Audio.AudioSyncMethod;
  s.Audio.AudioDriftThreshold = o.Audio.AudioDriftThreshold;

  s.Hooks.UsingVHook = o.Hooks.UsingVHook;
  // Copies the shared pointer, not the list, so the snapshot and the option state point at the
  // same unchanged ranges.
  s.Hooks.HookRanges = o.Hooks.HookRanges;

  s.Limits.MaxFrames = o.Limits.MaxFrames;
  s.Limits.RecordingTime = o.Limits.RecordingTime;
  s.Limits.StartTime = o.Input.StartTime;
  s.Limits.LimitFileSize = o.Limits.LimitFileSize;
  s.Limits.InputSync = o.Limits.InputSync;
  s.Limits.Shortest = o.Limits.Shortest != 0;
  s.Limits.CopyTs = o.Limits.CopyTs;
  s.Limits.DtsDeltaThreshold = o.Limits.DtsDeltaThreshold;

  s.Report.VStatsFileName = o.Video.VStatsFileName;
  s.Report.QpHistogram = o.Video.QpHistogram != 0;
  s.Report.TotalDuration = o.Limits.TotalDuration;
  s.Report.HexDump = o.Limits.HexDump;
  s.Report.PacketDump = o.Limits.PacketDump != 0;

  s.Verbosity = o.Limits.Verbosity;
  s.CodecThreads = CodecThreadCount;
  return s;
}

// Lends raw pointers only: the option state keeps owning each file and codec context, and the run
// must not free them.
TRunMedia TCustomFFmpeg::LendRunMedia() {
  TRunMedia media;
  for (int f = 0; f < options_.Input.InputFileCount; ++f) {
    TRunMedia::TInput input;
    input.File = options_.Input.InputFiles[f].get();
    // Decoder pointers follow the codec list's order, the same per-stream order as
    // TRunInput::RateEmu.
    for (const TInputStreamCodec& codec : options_.Input.InputCodecs[f]) input.Decoders.push_back(codec.Decoder.get());
    media.Inputs.push_back(std::move(input));
  }
  for (int f = 0; f < options_.Output.OutputFileCount; ++f) {
    TRunMedia::TOutput output;
    output.File = options_.Output.OutputFiles[f].get();
    for (const TOutputStreamCodec& codec : options_.Output.OutputCodecs[f])
      output.Encoders.push_back(codec.Encoder.get());
    media.Outputs.push_back(std::move(output));
  }
  return media;
}

}  // namespace vx
