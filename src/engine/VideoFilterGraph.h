// A libavfilter graph for decoded pictures of one size and format: the video
// filters' deinterlacer, tone mapping and turn, and the interlace
// detection's idet.
//
// Threads: a graph belongs to the thread that built it (the task's worker).
#pragma once

#include <string>

#include "binding/FFmpegPtr.h"
#include "binding/FilterGraph.h"

namespace vx {

// One filter graph for pictures: a buffer source, the chain, a buffer sink
// that gives the pictures in the format they went in.
class TVideoFilterGraph {
 public:
  // Builds Chain ("bwdif=...,transpose=clock") for pictures like Picture,
  // whose times are in TimeBase. False (and no graph) when the libraries
  // refuse it.
  bool Build(const AVFrame* Picture, AVRational TimeBase, const std::string& Chain);
  bool Built() const { return graph_.Built(); }
  // Whether Picture has the size and format the graph was built for.
  bool Takes(const AVFrame* Picture) const;
  // Picture into the graph (the graph takes its own reference); null ends
  // the input, so that held-back pictures come out. False on failure.
  bool Send(AVFrame* Picture);
  // The next picture out into Out (unreferenced before), its time in the
  // time base the pictures went in with (filters may change the clock: the
  // deinterlacer halves it); false when none is ready.
  bool Receive(AVFrame* Out);
  void Reset();

 private:
  TFilterGraph graph_;
  AVFilterContext* source_ = nullptr;  // owned by the graph
  AVFilterContext* sink_ = nullptr;    // owned by the graph
  AVRational timeBase_{1, 1};
  int width_ = 0, height_ = 0, format_ = -1;
};

}  // namespace vx
