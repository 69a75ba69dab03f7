/* The frame hook plug-in interface: what a plug-in shared object exports and
   how the engine calls it. Plain C, so that plug-ins can be written in C or
   C++ and built without any other header of the project.

   A plug-in exports, with C linkage and default visibility:
     "Process"    required
     "Configure"  optional; required when the hook is given arguments
     "Release"    optional

   Call contract:
   - Configure(ctxp, argc, argv) is called once per hook entry, when the hook
     is added (the option "vhook"). argv[0] is the plug-in's file name as the
     option wrote it, argv[1..argc-1] its arguments, argv[argc] is NULL.
     The array and its words live only for the call: copy what you keep. The
     plug-in stores its private context in *ctxp (NULL on entry) and returns 0
     on success; any other value rejects the hook (the context stored so far
     is dropped without Release, so free it before failing). Calls of
     Configure are serialised across the whole process, so a plug-in may use
     getopt() there (reset optind first: it keeps its value between calls).
   - Process(ctx, picture, pix_fmt, width, height, pts) is called on the
     task's worker thread for every decoded picture, hooks in the order they
     were added. ctx is what Configure stored (NULL without Configure). The
     plug-in changes the pixels in place; the plane pointers and line sizes
     are the engine's and only valid during the call (changing them in the
     structure has no effect). Hooks of different tasks may run at the same
     time: keep state in ctx, not in globals.
   - Release(ctx) is called once when the task's hook chain is emptied (end
     of the task's run or reset of the task), on whichever thread does that.
   - The shared object is loaded once per file name and never unloaded;
     several hook entries (and several tasks) may share it, each with its
     own context.

   Pictures: pix_fmt is the libraries' pixel format number (enum AVPixelFormat
   of <libavutil/pixfmt.h>, e.g. AV_PIX_FMT_YUV420P); width and height are in
   pixels; plane p holds rows of linesize[p] bytes, planes a format does not
   have are NULL with line size 0. A plug-in leaves formats it does not handle
   untouched. pts is the picture's time stamp in microseconds of input time,
   or INT64_MIN when the picture has none. */
#ifndef VEXLUNE_FRAME_HOOK_PLUGIN_H
#define VEXLUNE_FRAME_HOOK_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One picture: four plane pointers and four line sizes (bytes per row). */
typedef struct VxHookPicture {
  uint8_t* data[4];
  int linesize[4];
} VxHookPicture;

typedef int (*VxHookConfigureFunc)(void** ctxp, int argc, char* argv[]);
typedef void (*VxHookProcessFunc)(void* ctx, VxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts);
typedef void (*VxHookReleaseFunc)(void* ctx);

/* A plug-in defines VEXLUNE_FRAME_HOOK_PLUGIN before including this header:
   the prototypes below then check its definitions against the interface and
   export them. */
#ifdef VEXLUNE_FRAME_HOOK_PLUGIN
#define VX_HOOK_EXPORT __attribute__((visibility("default")))
VX_HOOK_EXPORT int Configure(void** ctxp, int argc, char* argv[]);
VX_HOOK_EXPORT void Process(void* ctx, VxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts);
VX_HOOK_EXPORT void Release(void* ctx);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXLUNE_FRAME_HOOK_PLUGIN_H */
