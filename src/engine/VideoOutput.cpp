// Video output: frame-rate synchronisation (duplicating or dropping), crop,
// scale and pad, then encoding. Also the encoder adapter shared with audio.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "binding/FormatText.h"
#include "binding/MyUtil.h"
#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {
namespace {

// A view of `picture` moved down by `top` rows and right by `left` pixels
// (crop by pointer offsets). False when the format has no such whole-pixel
// offsets (bitstream or packed sub-sampled formats).
bool OffsetView(const AVFrame* picture, AVPixelFormat format, int top, int left, uint8_t* data[4], int linesize[4]) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) return false;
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
    data[p] = picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p] + static_cast<ptrdiff_t>(x) * maxStep[p];
    linesize[p] = picture->linesize[p];
  }
  return true;
}

// Fills the borders of a planar YUV picture with the pad colour.
bool PadPicture(AVFrame* picture, AVPixelFormat format, int width, int height, int top, int bottom, int left,
                int right, const std::array<int, 3>& color) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->comp[0].depth != 8)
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

}  // namespace

int TCustomFFmpeg::VideoOutput(TTranscodeTables& t, TOutputStreamEntry& ost, TInputStreamEntry& ist, AVFrame* picture) {
  AVCodecContext* enc = ost.Encoder;
  int n = 1;
  int encodedSize = 0;

  // How many output frames this picture becomes. Encoder time bases of 1 ms
  // or finer are taken as "no fixed rate": every picture is one frame then.
  const double encTimeBase = av_q2d(enc->time_base);
  const TInputStreamEntry& sync = t.InputStreams[ost.SyncSource];
  const double sourceTime = static_cast<double>(sync.Pts - StartTime) / 1000000.0;
  const bool synchronise = VideoSyncMethod > 0 || (VideoSyncMethod != 0 && encTimeBase > 0.001);
  if (synchronise) {
    const double delta = sourceTime / encTimeBase - static_cast<double>(ost.SyncOpts);
    if (delta < -1.1) {
      n = 0;
    } else if (VideoSyncMethod == 2) {
      ost.SyncOpts = std::llround(sourceTime / encTimeBase);
    } else if (delta > 1.1) {
      n = static_cast<int>(std::llround(delta));
    }
    if (n == 0) {
      ++DropFrames;
      if (Verbosity >= 3) Log(1, "*** drop!");
    } else if (n > 1) {
      DupFrames += n - 1;
      if (Verbosity >= 3) Log(1, FormatText("*** %d dup!", n - 1));
    }
  } else {
    ost.SyncOpts = std::llround(sourceTime / encTimeBase);
  }
  n = std::min(n, MaxFrames[0] - ost.FrameNumber);
  if (n <= 0) return 0;

  // The previous picture's references go first, so that its buffers can be
  // written again.
  if (ost.EncodeFrame) ff::av_frame_unref(ost.EncodeFrame.get());

  // Crop: a view into the decoded planes.
  const auto decFormat = static_cast<AVPixelFormat>(picture->format);
  uint8_t* formatted[4];
  int formattedLines[4];
  for (int p = 0; p < 4; ++p) {
    formatted[p] = picture->data[p];
    formattedLines[p] = picture->linesize[p];
  }
  if (ost.VideoCrop && !OffsetView(picture, decFormat, ost.TopBand, ost.LeftBand, formatted, formattedLines)) {
    Log(0, "error cropping picture");
    return 0;
  }
  const int srcWidth = picture->width - (ost.VideoCrop ? CropLeft + CropRight : 0);
  const int srcHeight = picture->height - (ost.VideoCrop ? CropTop + CropBottom : 0);
  const int innerWidth = enc->width - ost.PadLeft - ost.PadRight;
  const int innerHeight = enc->height - ost.PadTop - ost.PadBottom;

  // Scale into the temporary picture, inside its pads, then fill the pads.
  // A picture that differs from what the set-up expected (size or format
  // changed midway) is scaled too.
  const AVFrame* owner = picture;
  uint8_t* finalData[4];
  int finalLines[4];
  std::copy(formatted, formatted + 4, finalData);
  std::copy(formattedLines, formattedLines + 4, finalLines);
  const bool scale =
      ost.VideoResample || decFormat != enc->pix_fmt || srcWidth != innerWidth || srcHeight != innerHeight;
  if (scale || ost.VideoPad) {
    AVFrame* temp = TakeWritablePicture(ost.TempPicture, ost.SpareTempPictures, enc->pix_fmt, enc->width, enc->height);
    if (!temp) throw FFMpegException("Cannot allocate temp picture, check pix fmt");
    uint8_t* target[4];
    int targetLines[4];
    if (!OffsetView(temp, enc->pix_fmt, ost.PadTop, ost.PadLeft, target, targetLines)) {
      Log(0, "error padding picture");
      return 0;
    }
    if (scale) {
      ost.Scaler.reset(ff::sws_getCachedContext(ost.Scaler.release(), srcWidth, srcHeight, decFormat, innerWidth,
                                                innerHeight, enc->pix_fmt, SwsFlags, nullptr, nullptr, nullptr));
      if (!ost.Scaler) throw FFMpegException("Cannot get resampling context");
      ff::sws_scale(ost.Scaler.get(), formatted, formattedLines, 0, srcHeight, target, targetLines);
    } else {
      // Padding alone: the picture is copied inside the borders.
      const uint8_t* src[4] = {formatted[0], formatted[1], formatted[2], formatted[3]};
      ff::av_image_copy(target, targetLines, src, formattedLines, enc->pix_fmt, srcWidth, srcHeight);
    }
    if (ost.VideoPad && !PadPicture(temp, enc->pix_fmt, enc->width, enc->height, ost.PadTop, ost.PadBottom,
                                    ost.PadLeft, ost.PadRight, PadColor)) {
      Log(0, "error padding picture");
      return 0;
    }
    owner = temp;
    std::copy(temp->data, temp->data + 4, finalData);
    std::copy(temp->linesize, temp->linesize + 4, finalLines);
  }

  // Encode n copies of the final picture; a stop request ends a run of
  // duplicates after the current copy.
  if (!ost.EncodeFrame) ost.EncodeFrame = MakeFrame();
  AVFrame* frame = ost.EncodeFrame.get();
  if (!frame) throw FFMpegException("Video encoding failed");
  ReferencePlanes(frame, owner, finalData, finalLines);
  frame->format = enc->pix_fmt;
  frame->width = enc->width;
  frame->height = enc->height;
  frame->interlaced_frame = picture->interlaced_frame;
  const AVCodecContext* holder = CodecOptionHolders[AVMEDIA_TYPE_VIDEO].get();
  if (holder && (holder->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)))
    frame->top_field_first = TopFieldFirst == -1 ? picture->top_field_first : TopFieldFirst;
  frame->quality = SameQuality ? static_cast<int>(std::lround(ist.Quality)) : enc->global_quality;
  frame->pict_type = MeThreshold == 0 ? AV_PICTURE_TYPE_NONE : picture->pict_type;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && StopRequested()) break;
    frame->pts = ost.SyncOpts;
    const int size = EncodeVideo(t, ost, frame);
    if (size > 0) encodedSize = size;
    ++ost.SyncOpts;
    ++ost.FrameNumber;
  }
  // The frame keeps its references until the next picture: the end of the
  // stream may still repeat it (FinishVideo).
  return encodedSize;
}

