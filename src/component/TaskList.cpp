/*
 * Keeps the component's tasks in a vector of owning pointers, with each task's TaskIndex kept
 * equal to its slot. Add, Extract and Delete renumber so that the index stays right, and Get and
 * Extract reject bad indexes with std::out_of_range.
 */
#include "component/TaskList.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace vx {

// Without settling, the temporary output is removed quietly; the error_code overload keeps the
// destructor from throwing.
TFFmpeg::~TFFmpeg() {
  ShutdownRun();
  // A task that never delivered its end (removed before it started) leaves
  // no temporary file behind.
  if (!OutputSettled && !TemporaryOutput.empty()) {
    std::error_code error;
    std::filesystem::remove(TemporaryOutput, error);
  }
}

std::int32_t TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  // The size before the push is the new task's slot, so the first task gets 0.
  const auto index = static_cast<std::int32_t>(tasks_.size());
  task->TaskIndex = index;
  tasks_.push_back(std::move(task));
  return index;
}

void TFFmpegList::CheckIndex(std::int32_t index) const {
  if (index < 0 || index >= TaskCount())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

TFFmpeg& TFFmpegList::Get(std::int32_t index) const {
  CheckIndex(index);
  return *tasks_[static_cast<std::size_t>(index)];
}

// Each task is destroyed in list order before the vector is emptied.
void TFFmpegList::Clear() {
  for (auto& task : tasks_) task.reset();
  tasks_.clear();
}

void TFFmpegList::Delete(std::int32_t index) { Extract(index).reset(); }

std::unique_ptr<TFFmpeg> TFFmpegList::Extract(std::int32_t index) {
  CheckIndex(index);
  auto task = std::move(tasks_[static_cast<std::size_t>(index)]);
  tasks_.erase(tasks_.begin() + index);
  // Closes the gap: extracting index 1 of four tasks renumbers the old 2 and 3 as 1 and 2.
  for (std::size_t i = static_cast<std::size_t>(index); i < tasks_.size(); ++i)
    tasks_[i]->TaskIndex = static_cast<std::int32_t>(i);
  return task;
}

std::vector<std::unique_ptr<TFFmpeg>> TFFmpegList::ExtractAll() {
  std::vector<std::unique_ptr<TFFmpeg>> tasks;
  // The swap leaves the list empty, but the handed-over tasks keep their last TaskIndex.
  tasks.swap(tasks_);
  return tasks;
}

TFFmpeg* TFFmpegList::FindByThreadID(std::uint32_t id) const {
  // 0 is what an unstarted task holds, so it must never match.
  if (id == 0) return nullptr;
  for (const auto& task : tasks_)
    if (task->ThreadID == id) return task.get();
  return nullptr;
}

}  // namespace vx
