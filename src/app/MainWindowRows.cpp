// A batch that converts several rows at once: each running row has a slot,
// a conversion component of its own, and TRowScheduler decides which row
// takes a slot when one frees. A row is prepared (its input opened) only when
// it gets its slot, so at most one input per slot is open. The progress bar
// and the "File Size : " panel follow the oldest running row; every row's
// Progress cell shows its own progress.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <exception>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/StatusPanel.h"
#include "app/UserDialogs.h"

namespace vx {

int TForm1::SimultaneousConversions() const {
  if (!MakeConversionService) return 1;
  return std::max(1, Form4->SpinEditSimultaneous->value());
}

void TForm1::PauseAllTasks() {
  Converter.PauseTasks();
  for (const auto& slot : Slots_) slot->Service->PauseTasks();
}

void TForm1::ResumeAllTasks() {
  // The user's pause outlasts the pauses the window makes for a question.
  if (BatchPaused_) return;
  Converter.ResumeTasks();
  for (const auto& slot : Slots_) slot->Service->ResumeTasks();
}

void TForm1::StopAllTasks() {
  Converter.StopTasks();
  for (const auto& slot : Slots_) slot->Service->StopTasks();
}

void TForm1::ClearSlots() {
  for (const auto& slot : Slots_) {
    slot->Service->ClearTasks();
    slot->Generation.fetch_add(1);
    slot->Row = -1;
    slot->Item = nullptr;
    slot->Output.clear();
  }
  Scheduler_.reset();
}

bool TForm1::NothingRunning() const { return Scheduler_ ? Scheduler_->Running().empty() : !Converting; }

void TForm1::ConnectSlot(int index) {
  TRowSlot* slot = Slots_[static_cast<std::size_t>(index)].get();
  // The handlers run on the slot's worker threads: they post and return.
  slot->Service->SetEvents({
      [this, slot, index](std::int32_t AIndex, std::int32_t frame, std::int32_t, std::int32_t current, float, float,
                          std::int64_t size, std::int32_t total) {
        if (AIndex < 0) return;
        const unsigned generation = slot->Generation.load();
        QMetaObject::invokeMethod(
            this,
            [=, this] {
              if (generation == slot->Generation.load()) SlotProgress(index, frame, current, size, total);
            },
            Qt::QueuedConnection);
      },
      [this, slot, index](std::int32_t AIndex, bool, bool exception, const std::string& message) {
        const unsigned generation = slot->Generation.load();
        const QString text = QString::fromStdString(message);
        QMetaObject::invokeMethod(
            this,
            [=, this] {
              if (generation == slot->Generation.load()) SlotTerminated(index, AIndex, exception, text);
            },
            Qt::QueuedConnection);
      },
      [this, slot, index](std::int32_t AIndex, TLogLevel, const std::string& message) {
        if (AIndex < 0) return;  // lines of other threads belong to no row
        const unsigned generation = slot->Generation.load();
        const QString line = QString::fromStdString(message).trimmed();
        QMetaObject::invokeMethod(
            this,
            [=, this] {
              if (generation == slot->Generation.load()) SlotLog(index, line);
            },
            Qt::QueuedConnection);
      },
  });
}

void TForm1::StartParallelBatch(int slotCount) {
  Converting = true;
  StopAll = false;
  QueueDone = false;
  LastRow = false;
  ConvertingItem = nullptr;
  SetControlsEnabled(false);
  StartBatchStatus();
  ClearTasks();
  CurrentRow = -1;
  ProgressBar1->setValue(0);

  // Fewer checked rows than slots: the rows there are share the cores.
  int checked = 0;
  for (const TBatchRow& row : BatchRows()) checked += row.Checked;
  SlotCodecThreads_ = RowCodecThreads(0, std::clamp(checked, 1, slotCount), MachineCores());

  while (static_cast<int>(Slots_.size()) < slotCount) {
    auto slot = std::make_unique<TRowSlot>();
    slot->Service = MakeConversionService();
    Slots_.push_back(std::move(slot));
    ConnectSlot(static_cast<int>(Slots_.size()) - 1);
  }
  const bool overwrite = Form4->CheckBoxOverwrite->isChecked();
  for (const auto& slot : Slots_) slot->Service->SetOverwriteOutputs(overwrite);
  Scheduler_ = std::make_unique<TRowScheduler>(slotCount);
  FillSlots();
}

void TForm1::FillSlots() {
  if (!Scheduler_) return;
  // While paused no row takes a freed slot.
  while (!BatchPaused_) {
    const std::optional<int> row = Scheduler_->NextRow(BatchRows());
    if (!row) break;
    TRowSlot* free = nullptr;
    for (int index = 0; index < Scheduler_->Slots() && index < static_cast<int>(Slots_.size()); ++index)
      if (Slots_[static_cast<std::size_t>(index)]->Row < 0) {
        free = Slots_[static_cast<std::size_t>(index)].get();
        break;
      }
    // The scheduler hands out a row only while a slot is free.
    const bool started = free && StartRowInSlot(*free, *row);
    // A message box while preparing the row runs the event loop, in which
    // the batch may have ended.
    if (!Scheduler_) return;
    if (!started) Scheduler_->Ended(*row);
  }
  if (!Scheduler_->Finished()) return;

  // The batch is over. After Stop the controls are already back and no
  // message is shown.
  Scheduler_.reset();
  const bool stopped = QueueDone;
  QueueDone = true;
  ProgressBar1->setValue(0);
  if (ExitAfterStop_) {
    QMetaObject::invokeMethod(
        this, [this] { FinishExit(); }, Qt::QueuedConnection);
    return;
  }
  if (stopped) return;
  // No row converts any more: a stop-then-exit (a signal) while the end
  // message is up goes straight to the exit.
  Converting = false;
  ShowBatchEnd();
  SetControlsEnabled(true);
}

bool TForm1::StartRowInSlot(TRowSlot& slot, int row) {
  QTreeWidgetItem* item = ListView1->topLevelItem(row);
  const std::vector<TBatchRow> rows = BatchRows();
  const TBatchRow& batchRow = rows[static_cast<std::size_t>(row)];
  TConversionService& service = *slot.Service;
  service.ClearTasks();
  slot.Generation.fetch_add(1);
  BatchStatus->RowStarted(BatchPosition(row));
  ShowBatchStatus();
  item->setData(colFileName, RowLogRole, QStringList());
  // Claims the slot at once: a message box below runs the event loop, and
  // a slot freeing meanwhile must not be handed this one.
  slot.Row = row;
  slot.Item = item;

  auto failed = [&](const QString& reason) {
    slot.Row = -1;
    slot.Item = nullptr;
    slot.Output.clear();
    BatchStatus->RowEnded(BatchPosition(row));
    ShowBatchStatus();
    item->setText(colProgress, QStringLiteral("Fail"));
    item->setToolTip(colProgress, reason);
    return false;
  };

  // The names given to the batch's other rows count as taken, those of the
  // rows running beside this one included: their files may not exist yet.
  std::int32_t index = -1;
  std::filesystem::path output;
  try {
    const std::string input = RowInputPath(batchRow);
    output = RowOutputFile(item, input);
    TInputOptions inputOptions;
    inputOptions.FileName = input;
    inputOptions.StartTime = 0;
    index = service.AddInputTask(input, &inputOptions);
    if (index < 0) return failed(QString::fromStdString(service.LastError()));

    TOutputOptions outputOptions = RowOutputOptions(BatchChoices(), batchRow);
    outputOptions.CodecThreads = SlotCodecThreads_;
    item->setToolTip(colOutput, QString::fromStdString(output.string()));
    slot.Output = output;
    if (!service.SetTaskOutput(index, output.string(), &outputOptions)) {
      const QString reason = QString::fromStdString(service.LastError());
      service.ClearTasks();
      return failed(reason);
    }
  } catch (const std::exception& error) {
    Dialogs.ShowMessage(this, QStringLiteral("Fail to add file to list!"), miInformation);
    service.ClearTasks();
    return failed(QString::fromUtf8(error.what()));
  }
  try {
    service.StartTasks(1);
  } catch (const std::exception& error) {
    qWarning("Starting the conversion failed: %s", error.what());
    service.StopTasks();
    service.ClearTasks();
    failed(QString::fromUtf8(error.what()));
    // The rows cannot run without their threads: the batch ends with the
    // rows already running.
    if (Scheduler_) Scheduler_->Stop();
    return false;
  }
  return true;
}

void TForm1::SlotProgress(int index, std::int32_t AFrameNumber, std::int32_t ACurrentDuration,
                          std::int64_t ACurrentSize, std::int32_t ATotalOutputDuration) {
  TRowSlot& slot = *Slots_[static_cast<std::size_t>(index)];
  if (slot.Row < 0 || !Scheduler_) return;
  const std::int64_t percent = ProgressPercent(ACurrentDuration, ATotalOutputDuration);
  if (QTreeWidgetItem* item = slot.Item) {
    item->setText(colProgress, QString::fromStdString(ProgressCellText(percent)));
    item->setText(colFrames, QString::fromStdString(FramesCellText(AFrameNumber)));
  }
  BatchStatus->RowProgress(BatchPosition(slot.Row), ACurrentDuration);
  if (Scheduler_->Running().front() == slot.Row) {
    if (slot.Item) ListView1->scrollToItem(slot.Item);
    ShowRunningFile(slot.Item, ACurrentSize);
    ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)));
  }
  ShowBatchStatus();
}

void TForm1::SlotTerminated(int index, std::int32_t AIndex, bool AException, const QString& AMessage) {
  TRowSlot& slot = *Slots_[static_cast<std::size_t>(index)];
  if (slot.Row < 0) return;
  if (AIndex >= 0) {
    BatchStatus->RowEnded(BatchPosition(slot.Row));
    ShowBatchStatus();
    if (slot.Item) MarkRowEnded(slot.Item, AException, AMessage, slot.Service->WrittenOutputName(AIndex));
    return;
  }
  // Nothing of the slot's component runs any more: the slot frees and the
  // next row takes it at once.
  const int row = slot.Row;
  slot.Service->ClearTasks();
  slot.Generation.fetch_add(1);
  slot.Row = -1;
  slot.Item = nullptr;
  slot.Output.clear();
  if (!Scheduler_) return;
  Scheduler_->Ended(row);
  FillSlots();
}

void TForm1::SlotLog(int index, const QString& line) {
  QTreeWidgetItem* item = Slots_[static_cast<std::size_t>(index)]->Item;
  if (!item) return;
  QStringList lines = RowLog(item);
  if (lines.size() >= RowLogLimit) return;
  lines << line;
  item->setData(colFileName, RowLogRole, lines);
}

}  // namespace vx