// At the end of the source: the last picture is repeated until the output
// covers the source's last picture to its end, so that the video lasts as
// long as the source's (the synchronisation lets the output lag up to 1.1
// frames behind, and nothing follows the last picture to catch up). Only for
// the duplicating methods, and not after a stop request.
void TCustomFFmpeg::FinishVideo(TTranscodeTables& t, TOutputStreamEntry& ost) {
  AVFrame* frame = ost.EncodeFrame.get();
  if (!frame || !frame->buf[0] || StopRequested()) return;
  const double encTimeBase = av_q2d(ost.Encoder->time_base);
  const bool synchronise = VideoSyncMethod > 0 || (VideoSyncMethod != 0 && encTimeBase > 0.001);
  const TInputStreamEntry& sync = t.InputStreams[ost.SyncSource];
  if (synchronise && VideoSyncMethod != 2 && sync.NextPts != NO_TIMESTAMP) {
    const double sourceEnd = static_cast<double>(sync.NextPts - StartTime) / 1000000.0;
    int n = static_cast<int>(std::llround(sourceEnd / encTimeBase - static_cast<double>(ost.SyncOpts)));
    n = std::min(n, MaxFrames[0] - ost.FrameNumber);
    if (n > 0) {
      DupFrames += n;
      if (Verbosity >= 3) Log(1, FormatText("*** %d dup!", n));
    }
    for (int i = 0; i < n; ++i) {
      if (i > 0 && StopRequested()) break;
      frame->pts = ost.SyncOpts;
      EncodeVideo(t, ost, frame);
      ++ost.SyncOpts;
      ++ost.FrameNumber;
    }
  }
  ff::av_frame_unref(frame);
}

int TCustomFFmpeg::EncodeVideo(TTranscodeTables& t, TOutputStreamEntry& ost, AVFrame* frame) {
  return SendToEncoder(t, ost, frame);
}

// Hands one frame (or the end, for null) to the encoder and writes every
// packet it gives back. Returns the bytes written.
int TCustomFFmpeg::SendToEncoder(TTranscodeTables& t, TOutputStreamEntry& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.Encoder;
  int rc = ff::avcodec_send_frame(enc, frame);
  if (rc == AVERROR_EOF) return 0;
  if (rc < 0) throw FFMpegException(enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
  int written = 0;
  AVPacket* pkt = t.OutPacket.get();
  for (;;) {
    rc = ff::avcodec_receive_packet(enc, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) throw FFMpegException(enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
    ost.Coded.Pts = pkt->pts;
    ost.Coded.KeyFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    size_t statsSize = 0;
    if (const uint8_t* stats = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &statsSize);
        stats && statsSize >= 6) {
      ost.Coded.Quality = static_cast<int>(stats[0] | stats[1] << 8 | stats[2] << 16 | static_cast<uint32_t>(stats[3]) << 24);
      ost.Coded.PictType = stats[4];
      const int errors = std::min<int>(stats[5], 4);
      for (int e = 0; e < errors && 8 + 8 * static_cast<size_t>(e) + 8 <= statsSize; ++e)
        std::memcpy(&ost.Coded.Error[e], stats + 8 + 8 * e, 8);
    }
    const int size = pkt->size;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) VideoSize += size;
    else AudioSize += size;
    if (ost.LogFile && enc->stats_out) ff::my_fprintf(ost.LogFile, "%s", enc->stats_out);
    pkt->stream_index = ost.StreamIndex;
    ff::av_packet_rescale_ts(pkt, enc->time_base, ost.Stream->time_base);
    WriteFrame(OutputFiles[ost.FileIndex].get(), ost, pkt);
    ff::av_packet_unref(pkt);
    written += size;
  }
  return written;
}

}  // namespace vx
