// The batch's slots and the runner that feeds them. One row at a time the
// window's own component is the only slot and the convert-again timer paces
// the rows; several rows at once each slot is a component of its own and a
// slot that frees takes the next row at once. A row is prepared (its input
// opened) only when it gets its slot, so at most one input per slot is open.
// The progress bar and the "File Size : " panel follow the oldest running
// row; every row's Progress cell shows its own progress.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/StatusPanel.h"

namespace vx {

int TForm1::SimultaneousConversions() const {
  if (!MakeConversionService) return 1;
  return std::max(1, Form4->SpinEditSimultaneous->value());
}

void TForm1::ConnectRunner() {
  Runner_.Events.Rows = [this] { return BatchRows(); };
  Runner_.Events.Settings = [this] {
    TRowSettings settings;
    settings.Choices = BatchChoices();
    settings.OutputFolder = EditOutputFolder->text().trimmed().toStdString();
    settings.Overwrite = Form4->CheckBoxOverwrite->isChecked() ? omOverwrite : omKeepExisting;
    settings.CodecThreads = SlotCodecThreads_;
    // Names are unique across the whole batch, in the row's mirrored
    // subfolder when the folder structure is kept.
    settings.OutputName = [this](const std::string& input, int row) {
      return RowOutputFile(ListView1->topLevelItem(row), input);
    };
    return settings;
  };
  Runner_.Events.RowStarting = [this](int row, int slot, int pass) { BatchRowStarting(row, slot, pass); };
  Runner_.Events.RowPrepared = [this](int, int slot, const TPreparedRow& prepared) {
    // The name this row is written to.
    QTreeWidgetItem* item = BatchSlots_[static_cast<std::size_t>(slot)]->Item;
    if (item && !prepared.Output.empty()) item->setToolTip(colOutput, QString::fromStdString(prepared.Output.string()));
  };
  Runner_.Events.RowFailed = [this](int row, int slot, const TPreparedRow& prepared) {
    BatchRowFailed(slot, row, prepared);
  };
  Runner_.Events.RowEnded = [this](const TRowEnd& end) { BatchRowEnded(end); };
  Runner_.Events.BatchEnded = [this](TBatchEnd end) { BatchEnded(end); };
}

void TForm1::StartBatch(int slotCount) {
  const bool paced = slotCount <= 1;
  SetControlsEnabled(false);
  StartBatchStatus();
  ClearTasks();
  ProgressBar1->setValue(0);
  BatchSlots_.clear();
  if (paced) {
    SlotCodecThreads_ = 0;
    BatchSlots_.push_back(MainSlot_.get());
  } else {
    // Fewer checked rows than slots: the rows there are share the cores.
    int checked = 0;
    for (const TBatchRow& row : BatchRows()) checked += row.Checked;
    SlotCodecThreads_ = RowCodecThreads(0, std::clamp(checked, 1, slotCount), MachineCores());
    while (static_cast<int>(Slots_.size()) < slotCount) {
      Slots_.push_back(std::make_unique<TRowSlot>(MakeConversionService()));
      ConnectSlot(*Slots_.back());
    }
    const bool overwrite = Form4->CheckBoxOverwrite->isChecked();
    for (int index = 0; index < slotCount; ++index) {
      TRowSlot& slot = *Slots_[static_cast<std::size_t>(index)];
      slot.Service.SetOverwriteOutputs(overwrite);
      BatchSlots_.push_back(&slot);
    }
  }
  if (paced) TimerConvertAgain->start();
  BatchGoals_.clear();
  std::vector<TRowTasks*> slotTasks;
  const TRowGoal goal = CurrentGoal();
  const std::string catalogueText = ComboOutputFormat->currentText().toStdString();
  for (TRowSlot* slot : BatchSlots_) {
    BatchGoals_.push_back(std::make_unique<TGoalRowTasks>(*slot, goal, catalogueText, [this, slot](std::int32_t index) {
      PostSlotTerminate(*slot, index, false, false, {});
    }));
    slotTasks.push_back(BatchGoals_.back().get());
  }
  Runner_.Start(std::move(slotTasks), paced);
}

std::vector<TForm1::TRowSlot*> TForm1::AllSlots() const {
  std::vector<TRowSlot*> all{MainSlot_.get()};
  for (const auto& slot : Slots_) all.push_back(slot.get());
  return all;
}

int TForm1::BatchSlotIndex(const TRowSlot* slot) const {
  const auto found = std::find(BatchSlots_.begin(), BatchSlots_.end(), slot);
  return found == BatchSlots_.end() ? -1 : static_cast<int>(found - BatchSlots_.begin());
}

void TForm1::PauseAllTasks() { Runner_.PauseTasks(); }

void TForm1::ResumeAllTasks() { Runner_.ResumeTasks(); }

void TForm1::StopAllTasks() {
  Runner_.Stop();
  // Outside a batch, too: whatever a slot still runs stops.
  for (TRowSlot* slot : AllSlots())
    if (BatchSlotIndex(slot) < 0) slot->StopTasks();
}

// --- the components' events: any thread, under the component's lock --------

void TForm1::ConnectSlot(TRowSlot& slot) {
  slot.Service.SetEvents({
      [this, &slot](std::int32_t AIndex, std::int32_t frame, std::int32_t, std::int32_t current, float, float,
                    std::int64_t size,
                    std::int32_t total) { PostSlotProgress(slot, AIndex, frame, current, size, total); },
      [this, &slot](std::int32_t AIndex, bool finished, bool exception, const std::string& message) {
        PostSlotTerminate(slot, AIndex, finished, exception, message);
      },
      [this, &slot](std::int32_t AIndex, TLogLevel, const std::string& message) { PostSlotLog(slot, AIndex, message); },
  });
}

void TForm1::PostSlotProgress(TRowSlot& slot, std::int32_t AIndex, std::int32_t AFrameNumber,
                              std::int32_t ACurrentDuration, std::int64_t ACurrentSize,
                              std::int32_t ATotalOutputDuration) {
  if (AIndex < 0) return;
  const unsigned generation = slot.Generation.load();
  TRowSlot* target = &slot;
  QMetaObject::invokeMethod(
      this,
      [=, this] {
        if (generation == target->Generation.load())
          SlotProgress(target, AFrameNumber, ACurrentDuration, ACurrentSize, ATotalOutputDuration);
      },
      Qt::QueuedConnection);
}

void TForm1::PostSlotTerminate(TRowSlot& slot, std::int32_t AIndex, bool AFinished, bool AException,
                               const std::string& AMessage) {
  const unsigned generation = slot.Generation.load();
  TRowSlot* target = &slot;
  QMetaObject::invokeMethod(
      this,
      [=, this] {
        if (generation == target->Generation.load()) SlotTerminated(target, AIndex, AFinished, AException, AMessage);
      },
      Qt::QueuedConnection);
}

void TForm1::PostSlotLog(TRowSlot& slot, std::int32_t AIndex, const std::string& AMsg) {
  // Lines of other threads (AIndex -1) belong to no row.
  if (AIndex < 0) return;
  const unsigned generation = slot.Generation.load();
  const QString line = QString::fromStdString(AMsg).trimmed();
  TRowSlot* target = &slot;
  QMetaObject::invokeMethod(
      this,
      [=, this] {
        if (generation == target->Generation.load()) SlotLog(target, line);
      },
      Qt::QueuedConnection);
}

// --- the same events on the GUI thread ---------------------------------------

void TForm1::SlotProgress(TRowSlot* slot, std::int32_t AFrameNumber, std::int32_t ACurrentDuration,
                          std::int64_t ACurrentSize, std::int32_t ATotalOutputDuration) {
  const int row = Runner_.SlotRow(BatchSlotIndex(slot));
  if (row < 0) return;
  const std::int64_t percent = ProgressPercent(ACurrentDuration, ATotalOutputDuration);
  QTreeWidgetItem* item = slot->Item;
  if (item) {
    item->setText(colProgress, QString::fromStdString(ProgressCellText(percent)));
    item->setText(colFrames, QString::fromStdString(FramesCellText(AFrameNumber)));
  }
  BatchStatus->RowProgress(BatchPosition(row), ACurrentDuration);
  const std::vector<int> running = Runner_.RunningRows();
  if (!running.empty() && running.front() == row) {
    if (item) ListView1->scrollToItem(item);
    ShowRunningFile(item, ACurrentSize);
    // The bar's range is 0 to 100; a value past it would be ignored, not
    // shown full.
    ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)));
  }
  ShowBatchStatus();
}

void TForm1::SlotTerminated(TRowSlot* slot, std::int32_t AIndex, bool AFinished, bool AException,
                            const std::string& AMessage) {
  const int index = BatchSlotIndex(slot);
  if (index < 0 || index >= static_cast<int>(BatchGoals_.size())) return;
  TGoalRowTasks& tasks = *BatchGoals_[static_cast<std::size_t>(index)];
  const std::vector<TGoalRowTasks::TEnd> passed = tasks.Ended({AIndex, AFinished, AException, AMessage});
  AppendGoalLog(slot->Item, tasks.TakeLogLines());
  for (const TGoalRowTasks::TEnd& end : passed)
    Runner_.TaskEnded(index, end.Index, end.Finished, end.Exception, end.Message);
  if (AIndex < 0 && Runner_.Paced() && QueueDone) ProgressBar1->setValue(0);
}

void TForm1::SlotLog(TRowSlot* slot, const QString& line) {
  QTreeWidgetItem* item = slot->Item;
  if (!item) return;
  QStringList lines = RowLog(item);
  if (lines.size() >= RowLogLimit) return;
  lines << line;
  item->setData(colFileName, RowLogRole, lines);
}

}  // namespace vx
