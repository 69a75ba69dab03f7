// Loading the codec libraries (avcodec, avformat, avutil, swscale,
// swresample, avfilter) and the runtime helper functions once per process.
//
// Called on the user-interface thread at start-up, before any worker thread
// exists; the function variables it fills (FFmpegApi.h, MyUtil.h) are then
// read without locks by every thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace vx {

// Per library: Load<Lib> is true when the library is open and every entry
// point is resolved; on false ErrorText receives the library's error text
// (it is left untouched on true). RegisterAll is kept for callers: the 5.1
// libraries register their codecs and formats themselves.
bool LoadAVCodec(std::string& ErrorText, bool Versioned, bool RegisterAll);
bool LoadAVFormat(std::string& ErrorText, bool Versioned, bool RegisterAll);
bool LoadAVUtil(std::string& ErrorText, bool Versioned);
bool LoadSwScale(std::string& ErrorText, bool Versioned);
bool LoadSwResample(std::string& ErrorText, bool Versioned);
bool LoadAVFilter(std::string& ErrorText, bool Versioned);
bool LoadMyUtil(std::string& ErrorText);

bool AVCodecLoaded();
bool AVFormatLoaded();
bool AVUtilLoaded();
bool SwScaleLoaded();
bool SwResampleLoaded();
bool AVFilterLoaded();
bool MyUtilLoaded();

void UnloadAVCodec();
void UnloadAVFormat();
void UnloadAVUtil();
void UnloadSwScale();
void UnloadSwResample();
void UnloadAVFilter();
void UnloadMyUtil();

// The file name a library is asked for: the soname ("libavcodec.so.59") when
// Versioned, else the plain development name ("libavcodec.so").
enum class TCodecLibrary { AVCodec, AVFormat, AVUtil, SwScale, SwResample, AVFilter };
std::string CodecLibraryFileName(TCodecLibrary library, bool Versioned);

// Loads all libraries, the program's folder (Folder) first, then the system's
// search. Stops at the first failure, unloads what it loaded and keeps the
// failure's text in CodecLibrariesError(). A second call after success returns
// true at once and ignores Folder.
bool LoadCodecLibraries(const std::string& Folder, bool Versioned);
void UnloadCodecLibraries();
bool CodecLibrariesLoaded();
std::string CodecLibrariesError();

// Library messages above this level (-1 quiet, 0 error, 1 info, 2 debug,
// 3 all; see LibraryLogLevels.h) are dropped by the log callback. Set after a
// successful load and whenever the log level changes.
extern std::atomic<int> LibraryLogLevel;

// Sets the libraries' log level (project numbering) and reads it back into
// LibraryLogLevel. Does nothing while the libraries are not loaded.
void SetLibraryLogLevel(int level);

// Serialises every codec open and close and the stream-information probe of
// input opening across all engines of the process.
std::mutex& CodecLock();

}  // namespace vx
