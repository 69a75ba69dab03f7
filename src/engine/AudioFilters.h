// Audio filter graphs: a libavfilter chain between a source of frames and a
// sink, and the audio path's use of one per encoded stream (the "af" option:
// the user's chain, then the stream brought back to its encoder's rate,
// channels, sample format and frame size).
//
// Threads: a graph belongs to the thread that built it (the task's worker).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "binding/FFmpegPtr.h"
#include "binding/FilterGraph.h"

namespace vx {

class TOutputWriter;
class TStageEvents;
struct TOutputStreamEntry;
struct TRunSettings;

// Samples as a graph takes or gives them.
struct TAudioShape {
  AVSampleFormat Format = AV_SAMPLE_FMT_NONE;
  const AVChannelLayout* Layout = nullptr;
  int Rate = 0;
};

class TAudioFilterGraph {
 public:
  // Builds `chain` (libavfilter's text, e.g. "volume=2") fed with frames of
  // shape `in` whose times count samples (time base 1/in.Rate). With `out`
  // the sink gives that shape (the graph converts); with frameSize > 0 it
  // gives frames of exactly that many samples, the last one excepted. False
  // with `error` in words when the chain is not valid or cannot take the
  // samples.
  bool Build(const TAudioShape& in, const std::string& chain, const TAudioShape* out, int frameSize,
             std::string& error);
  bool Built() const { return graph_.Built(); }
  // Hands a frame in (the graph keeps its own reference); null: the end.
  bool Send(AVFrame* frame);
  // The next frame out: 0, AVERROR(EAGAIN) when the graph wants more input,
  // AVERROR_EOF after the end, another error code on failure.
  int Receive(AVFrame* out);

 private:
  TFilterGraph graph_;
  AVFilterContext* source_ = nullptr;  // owned by the graph
  AVFilterContext* sink_ = nullptr;    // owned by the graph
};

// The audio path's filters: one graph per encoded stream, made from the run's
// "af" chain for the encoder's frames on first use.
class TAudioFilters {
 public:
  TAudioFilters(const TRunSettings& Settings, const TStageEvents& Events) : s_(Settings), events_(Events) {}
  // Whether the run filters its audio at all.
  bool Active() const;
  // Frame (in the encoder's format, its time in samples) through Ost's
  // (at position Output in the output stream table)
  // graph; every frame that comes out goes to the writer, timed where its
  // first sample was in the input. Throws FFMpegException when the chain
  // cannot be set up.
  void Encode(TOutputStreamEntry& Ost, int Output, AVFrame* Frame, TOutputWriter& Writer);
  // The end of Ost's audio: what the graph still holds goes to the writer.
  void Flush(TOutputStreamEntry& Ost, int Output, TOutputWriter& Writer);

 private:
  struct TStreamGraph {
    TAudioFilterGraph Graph;
    AVFramePtr Out;
    // The times and lengths of the frames handed in and not yet given out,
    // so that the frames that come out keep the input's time line (gaps
    // included), whatever the filters hold back.
    std::deque<std::pair<int64_t, int64_t>> Spans;
  };
  TStreamGraph& For(TOutputStreamEntry& Ost);
  void Drain(TStreamGraph& Stream, TOutputStreamEntry& Ost, int Output, TOutputWriter& Writer);

  const TRunSettings& s_;
  const TStageEvents& events_;
  std::map<const TOutputStreamEntry*, TStreamGraph> streams_;
};

}  // namespace vx
