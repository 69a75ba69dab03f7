// One transcode: set-up as a sequence of named steps, the packet loop, and
// the end sequence that drains the codecs and writes the trailers.
#include "binding/CodecLibraries.h"
#include "engine/FFmpeg.h"
#include "engine/RunStages.h"

namespace vx {

TTranscodeRun::TTranscodeRun(TRunSettings settings, TRunMedia media, const TEngineRun& task,
                             std::function<void()> waitWhilePaused, TOpenCodecs& codecs, TRunCounters& counters,
                             const TFrameHookChain& chain)
    : s_(std::move(settings)),
      media_(std::move(media)),
      task_(task),
      counters_(counters),
      mapping_(s_, media_),
      setup_(s_, media_, task, codecs, counters),
      writer_(s_, media_, counters),
      report_(s_, media_, task, counters),
      hooks_(s_, task, chain),
      audio_(s_, media_, task, writer_),
      video_(s_, task, counters, writer_),
      loop_(s_, media_, task, std::move(waitWhilePaused), tables_, counters,
            TPacketLoop::TStages{writer_, hooks_, audio_, video_, report_}) {}

void TTranscodeRun::Setup() {
  counters_.StreamTallies.clear();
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
  // The muxer counts the packets it took (AVStream::nb_frames), so a stream
  // that some container left out for want of packets is still told apart.
  for (const TOutputStreamEntry& ost : tables_.OutputStreams) {
    const TInputStreamEntry& source = tables_.InputStreams[ost.SourceIndex];
    const auto read = static_cast<std::size_t>(ost.SourceIndex) < loop_.PacketsRead().size() ?
                          loop_.PacketsRead()[static_cast<std::size_t>(ost.SourceIndex)] :
                          0;
    counters_.StreamTallies.push_back(
        {ost.FileIndex, ost.StreamIndex, source.FileIndex, source.StreamIndex, read, ost.Stream->nb_frames});
  }
  report_.Report(tables_, TReport::TKind::rkFinal);
  setup_.CloseCodecs(tables_);
}

void TCustomFFmpeg::Transcode() {
  TTranscodeRun run(
      TakeRunSettings(), LendRunMedia(), *this, [this] { WaitWhilePaused(); }, OpenCodecs, *this, HookChain);
  run.Setup();
  run.Loop();
  run.End();
  SetFinished(!StopRequested());
}

void TCustomFFmpeg::CloseOpenCodecs() { OpenCodecs.CloseAll(); }

}  // namespace vx
