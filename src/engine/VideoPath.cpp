// Video output: frame-rate synchronisation (duplicating or dropping), crop,
// scale and pad, then encoding.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "binding/FormatText.h"
#include "binding/MyUtil.h"
#include "engine/FFMpegException.h"
#include "engine/RunStages.h"

namespace vx {
namespace {

// A view of `picture` moved down by `top` rows and right by `left` pixels
// (crop by pointer offsets). False when the format has no such whole-pixel
// offsets (bitstream or packed sub-sampled formats).
bool OffsetView(const AVFrame* picture, AVPixelFormat format, int top, int left, uint8_t* data[4], int linesize[4]) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)))
    return false;
  if ((desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 && desc->log2_chroma_w) return false;
  int maxStep[4];
  const int planes = desc->flags & AV_PIX_FMT_FLAG_PLANAR ? desc->nb_components : 1;
  for (int c = 0; c < 4; ++c) maxStep[c] = 0;
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    maxStep[comp.plane] = std::max(maxStep[comp.plane], comp.step);
  }
  for (int p = 0; p < 4; ++p) {
    data[p] = nullptr;
    linesize[p] = 0;
  }
  for (int p = 0; p < planes && p < 4 && picture->data[p]; ++p) {
    const bool chroma = (p == 1 || p == 2);
    const int y = chroma ? (top >> desc->log2_chroma_h) : top;
    const int x = chroma ? (left >> desc->log2_chroma_w) : left;
    data[p] =
        picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p] + static_cast<ptrdiff_t>(x) * maxStep[p];
    linesize[p] = picture->linesize[p];
  }
  return true;
}

// Fills the borders of a planar YUV picture with the pad colour.
bool PadPicture(AVFrame* picture, AVPixelFormat format, int width, int height, int top, int bottom, int left, int right,
                const std::array<int, 3>& color) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
      desc->comp[0].depth != 8)
    return false;
  for (int p = 0; p < 3 && p < desc->nb_components; ++p) {
    const int sx = p ? desc->log2_chroma_w : 0, sy = p ? desc->log2_chroma_h : 0;
    const int w = (width + (1 << sx) - 1) >> sx, h = (height + (1 << sy) - 1) >> sy;
    const int t = top >> sy, b = bottom >> sy, l = left >> sx, r = right >> sx;
    const uint8_t value = static_cast<uint8_t>(color[p]);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p];
      if (y < t || y >= h - b) {
        std::memset(row, value, static_cast<size_t>(w));
      } else {
        std::memset(row, value, static_cast<size_t>(l));
        std::memset(row + w - r, value, static_cast<size_t>(r));
      }
    }
  }
  return true;
}

// Makes `frame` describe the planes `data` / `linesize` (which lie inside
// `owner`'s buffers) and share `owner`'s buffer references, so the encoder
// keeps the planes alive without copying them. When a reference cannot be
// taken the frame is left without any, and the encoder copies the planes.
void ReferencePlanes(AVFrame* frame, const AVFrame* owner, uint8_t* const data[4], const int linesize[4]) {
  ff::av_frame_unref(frame);
  for (int p = 0; p < 4; ++p) {
    frame->data[p] = data[p];
    frame->linesize[p] = linesize[p];
  }
  for (int i = 0; i < AV_NUM_DATA_POINTERS && owner->buf[i]; ++i) {
    frame->buf[i] = ff::av_buffer_ref(owner->buf[i]);
    if (!frame->buf[i]) {
      for (int j = 0; j < i; ++j) ff::av_buffer_unref(&frame->buf[j]);
      break;
    }
  }
}

// Where the length of the input is not known, a gap up to this long is still
// taken for a pause of the source and filled.
constexpr double kUnknownLengthGapSeconds = 5.0;

}  // namespace

double FillableGapSeconds(const TRunSettings& settings, int fileIndex) {
  const int64_t duration = fileIndex >= 0 && static_cast<size_t>(fileIndex) < settings.Inputs.size() ?
                               settings.Inputs[fileIndex].Duration :
                               AV_NOPTS_VALUE;
  if (duration == AV_NOPTS_VALUE || duration <= 0) return kUnknownLengthGapSeconds;
  return static_cast<double>(duration) / AV_TIME_BASE;
}

// Encoder time bases of 1 ms or finer are taken as "no fixed rate": every
// picture is one frame then, unless a method is asked for.
bool TVideoPath::Synchronised(const TOutputStreamEntry& ost) const {
  return s_.Video.VideoSyncMethod > 0 || (s_.Video.VideoSyncMethod != 0 && av_q2d(ost.Encoder->time_base) > 0.001);
}

