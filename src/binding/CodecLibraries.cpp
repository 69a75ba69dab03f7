/*
 * Binds the six codec libraries and the C helper pointers of ff at run time. Each library is a
 * function-local static TLibraryModule built from its soname, development name and entry table.
 * LoadCodecLibraries sets g_searchFolder for its duration and loads the modules in a fixed order.
 * It stops at the first failure and then unloads everything. g_allLoaded marks the combined state
 * and gates SetLibraryLogLevel, while a file-scope object masks floating-point exceptions for the
 * life of the process.
 */
#include "binding/CodecLibraries.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binding/FFmpegApi.h"
#include "binding/LibraryLogLevels.h"
#include "binding/LibraryModule.h"
#include "binding/MyUtil.h"

namespace vx {

// Stays 1 until a successful load reads back the libraries' own level.
std::atomic<int> LibraryLogLevel{1};

namespace {

// Each entry pairs a symbol name with a setter that casts the resolved address to the type of the
// ff pointer of the same name.
#define VX_ENTRY(name) EntryPoint{#name, [](void* p) { ff::name = reinterpret_cast<decltype(ff::name)>(p); }},

TLibraryModule& AVCodecModule() {
  // A function-local static is built on first use, so each module exists once and does not depend
  // on the order in which globals are initialised.
  static TLibraryModule module("libavcodec.so.59", "libavcodec.so", {VX_AVCODEC_ENTRIES(VX_ENTRY)});
  return module;
}
TLibraryModule& AVFormatModule() {
  static TLibraryModule module("libavformat.so.59", "libavformat.so", {VX_AVFORMAT_ENTRIES(VX_ENTRY)});
  return module;
}
TLibraryModule& AVUtilModule() {
  static TLibraryModule module("libavutil.so.57", "libavutil.so", {VX_AVUTIL_ENTRIES(VX_ENTRY)});
  return module;
}
TLibraryModule& SwScaleModule() {
  static TLibraryModule module("libswscale.so.6", "libswscale.so", {VX_SWSCALE_ENTRIES(VX_ENTRY)});
  return module;
}
TLibraryModule& SwResampleModule() {
  static TLibraryModule module("libswresample.so.4", "libswresample.so", {VX_SWRESAMPLE_ENTRIES(VX_ENTRY)});
  return module;
}
TLibraryModule& AVFilterModule() {
  static TLibraryModule module("libavfilter.so.8", "libavfilter.so", {VX_AVFILTER_ENTRIES(VX_ENTRY)});
  return module;
}

#undef VX_ENTRY

TLibraryModule& Module(TCodecLibrary library) {
  switch (library) {
    case TCodecLibrary::AVCodec:
      return AVCodecModule();
    case TCodecLibrary::AVFormat:
      return AVFormatModule();
    case TCodecLibrary::AVUtil:
      return AVUtilModule();
    case TCodecLibrary::SwScale:
      return SwScaleModule();
    case TCodecLibrary::SwResample:
      return SwResampleModule();
    case TCodecLibrary::AVFilter:
      return AVFilterModule();
  }
  // Reached only for a value outside the enumerators; it falls back to avcodec.
  return AVCodecModule();
}

// Set by LoadCodecLibraries for the time of one combined load: the folder the
// libraries are looked for first.
std::string g_searchFolder;
bool g_allLoaded = false;
bool g_myUtilLoaded = false;
std::string g_loadError;

// Gives ff::my_vsprintf a formatter that takes the buffer size and never writes past it.
int BoundedVsprintf(char* buffer, std::size_t size, const char* format, std::va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

// Floating-point environment of the process: saved when the program starts,
// every exception masked while the codecs run, restored when it ends.
class TFloatingPointEnvironment {
 public:
  // fegetenv keeps the start-up environment for the destructor; feholdexcept then clears the
  // exception flags and switches to non-stop mode.
  TFloatingPointEnvironment() {
    std::fegetenv(&saved_);
    std::feholdexcept(&masked_);
  }
  ~TFloatingPointEnvironment() { std::fesetenv(&saved_); }

 private:
  std::fenv_t saved_{};
  std::fenv_t masked_{};
};

// As a namespace-scope object it is constructed before main runs and destroyed at program exit.
const TFloatingPointEnvironment g_floatingPointEnvironment;

}  // namespace

std::string CodecLibraryFileName(TCodecLibrary library, bool Versioned) {
  return Module(library).FileNameFor(Versioned);
}

bool LoadAVCodec(std::string& ErrorText, bool Versioned, bool /*RegisterAll*/) {
  return AVCodecModule().Load(ErrorText, Versioned, g_searchFolder);
}
bool LoadAVFormat(std::string& ErrorText, bool Versioned, bool /*RegisterAll*/) {
  return AVFormatModule().Load(ErrorText, Versioned, g_searchFolder);
}
bool LoadAVUtil(std::string& ErrorText, bool Versioned) {
  return AVUtilModule().Load(ErrorText, Versioned, g_searchFolder);
}
bool LoadSwScale(std::string& ErrorText, bool Versioned) {
  return SwScaleModule().Load(ErrorText, Versioned, g_searchFolder);
}
bool LoadSwResample(std::string& ErrorText, bool Versioned) {
  return SwResampleModule().Load(ErrorText, Versioned, g_searchFolder);
}
bool LoadAVFilter(std::string& ErrorText, bool Versioned) {
  return AVFilterModule().Load(ErrorText, Versioned, g_searchFolder);
}

// The helper functions are the C library's own: binding them cannot fail.
bool LoadMyUtil(std::string& /*ErrorText*/) {
  // Assigning addresses of standard functions cannot fail, so the function returns true
  // unconditionally.
  ff::my_vsprintf = &BoundedVsprintf;
  ff::my_fprintf = &std::fprintf;
  ff::my_snprintf = &std::snprintf;
  ff::my_fopen = &std::fopen;
  ff::my_ftell = &std::ftell;
  ff::my_fread = &std::fread;
  ff::my_fwrite = &std::fwrite;
  ff::my_fseek = &std::fseek;
  ff::my_fclose = &std::fclose;
  ff::my_strtok = &std::strtok;
  ff::my_strtol = &std::strtol;
  ff::my_strtod = &std::strtod;
  g_myUtilLoaded = true;
  return true;
}

bool AVCodecLoaded() { return AVCodecModule().Loaded(); }
bool AVFormatLoaded() { return AVFormatModule().Loaded(); }
bool AVUtilLoaded() { return AVUtilModule().Loaded(); }
bool SwScaleLoaded() { return SwScaleModule().Loaded(); }
bool SwResampleLoaded() { return SwResampleModule().Loaded(); }
bool AVFilterLoaded() { return AVFilterModule().Loaded(); }
bool MyUtilLoaded() { return g_myUtilLoaded; }

void UnloadAVCodec() { AVCodecModule().Unload(); }
void UnloadAVFormat() { AVFormatModule().Unload(); }
void UnloadAVUtil() { AVUtilModule().Unload(); }
void UnloadSwScale() { SwScaleModule().Unload(); }
void UnloadSwResample() { SwResampleModule().Unload(); }
void UnloadAVFilter() { AVFilterModule().Unload(); }
void UnloadMyUtil() {
  ff::my_vsprintf = nullptr;
  ff::my_fprintf = nullptr;
  ff::my_snprintf = nullptr;
  ff::my_fopen = nullptr;
  ff::my_ftell = nullptr;
  ff::my_fread = nullptr;
  ff::my_fwrite = nullptr;
  ff::my_fseek = nullptr;
  ff::my_fclose = nullptr;
  ff::my_strtok = nullptr;
  ff::my_strtol = nullptr;
  ff::my_strtod = nullptr;
  g_myUtilLoaded = false;
}

bool LoadCodecLibraries(const std::string& Folder, bool Versioned) {
  // After a success a repeat call returns at once, leaving Folder unused and the error text
  // untouched.
  if (g_allLoaded) return true;
  g_loadError.clear();
  // The folder is searched by path, so neither the current directory nor
  // PATH is changed (on this platform neither steers the library search).
  struct SearchFolderScope {
    // The destructor clears g_searchFolder on every exit path, so single Load<Lib> calls made
    // later do not search this folder.
    explicit SearchFolderScope(const std::string& folder) { g_searchFolder = folder; }
    ~SearchFolderScope() { g_searchFolder.clear(); }
  } scope(Folder);

  // The && chain stops at the first failing load, whose text stays in g_loadError; avcodec is
  // tried first and the C helpers last.
  g_allLoaded = LoadAVCodec(g_loadError, Versioned, true) && LoadAVFormat(g_loadError, Versioned, true) &&
                LoadAVUtil(g_loadError, Versioned) && LoadSwScale(g_loadError, Versioned) &&
                LoadSwResample(g_loadError, Versioned) && LoadAVFilter(g_loadError, Versioned) &&
                LoadMyUtil(g_loadError);
  if (g_allLoaded) {
    // Converts the libraries' current level into project numbering so that the log callback
    // filters by it.
    LibraryLogLevel = NumberFromLibraryLevel(ff::av_log_get_level());
  } else {
    // Unloads every module, including those this call never reached, and clears the helper
    // pointers.
    UnloadCodecLibraries();
  }
  return g_allLoaded;
}

void UnloadCodecLibraries() {
  // Cleared first, so CodecLibrariesLoaded reports false while the modules are being closed.
  g_allLoaded = false;
  UnloadAVCodec();
  UnloadAVFormat();
  UnloadAVUtil();
  UnloadSwScale();
  UnloadSwResample();
  UnloadAVFilter();
  UnloadMyUtil();
}

bool CodecLibrariesLoaded() { return g_allLoaded; }
std::string CodecLibrariesError() { return g_loadError; }

void SetLibraryLogLevel(int level) {
  // The av_log functions are ff pointers, and g_allLoaded is only true while they are bound.
  if (!g_allLoaded) return;
  ff::av_log_set_level(LibraryLevelFromNumber(level));
  // Reads the level back instead of storing level, so LibraryLogLevel holds what the library
  // actually accepted.
  LibraryLogLevel = NumberFromLibraryLevel(ff::av_log_get_level());
}

std::mutex& CodecLock() {
  // A single mutex for the whole process, created on the first call.
  static std::mutex lock;
  return lock;
}

}  // namespace vx
