#include "engine/VideoFilters.h"

#include <algorithm>
#include <cmath>

#include "binding/FormatText.h"
#include "engine/PictureColour.h"

namespace vx {
namespace {

// Pictures go into the graph with their time in the engine's microseconds
// (no rounding on the way in); filters may change the clock (the
// deinterlacer halves it), so times coming out are read in the sink's.
constexpr AVRational kFilterMicroseconds{1, AV_TIME_BASE};

// bwdif refuses pictures with fewer lines or columns than this.
constexpr int kDeinterlaceMinimum = 3;

// One picture out per picture in, both fields of every picture (whether
// flagged interlaced or not), field order from the picture.
constexpr const char* kDeinterlacer = "bwdif=mode=send_frame:parity=auto:deint=all";

// The largest even number not above value, at least 2.
int EvenDown(double value) { return std::max(2, static_cast<int>(std::floor(value / 2.0)) * 2); }

}  // namespace

TUprightSize UprightSize(const AVStream* stream, const AVCodecContext* decoder) {
  AVRational sar =
      stream && stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : decoder->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
  if (!StreamDisplayTurn(stream).SwapsAxes()) return {decoder->width, decoder->height, sar};
  return {decoder->height, decoder->width, sar.num ? AVRational{sar.den, sar.num} : sar};
}

bool FitTurnedPicture(AVCodecContext* encoder, TPictureBorders& pad, int pictureWidth, int pictureHeight,
                      AVRational pictureSar) {
  const int frameWidth = encoder->width - pad.Width();
  const int frameHeight = encoder->height - pad.Height();
  if (frameWidth < 2 || frameHeight < 2 || pictureWidth <= 0 || pictureHeight <= 0) return false;
  const double pictureAspect =
      pictureWidth * (pictureSar.num > 0 ? av_q2d(pictureSar) : 1.0) / static_cast<double>(pictureHeight);
  const double frameShape = static_cast<double>(frameWidth) / frameHeight;
  const auto portrait = [](double aspect) { return aspect < 1.0; };
  if (pictureAspect == 1.0 || frameShape == 1.0 || portrait(pictureAspect) == portrait(frameShape)) return false;

  const AVRational asked = encoder->sample_aspect_ratio;
  double frameAspect = asked.num > 0 && asked.den > 0 ? frameShape * av_q2d(asked) : frameShape;
  if (portrait(frameAspect) != portrait(frameShape)) {
    encoder->sample_aspect_ratio = AVRational{1, 1};
    frameAspect = frameShape;
  }
  // Width of one sample against its height, in the frame as shown.
  const double sampleAspect = frameAspect / frameShape;
  int width = frameWidth, height = frameHeight;
  if (pictureAspect > frameAspect)
    height = std::min(frameHeight, EvenDown(frameWidth * sampleAspect / pictureAspect));
  else
    width = std::min(frameWidth, EvenDown(frameHeight * pictureAspect / sampleAspect));
  const int left = (frameWidth - width) / 2 / 2 * 2;
  const int top = (frameHeight - height) / 2 / 2 * 2;
  pad.Left += left;
  pad.Right += frameWidth - width - left;
  pad.Top += top;
  pad.Bottom += frameHeight - height - top;
  return true;
}

TVideoFilters::TStreamFilters& TVideoFilters::For(const TInputStreamEntry& ist) {
  const auto found = streams_.find(&ist);
  if (found != streams_.end()) return found->second;
  TStreamFilters& filters = streams_[&ist];
  filters.Turn = StreamDisplayTurn(ist.Stream);
  return filters;
}

std::string TVideoFilters::ChainFor(const TStreamFilters& filters, const TInputStreamEntry& ist,
                                    const AVFrame* picture) const {
  std::string chain;
  const auto add = [&chain](const std::string& filter) {
    if (!filter.empty()) chain += (chain.empty() ? "" : ",") + filter;
  };
  if (filters.Deinterlace && picture->width >= kDeinterlaceMinimum && picture->height >= kDeinterlaceMinimum)
    add(kDeinterlacer);
  if (filters.ToneMap) add(ToneMapChain(ist.Decoder));
  add(DisplayTurnFilters(filters.Turn));
  return chain;
}

// The option's own deinterlacer is the user's explicit choice; an interlaced
// output codes the fields as they are. Otherwise automatic deinterlacing
// decides when it is on.
bool TVideoFilters::AutoDeinterlaceApplies() const {
  return !s_.Video.Deinterlace && s_.Video.AutoDeinterlace && !s_.Video.InterlacedEncoding;
}

// Whether the source's pictures are interlaced: the decoder flags the
// picture, or the stream's field order names fields.
bool TVideoFilters::SourceInterlaced(const TInputStreamEntry& ist, const AVFrame* picture) {
  if (picture->interlaced_frame) return true;
  switch (ist.Stream ? ist.Stream->codecpar->field_order : AV_FIELD_UNKNOWN) {
    case AV_FIELD_TT:
    case AV_FIELD_BB:
    case AV_FIELD_TB:
    case AV_FIELD_BT:
      return true;
    default:
      return false;
  }
}

// Pictures that nothing flags are examined when automatic deinterlacing
// decides.
bool TVideoFilters::DetectionWanted(const TInputStreamEntry& ist, const AVFrame* picture) const {
  return AutoDeinterlaceApplies() && !SourceInterlaced(ist, picture);
}

// Flagged: the decoder or the stream says the source is interlaced; Found:
// idet found its first pictures interlaced.
void TVideoFilters::Decide(TStreamFilters& filters, const TInputStreamEntry& ist, bool flagged, bool found) const {
  filters.Decided = true;
  filters.ToneMap = ist.ToneMap;
  filters.Deinterlace = s_.Video.Deinterlace;
  if (AutoDeinterlaceApplies() && (flagged || found)) {
    filters.Deinterlace = true;
    events_.Log(elInfo, found ? "The source's pictures are interlaced, though not marked so: they are deinterlaced." :
                                "The source is interlaced: its pictures are deinterlaced.");
  }
  if (filters.ToneMap) events_.Log(elInfo, "The source is HDR: its pictures are tone-mapped to BT.709.");
}

// The verdict on the pictures held so far chooses the filters; the held
// pictures then pass through them in their order, each with its own time.
void TVideoFilters::EndDetection(const TInputStreamEntry& ist, TStreamFilters& filters, const TDeliver& deliver) {
  std::vector<AVFramePtr> held;
  const bool found = filters.Detection.Finish(held);
  Decide(filters, ist, false, found);
  for (AVFramePtr& picture : held) Apply(ist, filters, picture.get(), picture->pts, deliver);
}

// A picture without a time out of the graph keeps the stream's clock where
// it was (NO_TIMESTAMP to Deliver).
void TVideoFilters::Pass(TStreamFilters& filters, const TDeliver& deliver) {
  AVFrame* out = filtered_.get();
  while (filters.Graph.Receive(out)) {
    deliver(out, out->pts != AV_NOPTS_VALUE ? out->pts : NO_TIMESTAMP);
    ff::av_frame_unref(out);
  }
}

void TVideoFilters::Filter(const TInputStreamEntry& ist, AVFrame* picture, int64_t pts, const TDeliver& deliver) {
  TStreamFilters& filters = For(ist);
  if (!filters.Decided && !filters.Detection.Started()) {
    if (!DetectionWanted(ist, picture) || !filters.Detection.Start(picture))
      Decide(filters, ist, SourceInterlaced(ist, picture), false);
  }
  if (!filters.Decided) {
    picture->pts = pts;
    if (filters.Detection.Add(picture)) {
      if (filters.Detection.Full()) EndDetection(ist, filters, deliver);
      return;
    }
    // A picture of another size or format ends the examination early.
    EndDetection(ist, filters, deliver);
  }
  Apply(ist, filters, picture, pts, deliver);
}

void TVideoFilters::Apply(const TInputStreamEntry& ist, TStreamFilters& filters, AVFrame* picture, int64_t pts,
                          const TDeliver& deliver) {
  if (!filters.Deinterlace && !filters.ToneMap && !filters.Turn.Any()) {
    deliver(picture, pts);
    return;
  }
  if (filters.Graph.Built() && !filters.Graph.Takes(picture)) {
    // The pictures changed size or format midway: what the old graph holds
    // comes out first, then a graph for the new pictures is made.
    Drain(ist, deliver);
    filters.Refused = false;
  }
  if (!filters.Graph.Built() && !filters.Refused) {
    const std::string chain = ChainFor(filters, ist, picture);
    if (chain.empty()) {  // too small to deinterlace, nothing to turn
      deliver(picture, pts);
      return;
    }
    filters.Deinterlacing = chain.rfind(kDeinterlacer, 0) == 0;
    if (!filters.Graph.Build(picture, kFilterMicroseconds, chain)) {
      filters.Refused = true;
      if (filters.Turn.Any()) events_.Log(elError, "Cannot turn the picture upright: " + chain);
      if (filters.ToneMap) events_.Log(elError, "Cannot tone-map the HDR picture: " + chain);
    }
  }
  if (filters.Refused) {
    if (filters.Deinterlacing) events_.Log(elError, "deinterlace error.");
    deliver(picture, pts);
    return;
  }
  picture->pts = pts;
  if (!filters.Graph.Send(picture)) {
    if (filters.Deinterlacing) events_.Log(elError, "deinterlace error.");
    deliver(picture, pts);
    return;
  }
  Pass(filters, deliver);
}

void TVideoFilters::Drain(const TInputStreamEntry& ist, const TDeliver& deliver) {
  const auto found = streams_.find(&ist);
  if (found == streams_.end()) return;
  TStreamFilters& filters = found->second;
  // A stream shorter than the examination: its verdict rests on what it has.
  if (!filters.Decided && filters.Detection.Started()) EndDetection(ist, filters, deliver);
  if (!filters.Graph.Built()) return;
  if (filters.Graph.Send(nullptr)) Pass(filters, deliver);
  filters.Graph.Reset();
}

}  // namespace vx
