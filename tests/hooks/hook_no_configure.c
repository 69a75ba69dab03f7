/* Test plug-in with "Process" only: records the context it is given. */
#define VEXLUNE_FRAME_HOOK_PLUGIN
#include "binding/FrameHookPlugin.h"

static int calls;
static void* last_context = (void*)1;

VX_HOOK_EXPORT int NoConfigureCalls(void) { return calls; }
VX_HOOK_EXPORT void* NoConfigureLastContext(void) { return last_context; }

void Process(void* ctx, VxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts) {
  (void)picture;
  (void)pix_fmt;
  (void)width;
  (void)height;
  (void)pts;
  ++calls;
  last_context = ctx;
}
