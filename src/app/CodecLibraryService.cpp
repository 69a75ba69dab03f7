/*
 * Implements the fallback service: libraries load through LoadCodecLibraries and files are probed
 * with the component's probe, while every attempt to add a task or set its output fails with one
 * fixed reason. Each failure stores its message in LastError_, which LastError returns.
 */
#include "app/CodecLibraryService.h"

#include "binding/CodecLibraries.h"

namespace vx {

namespace {
const char* const NoComponent = "This build has no conversion component.";
}

bool TCodecLibraryService::LoadLibraries(const std::string& folder, std::int32_t version) {
  // Any nonzero version asks for the versioned names, not only 1.
  const bool loaded = LoadCodecLibraries(folder, version != 0);
  if (!loaded) LastError_ = CodecLibrariesError();
  return loaded;
}

std::int32_t TCodecLibraryService::AddInputTask(const std::string&, TInputOptions*) {
  LastError_ = NoComponent;
  return -1;
}

bool TCodecLibraryService::SetTaskOutput(std::int32_t, const std::string&, TOutputOptions*) {
  LastError_ = NoComponent;
  return false;
}

bool TCodecLibraryService::ProbeFile(const std::string& fileName, TMediaDetails& details) {
  if (!Probe.LoadFile(fileName)) {
    LastError_ = Probe.LastError();
    return false;
  }
  // The details are reset only after the file opened, so a failed load leaves the caller's earlier
  // values in place.
  details = TMediaDetails{};
  if (Probe.VideoStreamCount() > 0) {
    TAVVideoInfo video;
    Probe.GetVideoInfo(video);
    details.HasVideo = true;
    details.Width = video.Width;
    details.Height = video.Height;
    details.FrameRateNum = video.FrameRateNum;
    details.FrameRateDen = video.FrameRateDen;
  }
  TAVFileInfo file;
  Probe.GetFileInfo(file);
  details.Duration = file.Duration;
  // The window reads one file at a time; keep nothing open between them.
  Probe.CloseFile();
  return true;
}

}  // namespace vx
