#include "app/CodecLibraryService.h"

#include "binding/CodecLibraries.h"

namespace vx {

namespace {
const char* const NoComponent = "This build has no conversion component.";
}

bool TCodecLibraryService::LoadLibraries(const std::string& folder, std::int32_t version) {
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

bool TCodecLibraryService::ProbeFile(const std::string&, TMediaDetails&) {
  LastError_ = NoComponent;
  return false;
}

}  // namespace vx
