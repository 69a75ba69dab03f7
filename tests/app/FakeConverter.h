// Test doubles for the window's seams: a conversion service whose tasks the
// test ends by hand, from a worker thread as the real component does, and
// dialogs that answer from a script and remember what they were asked.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ConversionService.h"
#include "app/UserDialogs.h"

namespace vx::test {

class FakeConverter final : public TConversionService {
 public:
  struct Task {
    std::string Input;
    std::string Output;
    TOutputOptions Options;
    bool Started = false;
    bool Terminated = false;
    bool Failed = false;
  };

  // Script.
  bool LoadResult = true;
  std::map<std::string, TMediaDetails> Probes;  // a path not listed cannot be probed
  std::string ProbeThrowsOn;                    // this path raises as without libraries
  std::set<std::string> FailingInputs;
  std::set<std::string> FailingOutputs;
  bool StartThrows = false;
  bool OverwriteOutputs = true;  // as the window last set it

  // Record.
  std::vector<std::string> Calls;
  std::vector<Task> Tasks;  // the current task list
  std::vector<std::string> SubmittedOutputs;
  std::vector<TOutputOptions> SubmittedOptions;

  bool LoadLibraries(const std::string&, std::int32_t) override {
    if (!LoadResult) Error = "libavcodec.so.59: cannot open shared object file";
    return LoadResult;
  }
  std::string LastError() const override { return Error; }
  void SetEvents(TConversionEvents events) override {
    std::lock_guard lock(EventLock);
    Events = std::move(events);
  }
  void ClearTasks() override {
    Calls.push_back("ClearTasks");
    // Destroying a running task stops it; its termination arrives while
    // the caller waits, as with the real component.
    for (std::size_t index = 0; index < Tasks.size(); ++index)
      if (Tasks[index].Started && !Tasks[index].Terminated) Terminate(static_cast<int>(index), false, "");
    Tasks.clear();
  }
  void DeleteTask(std::int32_t index) override {
    Calls.push_back("DeleteTask");
    Tasks.erase(Tasks.begin() + index);
  }
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions*) override {
    Calls.push_back("AddInputTask " + fileName);
    if (FailingInputs.count(fileName)) {
      Error = fileName + ": no such file or directory";
      return -1;
    }
    Tasks.push_back({fileName, "", {}, false, false});
    return static_cast<std::int32_t>(Tasks.size() - 1);
  }
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override {
    Calls.push_back("SetTaskOutput " + fileName);
    SubmittedOutputs.push_back(fileName);
    SubmittedOptions.push_back(*options);
    if (FailingOutputs.count(Tasks.at(static_cast<std::size_t>(index)).Input)) {
      Error = "Could not open '" + fileName + "'";
      return false;
    }
    Tasks.at(static_cast<std::size_t>(index)).Output = fileName;
    return true;
  }
  void StartTasks(std::int32_t parallel) override {
    Calls.push_back("StartTasks " + std::to_string(parallel));
    if (StartThrows) throw std::runtime_error("Cannot create the task's thread");
    for (Task& task : Tasks) task.Started = true;
  }
  void StopTasks() override { Calls.push_back("StopTasks"); }
  void SetOverwriteOutputs(bool overwrite) override { OverwriteOutputs = overwrite; }
  std::string WrittenOutputName(std::int32_t index) const override {
    if (index < 0 || static_cast<std::size_t>(index) >= Tasks.size()) return {};
    const Task& task = Tasks[static_cast<std::size_t>(index)];
    return task.Terminated && !task.Failed ? task.Output : std::string();
  }
  void PauseTasks() override { Calls.push_back("PauseTasks"); }
  void ResumeTasks() override { Calls.push_back("ResumeTasks"); }
  bool ProbeFile(const std::string& fileName, TMediaDetails& details) override {
    if (fileName == ProbeThrowsOn) throw std::runtime_error("LibAVCodec not loaded.");
    const auto found = Probes.find(fileName);
    if (found == Probes.end()) return false;
    details = found->second;
    return true;
  }

