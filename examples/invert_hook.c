/* Frame hook plug-in: turns the picture into its negative.

   Usage: vhook=/path/to/libvexlune_hook_invert.so
   It takes no arguments and keeps no state, so it has no "Configure" and no
   "Release"; given arguments, the hook is refused. Handles 8-bit planar YUV
   4:2:0 pictures (yuv420p, yuvj420p); other formats pass unchanged. */
#define VEXLUNE_FRAME_HOOK_PLUGIN
#include "binding/FrameHookPlugin.h"

#include <libavutil/pixfmt.h>
#include <stddef.h>

static void InvertPlane(uint8_t* plane, int linesize, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = plane + (ptrdiff_t)y * linesize;
    for (int x = 0; x < width; ++x) row[x] = (uint8_t)(255 - row[x]);
  }
}

void Process(void* ctx, VxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts) {
  (void)ctx;
  (void)pts;
  if (pix_fmt != AV_PIX_FMT_YUV420P && pix_fmt != AV_PIX_FMT_YUVJ420P) return;
  const int chroma_width = (width + 1) / 2;
  const int chroma_height = (height + 1) / 2;
  InvertPlane(picture->data[0], picture->linesize[0], width, height);
  InvertPlane(picture->data[1], picture->linesize[1], chroma_width, chroma_height);
  InvertPlane(picture->data[2], picture->linesize[2], chroma_width, chroma_height);
}
