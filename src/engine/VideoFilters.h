// The filters a decoded picture passes before the frame hooks: the
// deinterlacer (libavfilter's bwdif), the tone mapping of HDR pictures for
// outputs that cannot show them, and the turn that makes a picture
// upright when its stream carries a display matrix (phones store portrait
// video as landscape pictures plus a matrix). Everything after them (hooks,
// crop, scale, pad, encoders) sees the upright picture, so outputs carry no
// turn of their own.
//
// Used by the reading stage of a run only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "binding/DisplayTurn.h"
#include "binding/FFmpegPtr.h"
#include "engine/InterlaceDetection.h"
#include "engine/RunSettings.h"
#include "engine/StageEvents.h"
#include "engine/TranscodeTables.h"
#include "engine/VideoFilterGraph.h"

namespace vx {

// The size of Ist's pictures as shown: width and height swapped when its
// display matrix turns them by a quarter.
struct TUprightSize {
  int Width = 0;
  int Height = 0;
  AVRational SampleAspect{0, 1};  // of the upright picture; 0/1 when unknown
};
TUprightSize UprightSize(const AVStream* Stream, const AVCodecContext* Decoder);

// An upright picture of PictureWidth x PictureHeight (sample aspect
// PictureSar, 0/1 = square) that a quarter turn made portrait or landscape
// meets an output frame of Encoder's size less Pad: when the two have
// different orientations the picture is fitted inside the frame with bars
// (added to Pad, even sizes) instead of being stretched across it. The frame
// is shown at the aspect Encoder was asked for when that aspect has the
// frame's orientation; an aspect of the other orientation came from the
// turned source and would squeeze the whole frame, so the frame is shown
// with square samples then. True when bars were added.
bool FitTurnedPicture(AVCodecContext* Encoder, TPictureBorders& Pad, int PictureWidth, int PictureHeight,
                      AVRational PictureSar);

class TVideoFilters {
 public:
  // A picture out of the filters and its time (µs; NO_TIMESTAMP: none).
  using TDeliver = std::function<void(AVFrame*, int64_t)>;
  TVideoFilters(const TRunSettings& Settings, const TStageEvents& Events) : s_(Settings), events_(Events) {}
  // Ist's decoded Picture of time Pts (µs) through its filters. Deliver
  // gets every picture that comes out, with its time: none while the
  // deinterlacer holds the picture back for the next one, else one. With no
  // filter to apply Picture itself is delivered. A filter that cannot be
  // built is logged and left out. While the stream's first pictures are
  // examined for interlacing they are held back, and all come out at once
  // when the filters are chosen.
  void Filter(const TInputStreamEntry& Ist, AVFrame* Picture, int64_t Pts, const TDeliver& Deliver);
  // At the end of Ist's pictures: the pictures the filters still hold.
  void Drain(const TInputStreamEntry& Ist, const TDeliver& Deliver);

 private:
  struct TStreamFilters {
    TDisplayTurn Turn;
    TVideoFilterGraph Graph;
    // The first pictures of a stream that nothing flags as interlaced, held
    // while idet looks at them.
    TInterlaceDetection Detection;
    // What the stream's pictures go through, decided on its first picture,
    // or on its first ones when they are examined for interlacing.
    bool Decided = false;
    bool Deinterlace = false;    // the option asks for it, or the source is interlaced
    bool ToneMap = false;        // HDR pictures for an output that cannot show them
    bool Deinterlacing = false;  // the graph includes the deinterlacer
    bool Refused = false;        // the graph could not be built for these pictures
  };
  TStreamFilters& For(const TInputStreamEntry& Ist);
  static bool SourceInterlaced(const TInputStreamEntry& Ist, const AVFrame* Picture);
  bool AutoDeinterlaceApplies() const;
  bool DetectionWanted(const TInputStreamEntry& Ist, const AVFrame* Picture) const;
  void Decide(TStreamFilters& Filters, const TInputStreamEntry& Ist, bool Flagged, bool Found) const;
  void EndDetection(const TInputStreamEntry& Ist, TStreamFilters& Filters, const TDeliver& Deliver);
  void Apply(const TInputStreamEntry& Ist, TStreamFilters& Filters, AVFrame* Picture, int64_t Pts,
             const TDeliver& Deliver);
  std::string ChainFor(const TStreamFilters& Filters, const TInputStreamEntry& Ist, const AVFrame* Picture) const;
  void Pass(TStreamFilters& Filters, const TDeliver& Deliver);
  const TRunSettings& s_;
  const TStageEvents& events_;
  std::map<const TInputStreamEntry*, TStreamFilters> streams_;
  AVFramePtr filtered_ = MakeFrame();
};

}  // namespace vx
