// A conversion component as a batch's slot (TRowTasks), for programs that
// drive TBatchRunner with TConverter itself.
#pragma once

#include "component/Converter.h"
#include "profiles/BatchRunner.h"

namespace vx {

class TConverterTasks final : public TRowTasks {
 public:
  explicit TConverterTasks(TConverter& converter) : converter_(converter) {}

  TConverter& Converter() const { return converter_; }

  std::string LastError() const override { return converter_.LastError(); }
  void ClearTasks() override { converter_.ClearTasks(); }
  void DeleteTask(std::int32_t index) override { converter_.DeleteTask(index); }
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) override {
    return converter_.AddInputTask(fileName, options);
  }
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override {
    return converter_.SetTaskOutput(index, fileName, options);
  }
  void StartTasks(std::int32_t parallel) override { converter_.StartTasks(parallel); }
  void StopTasks() override { converter_.StopTasks(); }
  void PauseTasks() override { converter_.PauseTasks(); }
  void ResumeTasks() override { converter_.ResumeTasks(); }
  std::string WrittenOutputName(std::int32_t index) const override {
    if (index < 0 || index >= converter_.TaskCount()) return {};
    return converter_.Tasks(index).WrittenOutputName;
  }

 private:
  TConverter& converter_;
};

}  // namespace vx
