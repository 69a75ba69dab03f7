// One transcode: set-up as a sequence of named steps, the packet loop, and
// the end sequence that drains the codecs and writes the trailers.
#include <mutex>
#include <system_error>
#include <thread>

#include "binding/CodecLibraries.h"
#include "engine/FFmpeg.h"
#include "engine/RunStages.h"
#include "engine/StagePipeline.h"

namespace vx {
namespace {

// The task's owner callbacks as the stages see them. The log and progress
// callbacks of one task never run at the same time, whichever stage thread
// calls them (owners collect lines without locks of their own).
class TTaskStageEvents final : public TStageEvents {
 public:
  explicit TTaskStageEvents(const TEngineRun& task) : task_(task) {}
  void Log(int level, const std::string& text) const override {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    task_.Log(level, text);
  }
  bool LogWanted() const override { return static_cast<bool>(task_.OnLog); }
  bool StopRequested() const override { return task_.StopRequested(); }
  int64_t ProgressPeriod() const override { return task_.ProgressPeriod; }
  bool ProgressWanted() const override { return static_cast<bool>(task_.OnProgress); }
  void Progress(const TProgressFigures& f) const override {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    if (task_.OnProgress)
      task_.OnProgress(f.FrameNumber, f.Fps, f.CurrentDurationMs, f.Quality, f.BitRateKbps, f.CurrentSize,
                       f.TotalDurationMs);
  }
  bool HasBeforeHook() const override { return static_cast<bool>(task_.OnBeforeHook); }
  void BeforeHook(THookAction& action, int64_t pts) const override { task_.OnBeforeHook(action, pts); }
  bool HasCustomHook() const override { return static_cast<bool>(task_.OnCustomHook); }
  void CustomHook(THookBitmap& bitmap, int frameNumber, int64_t pts, bool& update, bool& stop) const override {
    task_.OnCustomHook(bitmap, frameNumber, pts, update, stop);
  }

 private:
  const TEngineRun& task_;
  mutable std::recursive_mutex lock_;
};

}  // namespace

TTranscodeRun::TTranscodeRun(TRunSettings settings, TRunMedia media, const TStageEvents& events,
                             std::function<void()> waitWhilePaused, TOpenCodecs& codecs, const TFrameHookChain& chain)
    : s_(std::move(settings)),
      media_(std::move(media)),
      events_(events),
      mapping_(s_, media_),
      setup_(s_, media_, events, codecs, tally_),
      writer_(s_, media_, tally_),
      report_(s_, media_, events, tally_),
      audio_(s_, media_, events, writer_),
      subtitles_(events, writer_),
      video_(s_, events, tally_),
      hooks_(s_, events, chain),
      pictures_(s_, events, tables_),
      mux_(s_, media_, events, tables_, tally_),
      loop_(s_, media_, events, std::move(waitWhilePaused), tables_, tally_,
            TPacketLoop::TStages{writer_, hooks_, audio_, video_, subtitles_, report_}) {}

// The stage threads end (and drop what they still hold) before the stages
// and tables they use go.
TTranscodeRun::~TTranscodeRun() { pipeline_.reset(); }

// Stages side by side pay off where pictures are encoded and there is more
// than one core to run them; a run asked to keep to one codec thread keeps
// to one thread altogether.
bool TTranscodeRun::SideBySide() const {
  if (s_.CodecThreads == 1 || (s_.CodecThreads <= 0 && std::thread::hardware_concurrency() < 2)) return false;
  for (const TOutputStreamEntry& ost : tables_.OutputStreams)
    if (ost.EncodingNeeded && ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO) return true;
  return false;
}

void TTranscodeRun::Setup() {
  tally_.StreamTallies.clear();
  mapping_.Build(tables_);
  setup_.PrepareStreams(tables_);
  mapping_.Describe(tables_, events_);
  setup_.OpenEncoders(tables_);
  setup_.OpenDecoders(tables_);
  setup_.CopyMetadata();
  setup_.WriteHeaders();
  if (SideBySide()) {
    try {
      pipeline_ = std::make_unique<TStagePipeline>(pictures_, mux_);
    } catch (const std::system_error&) {
      // No threads to be had (a system at its limit): the run keeps to its own.
      events_.Log(elInfo, "The stages of the conversion run one after the other: no more threads can be started.");
    }
  }
  if (pipeline_) {
    writer_.ForwardTo([this](int output, AVPacketPtr packet) {
      TStageItem item;
      item.Kind = TStageItem::TKind::ikPacket;
      item.Output = output;
      item.Packet = std::move(packet);
      pipeline_->Put(std::move(item));
    });
    loop_.HandTo([this](TStageItem&& item) { pipeline_->Put(std::move(item)); });
    loop_.CheckWith([this] { pipeline_->Check(); });
  } else {
    const TStageSink mux = [this](TStageItem&& item) { mux_.Handle(std::move(item)); };
    loop_.HandTo([this, mux](TStageItem&& item) { pictures_.Handle(std::move(item), mux); });
  }
  tables_.StartTimeUs = ff::av_gettime();
  report_.Started(tables_.StartTimeUs);
}

void TTranscodeRun::Loop() { loop_.Run(); }

void TTranscodeRun::End() {
  loop_.Drain();
  if (pipeline_) {
    pipeline_->Finish();
    pipeline_.reset();
  }
  setup_.WriteTrailers();
  // The muxer counts the packets it took (AVStream::nb_frames), so a stream
  // that some container left out for want of packets is still told apart.
  // Read here, once the muxing stage's thread has ended.
  for (const TOutputStreamEntry& ost : tables_.OutputStreams) {
    const TInputStreamEntry& source = tables_.InputStreams[ost.SourceIndex];
    const auto read = static_cast<std::size_t>(ost.SourceIndex) < loop_.PacketsRead().size() ?
                          loop_.PacketsRead()[static_cast<std::size_t>(ost.SourceIndex)] :
                          0;
    tally_.StreamTallies.push_back(
        {ost.FileIndex, ost.StreamIndex, source.FileIndex, source.StreamIndex, read, ost.Stream->nb_frames});
  }
  report_.Report(tables_, TReport::TKind::rkFinal);
  setup_.CloseCodecs(tables_);
}

void TCustomFFmpeg::Transcode() {
  const TTaskStageEvents events(*this);
  TTranscodeRun run(
      TakeRunSettings(), LendRunMedia(), events, [this] { WaitWhilePaused(); }, OpenCodecs, HookChain);
  // The run's counters stay readable on the task after it, also after a
  // failure.
  TRunCounters& counters = *this;
  try {
    run.Setup();
    run.Loop();
    run.End();
  } catch (...) {
    counters = run.Counters();
    throw;
  }
  counters = run.Counters();
  SetFinished(!StopRequested());
}

void TCustomFFmpeg::CloseOpenCodecs() { OpenCodecs.CloseAll(); }

}  // namespace vx
