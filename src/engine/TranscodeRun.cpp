// One transcode: set-up as a sequence of named steps, the packet loop, and
// the end sequence that drains the codecs and writes the trailers.
#include "binding/CodecLibraries.h"
#include "engine/FFmpeg.h"
#include "engine/RunStages.h"

namespace vx {

TTranscodeRun::TTranscodeRun(TRunSettings settings, const TEngineRun& task, std::function<void()> waitWhilePaused,
                             TOpenCodecs& codecs, TRunCounters& counters, const TFrameHookChain& chain)
    : s_(std::move(settings)),
      task_(task),
      mapping_(s_),
      setup_(s_, task, codecs, counters),
      writer_(s_, counters),
      report_(s_, task, counters),
      hooks_(s_, task, chain),
      audio_(s_, task, writer_),
      video_(s_, task, counters, writer_),
      loop_(s_, task, std::move(waitWhilePaused), tables_, counters,
            TPacketLoop::TStages{writer_, hooks_, audio_, video_, report_}) {}

void TTranscodeRun::Setup() {
  mapping_.Build(tables_);
  setup_.PrepareStreams(tables_);
  mapping_.Describe(tables_, task_);
  setup_.OpenEncoders(tables_);
  setup_.OpenDecoders(tables_);
  setup_.CopyMetadata();
  setup_.WriteHeaders();
  tables_.StartTimeUs = ff::av_gettime();
  report_.Started(tables_.StartTimeUs);
}

void TTranscodeRun::End() {
  loop_.Drain();
  setup_.WriteTrailers();
  report_.Report(tables_, TReport::TKind::rkFinal);
  setup_.CloseCodecs(tables_);
}

void TCustomFFmpeg::Transcode() {
  TTranscodeRun run(
      TakeRunSettings(), *this, [this] { WaitWhilePaused(); }, OpenCodecs, *this, HookChain);
  run.Setup();
  run.Loop();
  run.End();
  SetFinished(!StopRequested());
}

void TCustomFFmpeg::CloseOpenCodecs() { OpenCodecs.CloseAll(); }

TRunSettings TCustomFFmpeg::TakeRunSettings() const {
  TRunSettings s;
  for (int f = 0; f < InputFileCount; ++f) {
    TRunInput input;
    input.File = InputFiles[f].get();
    for (const TInputStreamCodec& codec : InputCodecs[f]) {
      input.Decoders.push_back(codec.Decoder.get());
      input.RateEmu.push_back(codec.RateEmu);
    }
    input.TsOffset = InputTsOffset[f];
    input.TsScale = InputTsScale[f];
    s.Inputs.push_back(std::move(input));
  }
  for (int f = 0; f < OutputFileCount; ++f) {
    TRunOutput output;
    output.File = OutputFiles[f].get();
    for (const TOutputStreamCodec& codec : OutputCodecs[f]) {
      output.Encoders.push_back(codec.Encoder.get());
      output.StreamCopy.push_back(codec.StreamCopy);
      output.Sources.push_back(codec.Source);
    }
    output.PrivateOptions = OutputPrivateOptions[f];
    s.Outputs.push_back(std::move(output));
  }
  s.StreamMaps.assign(StreamMaps.begin(), StreamMaps.begin() + StreamMapCount);
  s.MetaDataMaps.assign(MetaDataMaps.begin(), MetaDataMaps.begin() + MetaDataMapCount);
  s.CopyMetadata = CopyMetadata != 0;
  s.ProgramId = ProgramId;
  s.CodecThreads = CodecThreadCount;

  s.MaxFrames = MaxFrames;
  s.RecordingTime = RecordingTime;
  s.StartTime = StartTime;
  s.LimitFileSize = LimitFileSize;
  s.InputSync = InputSync;
  s.Shortest = Shortest != 0;
  s.CopyTs = CopyTs;
  s.DtsDeltaThreshold = DtsDeltaThreshold;
  s.HexDump = HexDump;
  s.PacketDump = PacketDump != 0;

  s.Crop = {CropTop, CropBottom, CropLeft, CropRight};
  s.Pad = {PadTop, PadBottom, PadLeft, PadRight};
  s.PadColor = PadColor;
  int64_t flags = SwsFlags;
  if (ScalerOptionContext) ff::av_opt_get_int(ScalerOptionContext.get(), "sws_flags", 0, &flags);
  s.SwsFlags = static_cast<int>(flags);
  s.VideoSyncMethod = VideoSyncMethod;
  s.TopFieldFirst = TopFieldFirst;
  const AVCodecContext* video = CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  s.InterlacedEncoding = video && (video->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME));
  s.SameQuality = SameQuality != 0;
  s.MeThreshold = MeThreshold;
  s.Deinterlace = Deinterlace != 0;
  s.AutoDeinterlace = AutoDeinterlace != 0;

  s.AudioVolume = AudioVolume;
  s.AudioSyncMethod = AudioSyncMethod;
  s.AudioDriftThreshold = AudioDriftThreshold;
  s.AudioFilter = AudioFilter;

  s.UsingVHook = UsingVHook;
  s.HookRanges = HookTimeRanges;

  s.PassLogFile = PassLogFile;
  s.VStatsFileName = VStatsFileName;
  s.QpHistogram = QpHistogram != 0;
  s.Verbosity = Verbosity;
  s.TotalDuration = TotalDuration;
  return s;
}

}  // namespace vx
