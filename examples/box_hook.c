/* Frame hook plug-in: draws a filled box on every picture.

   Usage: vhook=/path/to/libvexlune_hook_box.so X Y WIDTH HEIGHT [RRGGBB]
   X, Y: top-left corner in pixels; WIDTH, HEIGHT: size in pixels (above 0);
   RRGGBB: the colour in hexadecimal, white when left out. The box is clipped
   to the picture. Handles 8-bit planar YUV 4:2:0 pictures (yuv420p,
   yuvj420p); other formats pass unchanged. */
#define VEXLUNE_FRAME_HOOK_PLUGIN
#include "binding/FrameHookPlugin.h"

#include <errno.h>
#include <libavutil/pixfmt.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

typedef struct BoxContext {
  int x, y, width, height;
  uint8_t luma, cb, cr;                /* limited range, as encoders expect yuv420p */
  uint8_t full_luma, full_cb, full_cr; /* full range, for yuvj420p */
} BoxContext;

/* A whole non-negative decimal number; -1 when Text is anything else. */
static int ParseCount(const char* text) {
  char* end = NULL;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 100000) return -1;
  return (int)value;
}

static int Clamp255(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

/* BT.601 colour of an RGB value, in limited and in full range. */
static void SetColour(BoxContext* box, int r, int g, int b) {
  box->luma = (uint8_t)Clamp255(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  box->cb = (uint8_t)Clamp255(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  box->cr = (uint8_t)Clamp255(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  box->full_luma = (uint8_t)Clamp255((77 * r + 150 * g + 29 * b + 128) >> 8);
  box->full_cb = (uint8_t)Clamp255(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128);
  box->full_cr = (uint8_t)Clamp255(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);
}

int Configure(void** ctxp, int argc, char* argv[]) {
  if (argc != 5 && argc != 6) return -1;
  BoxContext box;
  memset(&box, 0, sizeof box);
  box.x = ParseCount(argv[1]);
  box.y = ParseCount(argv[2]);
  box.width = ParseCount(argv[3]);
  box.height = ParseCount(argv[4]);
  if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0) return -1;
  unsigned long rgb = 0xFFFFFF;
  if (argc == 6) {
    char* end = NULL;
    if (strlen(argv[5]) != 6) return -1;
    rgb = strtoul(argv[5], &end, 16);
    if (*end != '\0') return -1;
  }
  SetColour(&box, (int)(rgb >> 16) & 0xFF, (int)(rgb >> 8) & 0xFF, (int)rgb & 0xFF);
  BoxContext* ctx = malloc(sizeof *ctx);
  if (!ctx) return -1;
  *ctx = box;
  *ctxp = ctx;
  return 0;
}

/* Fills columns [x0, x1) of rows [y0, y1) of one plane, clipped to w x h. */
static void FillRect(uint8_t* plane, int linesize, int w, int h, int x0, int y0, int x1, int y1, uint8_t value) {
  if (x1 > w) x1 = w;
  if (y1 > h) y1 = h;
  if (x0 >= x1) return;
  for (int y = y0; y < y1; ++y) memset(plane + (ptrdiff_t)y * linesize + x0, value, (size_t)(x1 - x0));
}

void Process(void* ctx, VxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts) {
  (void)pts;
  const BoxContext* box = ctx;
  if (pix_fmt != AV_PIX_FMT_YUV420P && pix_fmt != AV_PIX_FMT_YUVJ420P) return;
  const int full = pix_fmt == AV_PIX_FMT_YUVJ420P;
  const int right = box->x + box->width;
  const int bottom = box->y + box->height;
  FillRect(picture->data[0], picture->linesize[0], width, height, box->x, box->y, right, bottom,
           full ? box->full_luma : box->luma);
  /* Chroma samples cover 2x2 pixels: every one the box touches is coloured. */
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const int cx0 = box->x / 2, cy0 = box->y / 2, cx1 = (right + 1) / 2, cy1 = (bottom + 1) / 2;
  FillRect(picture->data[1], picture->linesize[1], cw, ch, cx0, cy0, cx1, cy1, full ? box->full_cb : box->cb);
  FillRect(picture->data[2], picture->linesize[2], cw, ch, cx0, cy0, cx1, cy1, full ? box->full_cr : box->cr);
}

void Release(void* ctx) { free(ctx); }
