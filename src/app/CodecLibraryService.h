// The conversion service of the program while the conversion component's
// task runner is not part of the build: it loads the codec libraries and
// probes files for real, and reports every task as failed, with a reason the
// rows show. GUI thread only; it raises no event.
#pragma once

#include "app/ConversionService.h"
#include "component/AVProbe.h"

namespace vx {

class TCodecLibraryService final : public TConversionService {
 public:
  bool LoadLibraries(const std::string& folder, std::int32_t version) override;
  std::string LastError() const override { return LastError_; }
  void SetEvents(TConversionEvents) override {}
  void ClearTasks() override {}
  void DeleteTask(std::int32_t) override {}
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) override;
  bool SetTaskOutput(std::int32_t index, const std::string& fileName,
                     TOutputOptions* options) override;
  void StartTasks(std::int32_t) override {}
  void StopTasks() override {}
  void PauseTasks() override {}
  void ResumeTasks() override {}
  bool ProbeFile(const std::string& fileName, TMediaDetails& details) override;

 private:
  TAVProbe Probe;
  std::string LastError_;
};

}  // namespace vx
