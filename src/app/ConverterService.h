// The conversion service of the program: the conversion component itself,
// seen through the window's interface. Made on the GUI thread, which runs the
// application's event loop (the component's serial mode and its queued
// deliveries need it).
#pragma once

#include "app/ConversionService.h"
#include "component/Converter.h"

namespace vx {

class TConverterService final : public TConversionService {
 public:
  bool LoadLibraries(const std::string& folder, std::int32_t version) override {
    return Converter.LoadLibraries(folder, version);
  }
  std::string LastError() const override { return Converter.LastError(); }
  void SetEvents(TConversionEvents events) override;
  void ClearTasks() override { Converter.ClearTasks(); }
  void DeleteTask(std::int32_t index) override { Converter.DeleteTask(index); }
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) override {
    return Converter.AddInputTask(fileName, options);
  }
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override {
    return Converter.SetTaskOutput(index, fileName, options);
  }
  void StartTasks(std::int32_t parallel) override { Converter.StartTasks(parallel); }
  void StopTasks() override { Converter.StopTasks(); }
  void SetOverwriteOutputs(bool overwrite) override { Converter.SetOverwriteOutputs(overwrite); }
  std::string WrittenOutputName(std::int32_t index) const override;
  void PauseTasks() override { Converter.PauseTasks(); }
  void ResumeTasks() override { Converter.ResumeTasks(); }
  // Uses the component's probe; the window calls it from one thread at a
  // time (its file-adding worker). A failure leaves LastError alone: the
  // probe runs beside the GUI thread, which owns LastError.
  bool ProbeFile(const std::string& fileName, TMediaDetails& details) override;

 private:
  TConverter Converter;
};

}  // namespace vx
