/* What the probe plug-in (hook_probe.c) saw, read by the tests through its
   exported function "ProbeHookStats". One record per loaded copy of the
   plug-in file; tests reset it with "ProbeHookReset". */
#ifndef VEXLUNE_TEST_HOOK_PROBE_H
#define VEXLUNE_TEST_HOOK_PROBE_H

#include <stdint.h>

#define PROBE_MAX_CALLS 16
#define PROBE_MAX_WORDS 64

typedef struct ProbeStats {
  int configured;                             /* successful Configure calls */
  int last_argc;                              /* argc of the last Configure call */
  char last_words[PROBE_MAX_WORDS][512];      /* its words (cut to 511 characters) */
  int processed;                              /* Process calls */
  int process_order[PROBE_MAX_CALLS];         /* context id per Process call */
  const uint8_t* seen_plane[PROBE_MAX_CALLS]; /* data[0] per Process call */
  int last_pix_fmt, last_width, last_height;
  int64_t last_pts;
  int released;                       /* Release calls */
  int release_order[PROBE_MAX_CALLS]; /* context id per Release call */
} ProbeStats;

typedef ProbeStats* (*ProbeHookStatsFunc)(void);
typedef void (*ProbeHookResetFunc)(void);

#endif /* VEXLUNE_TEST_HOOK_PROBE_H */
