// Frame pre-processing: deinterlacing into the hook buffer before the
// picture goes to any output.
#include <cstring>

#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {

// Blends every line with its neighbours (1-2-1 vertically), which removes the
// comb of interlaced motion. 8-bit planar formats only; false otherwise.
bool DeinterlacePicture(uint8_t* const dst[4], const int dstLines[4], const uint8_t* const src[4],
                        const int srcLines[4], AVPixelFormat format, int width, int height) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
      desc->comp[0].depth != 8 || height < 3)
    return false;
  for (int p = 0; p < desc->nb_components && p < 4; ++p) {
    const int sx = (p == 1 || p == 2) ? desc->log2_chroma_w : 0;
    const int sy = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
    const int w = (width + (1 << sx) - 1) >> sx;
    const int h = (height + (1 << sy) - 1) >> sy;
    for (int y = 0; y < h; ++y) {
      const uint8_t* above = src[p] + static_cast<ptrdiff_t>(y > 0 ? y - 1 : y + 1) * srcLines[p];
      const uint8_t* line = src[p] + static_cast<ptrdiff_t>(y) * srcLines[p];
      const uint8_t* below = src[p] + static_cast<ptrdiff_t>(y + 1 < h ? y + 1 : y - 1) * srcLines[p];
      uint8_t* out = dst[p] + static_cast<ptrdiff_t>(y) * dstLines[p];
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((above[x] + 2 * line[x] + below[x] + 2) >> 2);
    }
  }
  return true;
}

void TCustomFFmpeg::PreprocessPicture(TInputStreamEntry& /*ist*/, AVFrame* picture) {
  ++HookFrameNumber;
  if (!Deinterlace) return;
  const auto format = static_cast<AVPixelFormat>(picture->format);
  const int size = ff::av_image_get_buffer_size(format, picture->width, picture->height, 1);
  if (size <= 0) return;
  if (static_cast<int>(HookBuffer.size()) < size) HookBuffer.resize(static_cast<size_t>(size));
  uint8_t* data[4];
  int lines[4];
  if (ff::av_image_fill_arrays(data, lines, HookBuffer.data(), format, picture->width, picture->height, 1) < 0) {
    Log(0, "hook buf malloc error.");
    return;
  }
  if (!DeinterlacePicture(data, lines, picture->data, picture->linesize, format, picture->width, picture->height)) {
    Log(0, "deinterlace error.");
    return;
  }
  // The decoded picture now points at the hook buffer.
  for (int p = 0; p < 4; ++p) {
    picture->data[p] = data[p];
    picture->linesize[p] = lines[p];
  }
}

}  // namespace vx