  // Drive the running task from a worker thread, as the component does.
  void Progress(int index, int frame, int current_ms, std::int64_t size, int total_ms) {
    OnWorker([=, this] {
      std::lock_guard lock(EventLock);
      if (Events.OnProgress) Events.OnProgress(index, frame, 25, current_ms, 2.0f, 800.0f, size, total_ms);
    });
  }
  void Log(int index, const std::string& line) {
    OnWorker([=, this] {
      std::lock_guard lock(EventLock);
      if (Events.OnLog) Events.OnLog(index, llInfo, line);
    });
  }
  // The task's termination, then the end of the batch.
  void Finish(int index, bool exception, const std::string& message) {
    Tasks.at(static_cast<std::size_t>(index)).Terminated = true;
    Tasks.at(static_cast<std::size_t>(index)).Failed = exception;
    OnWorker([=, this] { Terminate(index, exception, message); });
  }
  bool HasCall(const std::string& call) const {
    for (const std::string& made : Calls)
      if (made == call) return true;
    return false;
  }

 private:
  static void OnWorker(const std::function<void()>& work) {
    std::thread worker(work);
    worker.join();
  }
  void Terminate(int index, bool exception, const std::string& message) {
    std::lock_guard lock(EventLock);
    Tasks.at(static_cast<std::size_t>(index)).Terminated = true;
    if (!Events.OnTerminate) return;
    Events.OnTerminate(index, !exception, exception, message);
    Events.OnTerminate(-1, true, false, "");
  }

  std::string Error;
  std::mutex EventLock;
  TConversionEvents Events;
};

class FakeDialogs final : public TUserDialogs {
 public:
  // Script.
  bool AnswerYes = true;
  QList<bool> Answers;                // answers to the next questions, in order; then AnswerYes
  std::function<void()> WhileAsking;  // runs while a question is open
  QStringList FilesToOpen;
  QString OfferedFilter;   // the group the last open dialog showed first
  QString FilterToChoose;  // the group the user leaves the open dialog on; empty: as offered
  QString FolderToChoose;
  bool DocumentOpens = true;
  bool ChooseOffered = false;  // the second button of a message offering one
  QString FileToOpen;          // the answer of the single-file open dialog
  QString FileToSave;          // the answer of the save dialog

  // Record.
  QStringList Messages;
  QStringList Offers;   // the second buttons offered with the messages
  QStringList Details;  // the details given with those messages
  QStringList Questions;
  int FolderDialogs = 0;
  int ModalDialogs = 0;
  QString ShownText;
  QString OpenedDocument;
  QString FileDialogStart;  // where the last single-file dialog started

  void ShowMessage(QWidget*, const QString& text, TMessageIcon) override { Messages << text; }
  bool ShowMessageOffering(QWidget*, const QString& text, TMessageIcon, const QString& action,
                           const QString& details) override {
    Messages << text;
    Offers << action;
    Details << details;
    return ChooseOffered;
  }
  bool AskYesNo(QWidget*, const QString& text) override {
    Questions << text;
    if (WhileAsking) WhileAsking();
    return Answers.isEmpty() ? AnswerYes : Answers.takeFirst();
  }
  QStringList OpenFiles(QWidget*, const QString&, QString& selectedFilter) override {
    OfferedFilter = selectedFilter;
    if (!FilterToChoose.isEmpty()) selectedFilter = FilterToChoose;
    return FilesToOpen;
  }
  QString BrowseForFolder(QWidget*, const QString&, const QString&) override {
    ++FolderDialogs;
    return FolderToChoose;
  }
  void ShowModal(QDialog&) override { ++ModalDialogs; }
  void ShowText(QWidget*, const QString&, const QString& text) override { ShownText = text; }
  bool OpenDocument(const QString& path) override {
    OpenedDocument = path;
    return DocumentOpens;
  }
  QString OpenFile(QWidget*, const QString&, const QString& startFolder, const QString&) override {
    FileDialogStart = startFolder;
    return FileToOpen;
  }
  QString SaveFile(QWidget*, const QString&, const QString& startPath, const QString&) override {
    FileDialogStart = startPath;
    return FileToSave;
  }
};

}  // namespace vx::test
