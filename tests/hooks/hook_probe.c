/* Test plug-in with all three entry points. Configure fails when any word is
   "fail"; otherwise every context gets the next id (1, 2, ...). Process
   records what it was given, writes the context id into the first pixel and
   then points data[0] elsewhere, which must not reach the next hook. */
#define VEXLUNE_FRAME_HOOK_PLUGIN
#include "binding/FrameHookPlugin.h"

#include <stdlib.h>
#include <string.h>

#include "HookProbe.h"

typedef struct ProbeContext {
  int id;
} ProbeContext;

static ProbeStats stats;

VX_HOOK_EXPORT ProbeStats* ProbeHookStats(void) { return &stats; }
VX_HOOK_EXPORT void ProbeHookReset(void) { memset(&stats, 0, sizeof stats); }

int Configure(void** ctxp, int argc, char* argv[]) {
  stats.last_argc = argc;
  for (int i = 0; i < argc && i < PROBE_MAX_WORDS; ++i) {
    strncpy(stats.last_words[i], argv[i], sizeof stats.last_words[i] - 1);
    stats.last_words[i][sizeof stats.last_words[i] - 1] = '\0';
  }
  if (argv[argc] != NULL) return 1;
  for (int i = 0; i < argc; ++i)
    if (strcmp(argv[i], "fail") == 0) return 7;
  ProbeContext* ctx = calloc(1, sizeof *ctx);
  if (!ctx) return 1;
  ctx->id = ++stats.configured;
  *ctxp = ctx;
  return 0;
}

void Process(void* ctx, VxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts) {
  const ProbeContext* probe = ctx;
  if (stats.processed < PROBE_MAX_CALLS) {
    stats.process_order[stats.processed] = probe->id;
    stats.seen_plane[stats.processed] = picture->data[0];
  }
  ++stats.processed;
  stats.last_pix_fmt = pix_fmt;
  stats.last_width = width;
  stats.last_height = height;
  stats.last_pts = pts;
  picture->data[0][0] = (uint8_t)probe->id;
  picture->data[0] = (uint8_t*)ctx;
}

void Release(void* ctx) {
  const ProbeContext* probe = ctx;
  if (stats.released < PROBE_MAX_CALLS) stats.release_order[stats.released] = probe->id;
  ++stats.released;
  free(ctx);
}
