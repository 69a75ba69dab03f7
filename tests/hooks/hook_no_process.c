/* Test plug-in without "Process": it must never be added. */
#define VEXLUNE_FRAME_HOOK_PLUGIN
#include "binding/FrameHookPlugin.h"

int Configure(void** ctxp, int argc, char* argv[]) {
  (void)argc;
  (void)argv;
  *ctxp = 0;
  return 0;
}

void Release(void* ctx) { (void)ctx; }