// Frames the output may still take: up to the frame count limit and, with a
// recording time, up to that time. A picture time that jumps far ahead
// (damaged time stamps) would otherwise be filled with copies of one
// picture long past the length the user asked for.
int TVideoPath::FramesLeft(const TOutputStreamEntry& ost) const {
  int64_t left = static_cast<int64_t>(s_.Limits.MaxFrames[0]) - ost.FrameNumber;
  if (s_.Limits.RecordingTime > 0 && s_.Limits.RecordingTime < std::numeric_limits<int64_t>::max()) {
    const double end = static_cast<double>(s_.Limits.RecordingTime) / 1000000.0 / av_q2d(ost.Encoder->time_base);
    left = std::min(left, static_cast<int64_t>(std::ceil(end - 1e-6)) - ost.SyncOpts);
  }
  return static_cast<int>(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// How many output frames the next picture becomes (0: dropped).
int TVideoPath::FrameCount(TOutputStreamEntry& ost, const TInputStreamEntry& sync) {
  const int left = FramesLeft(ost);
  const double encTimeBase = av_q2d(ost.Encoder->time_base);
  const double sourceTime = static_cast<double>(sync.Pts - s_.Limits.StartTime) / 1000000.0;
  int n = 1;
  if (!Synchronised(ost)) {
    ost.SyncOpts = std::llround(sourceTime / encTimeBase);
  } else {
    double delta = (sourceTime - ost.SkippedSeconds) / encTimeBase - static_cast<double>(ost.SyncOpts);
    // A jump longer than the source itself is no pause to fill with copies
    // (nor a run of pictures to drop): the picture follows on directly.
    if (std::fabs(delta) > 1.1 && std::fabs(delta) * encTimeBase > FillableGapSeconds(s_, sync.FileIndex)) {
      ost.SkippedSeconds += delta * encTimeBase;
      if (s_.Verbosity >= elAll)
        task_.Log(elInfo, FormatText("video timestamp discontinuity of %.3f s left out", delta * encTimeBase));
      delta = 0;
    }
    const double target = (sourceTime - ost.SkippedSeconds) / encTimeBase;
    if (delta < -1.1) {
      n = 0;
    } else if (s_.Video.VideoSyncMethod == 2) {
      ost.SyncOpts = std::llround(target);
    } else if (delta > 1.1) {
      n = static_cast<int>(std::min<double>(std::llround(delta), left));
    }
    if (n == 0) {
      ++counters_.DropFrames;
      if (s_.Verbosity >= elAll) task_.Log(elInfo, "*** drop!");
    } else if (n > 1) {
      counters_.DupFrames += n - 1;
      if (s_.Verbosity >= elAll) task_.Log(elInfo, FormatText("*** %d dup!", n - 1));
    }
  }
  return std::min(n, left);
}

// Crop (a view into the decoded planes), scale into the temporary picture
// inside its pads, then fill the pads. A picture that differs from what the
// set-up expected (size or format changed midway) is scaled too. Data and
// Lines receive the final planes; returns the picture that owns them, or
// null when the picture cannot be formatted (logged).
const AVFrame* TVideoPath::Reformat(TOutputStreamEntry& ost, const AVFrame* picture, uint8_t* data[4], int lines[4]) {
  AVCodecContext* enc = ost.Encoder;
  const auto decFormat = static_cast<AVPixelFormat>(picture->format);
  uint8_t* formatted[4];
  int formattedLines[4];
  for (int p = 0; p < 4; ++p) {
    formatted[p] = picture->data[p];
    formattedLines[p] = picture->linesize[p];
  }
  if (ost.VideoCrop && !OffsetView(picture, decFormat, ost.Crop.Top, ost.Crop.Left, formatted, formattedLines)) {
    task_.Log(elError, "error cropping picture");
    return nullptr;
  }
  const int srcWidth = picture->width - (ost.VideoCrop ? ost.Crop.Width() : 0);
  const int srcHeight = picture->height - (ost.VideoCrop ? ost.Crop.Height() : 0);
  const int innerWidth = enc->width - ost.Pad.Width();
  const int innerHeight = enc->height - ost.Pad.Height();
  std::copy(formatted, formatted + 4, data);
  std::copy(formattedLines, formattedLines + 4, lines);
  const bool scale =
      ost.VideoResample || decFormat != enc->pix_fmt || srcWidth != innerWidth || srcHeight != innerHeight;
  if (!scale && !ost.VideoPad) return picture;

  AVFrame* temp = TakeWritablePicture(ost.TempPicture, ost.SpareTempPictures, enc->pix_fmt, enc->width, enc->height);
  if (!temp) throw FFMpegException("Cannot allocate temp picture, check pix fmt");
  uint8_t* target[4];
  int targetLines[4];
  if (!OffsetView(temp, enc->pix_fmt, ost.Pad.Top, ost.Pad.Left, target, targetLines)) {
    task_.Log(elError, "error padding picture");
    return nullptr;
  }
  if (scale) {
    ost.Scaler.reset(ff::sws_getCachedContext(ost.Scaler.release(), srcWidth, srcHeight, decFormat, innerWidth,
                                              innerHeight, enc->pix_fmt, s_.Video.SwsFlags, nullptr, nullptr, nullptr));
    if (!ost.Scaler) throw FFMpegException("Cannot get resampling context");
    ff::sws_scale(ost.Scaler.get(), formatted, formattedLines, 0, srcHeight, target, targetLines);
  } else {
    // Padding alone: the picture is copied inside the borders.
    const uint8_t* src[4] = {formatted[0], formatted[1], formatted[2], formatted[3]};
    ff::av_image_copy(target, targetLines, src, formattedLines, enc->pix_fmt, srcWidth, srcHeight);
  }
  if (ost.VideoPad && !PadPicture(temp, enc->pix_fmt, enc->width, enc->height, ost.Pad.Top, ost.Pad.Bottom,
                                  ost.Pad.Left, ost.Pad.Right, s_.Video.PadColor)) {
    task_.Log(elError, "error padding picture");
    return nullptr;
  }
  std::copy(temp->data, temp->data + 4, data);
  std::copy(temp->linesize, temp->linesize + 4, lines);
  return temp;
}

// The picture handed to the encoder: the final planes (references to their
// owner's buffers) with the decoded picture's interlacing, quality and type.
void TVideoPath::PrepareEncodeFrame(TOutputStreamEntry& ost, const TInputStreamEntry& ist, const AVFrame* picture,
                                    const AVFrame* owner, uint8_t* const data[4], const int lines[4]) {
  const AVCodecContext* enc = ost.Encoder;
  AVFrame* frame = ost.EncodeFrame.get();
  ReferencePlanes(frame, owner, data, lines);
  frame->format = enc->pix_fmt;
  frame->width = enc->width;
  frame->height = enc->height;
  frame->interlaced_frame = picture->interlaced_frame;
  if (s_.Video.InterlacedEncoding)
    frame->top_field_first = s_.Video.TopFieldFirst == -1 ? picture->top_field_first : s_.Video.TopFieldFirst;
  frame->quality = s_.Video.SameQuality ? static_cast<int>(std::lround(ist.Quality)) : enc->global_quality;
  frame->pict_type = s_.Video.MeThreshold == 0 ? AV_PICTURE_TYPE_NONE : picture->pict_type;
}

int TVideoPath::Output(TOutputStreamEntry& ost, const TInputStreamEntry& ist, const TInputStreamEntry& sync,
                       AVFrame* picture) {
  const int n = FrameCount(ost, sync);
  if (n <= 0) return 0;
  // The previous picture's references go first, so that its buffers can be
  // written again.
  if (ost.EncodeFrame) ff::av_frame_unref(ost.EncodeFrame.get());
  uint8_t* data[4];
  int lines[4];
  const AVFrame* owner = Reformat(ost, picture, data, lines);
  if (!owner) return 0;
  if (!ost.EncodeFrame) ost.EncodeFrame = MakeFrame();
  if (!ost.EncodeFrame) throw FFMpegException("Video encoding failed");
  PrepareEncodeFrame(ost, ist, picture, owner, data, lines);

  // Encode n copies of the final picture; a stop request ends a run of
  // duplicates after the current copy.
  AVFrame* frame = ost.EncodeFrame.get();
  int encodedSize = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && task_.StopRequested()) break;
    frame->pts = ost.SyncOpts;
    const int size = writer_.Encode(ost, frame);
    if (size > 0) encodedSize = size;
    ++ost.SyncOpts;
    ++ost.FrameNumber;
  }
  // The frame keeps its references until the next picture: the end of the
  // stream may still repeat it (Flush).
  return encodedSize;
}

