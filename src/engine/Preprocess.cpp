// Frame pre-processing: deinterlacing into the hook buffer before the
// picture goes to any output.
#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {
namespace {

// Our deinterlacer: every line becomes the 1-2-1 vertical blend of itself
// and its two neighbours (mirrored at the edges). Lines of the two fields
// meet in every output line, so the comb that motion leaves between fields
// disappears; a still picture loses a little vertical sharpness. Works on
// formats whose components are 8-bit and each in a plane of its own (gray,
// planar YUV with or without alpha); false for any other format.
bool DeinterlacePicture(AVFrame* dst, const AVFrame* src) {
  const auto format = static_cast<AVPixelFormat>(src->format);
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                               AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER)))
    return false;
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    if (comp.depth != 8 || comp.step != 1 || comp.offset != 0 || comp.shift != 0 || comp.plane != c) return false;
  }
  if (src->height < 2) return false;
  for (int p = 0; p < desc->nb_components; ++p) {
    const bool chroma = p == 1 || p == 2;
    const int sx = chroma ? desc->log2_chroma_w : 0;
    const int sy = chroma ? desc->log2_chroma_h : 0;
    const int w = AV_CEIL_RSHIFT(src->width, sx);
    const int h = AV_CEIL_RSHIFT(src->height, sy);
    const auto row = [&](int y) { return src->data[p] + static_cast<ptrdiff_t>(y) * src->linesize[p]; };
    for (int y = 0; y < h; ++y) {
      const uint8_t* above = row(y > 0 ? y - 1 : (h > 1 ? 1 : 0));
      const uint8_t* line = row(y);
      const uint8_t* below = row(y + 1 < h ? y + 1 : (h > 1 ? y - 1 : y));
      uint8_t* out = dst->data[p] + static_cast<ptrdiff_t>(y) * dst->linesize[p];
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((above[x] + 2 * line[x] + below[x] + 2) >> 2);
    }
  }
  return true;
}

}  // namespace

// Contract: `picture` is a decoded, reference-counted picture of `ist`. When
// it is deinterlaced, it afterwards refers to the hook buffer instead of the
// decoder's planes (its other properties unchanged); on any failure it is
// left as it was.
void TCustomFFmpeg::PreprocessPicture(TInputStreamEntry& ist, AVFrame* picture) {
  ++HookFrameNumber;
  if (!Deinterlace) return;
  const auto format = static_cast<AVPixelFormat>(picture->format);
  AVFrame* hook = TakeWritablePicture(ist.HookPicture, ist.SpareHookPictures, format, picture->width, picture->height);
  if (!hook) {
    Log(0, "hook buf malloc error.");
    return;
  }
  if (!DeinterlacePicture(hook, picture)) {
    Log(0, "deinterlace error.");
    return;
  }
  // The decoded picture now refers to the hook buffer; its properties stay.
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    ff::av_buffer_unref(&picture->buf[i]);
    if (hook->buf[i]) picture->buf[i] = ff::av_buffer_ref(hook->buf[i]);
    picture->data[i] = hook->data[i];
    picture->linesize[i] = hook->linesize[i];
  }
}

}  // namespace vx
