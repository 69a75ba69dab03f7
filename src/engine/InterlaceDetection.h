// Interlaced pictures that nothing flags: some recordings carry interlaced
// content in pictures their decoder calls progressive (a broadcast capture
// re-encoded without field flags, a camera that leaves them out). Such a
// stream is recognised by libavfilter's idet, which counts how many of its
// first pictures show the comb of two fields taken at different times, and
// confirmed by the pictures' own lines.
//
// The first pictures are held back while idet examines them, so that every
// picture of the stream, the first ones included, gets the treatment the
// verdict chooses. Used on the task's worker thread only, by the video
// filters.
#pragma once

#include <memory>
#include <vector>

#include "binding/FFmpegPtr.h"
#include "engine/VideoFilterGraph.h"

namespace vx {

class TInterlaceDetection {
 public:
  // How many pictures idet examines: enough for its counts to settle on a
  // moving scene, a delay of under a second at broadcast rates.
  static constexpr int kPictures = 20;

  // Starts examining a stream whose first picture is Picture. False (and
  // nothing started) when the libraries lack idet, or when the picture is
  // larger than any interlaced format (1080 lines): such a stream is taken
  // as progressive, and no pictures of that size are held back.
  bool Start(const AVFrame* Picture);
  bool Started() const { return graph_.Built(); }

  // Holds a reference to Picture (its pts is kept with it) and passes it to
  // idet. False when Picture differs in size or format from the first one or
  // idet refuses it: the verdict then rests on the pictures held so far.
  bool Add(const AVFrame* Picture);
  bool Full() const { return static_cast<int>(held_.size()) >= kPictures; }

  // Ends the examination: whether idet found the pictures clearly
  // interlaced (far more combed pictures than progressive ones; a tie or a
  // still scene is not). The held pictures, in their order, go to Pictures;
  // the detection is then as before Start.
  bool Finish(std::vector<AVFramePtr>& Pictures);

 private:
  void Count();
  TVideoFilterGraph graph_;
  std::vector<AVFramePtr> held_;
  std::vector<double> combRatios_;  // of the held pictures, where measurable
  AVFramePtr out_ = MakeFrame();
  // idet's totals over the pictures it has given out so far.
  int interlaced_ = 0, progressive_ = 0;
};

}  // namespace vx