// At the end of the source: the last picture is repeated until the output
// covers the source's last picture to its end, so that the video lasts as
// long as the source's (the synchronisation lets the output lag up to 1.1
// frames behind, and nothing follows the last picture to catch up). Only for
// the duplicating methods, and not after a stop request. Then the encoder
// gives out what it still holds.
void TVideoPath::Flush(TOutputStreamEntry& ost, const TInputStreamEntry& sync) {
  AVFrame* frame = ost.EncodeFrame.get();
  if (frame && frame->buf[0] && !task_.StopRequested()) {
    if (Synchronised(ost) && s_.Video.VideoSyncMethod != 2 && sync.NextPts != NO_TIMESTAMP) {
      const double sourceEnd = static_cast<double>(sync.NextPts - s_.Limits.StartTime) / 1000000.0 - ost.SkippedSeconds;
      const double encTimeBase = av_q2d(ost.Encoder->time_base);
      int n = static_cast<int>(std::llround(sourceEnd / encTimeBase - static_cast<double>(ost.SyncOpts)));
      n = std::min(n, FramesLeft(ost));
      if (n * encTimeBase > FillableGapSeconds(s_, sync.FileIndex)) n = 0;
      if (n > 0) {
        counters_.DupFrames += n;
        if (s_.Verbosity >= elAll) task_.Log(elInfo, FormatText("*** %d dup!", n));
      }
      for (int i = 0; i < n; ++i) {
        if (i > 0 && task_.StopRequested()) break;
        frame->pts = ost.SyncOpts;
        writer_.Encode(ost, frame);
        ++ost.SyncOpts;
        ++ost.FrameNumber;
      }
    }
    ff::av_frame_unref(frame);
  }
  // An encoder that never got a picture holds nothing to give out, and some
  // (libsvtav1) wait forever for the end of a stream that had no picture;
  // closing it ends its stream.
  if (ost.Encoder->frame_number > 0) writer_.Encode(ost, nullptr);
}

}  // namespace vx
