/*
 * Converts a few seconds of a source with the window's choices on a conversion component of its
 * own, and predicts the whole output's size from the sample's. Start stops any running sample,
 * deletes its file, makes the component and temporary folder on first use, probes the source for
 * its length, sets up one task and starts it. The task's handlers post to the GUI thread, tagged
 * with the generation current at start; TaskProgress and TaskEnded act only while that generation
 * holds and Busy_ is set, so Cancel silences a stopped task.
 */
#include "app/ResultPreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <exception>
#include <filesystem>

namespace vx {

TPreviewSample PreviewSampleFor(std::int64_t duration_us) {
  TPreviewSample sample;
  if (duration_us <= 0) return sample;
  // Rounds up, so a source of 1 µs still gets a 1 ms sample instead of none. For example,
  // 3,000,500 µs gives 3001 ms, which is below 5000 and becomes the whole sample from 0.
  const std::int64_t duration_ms = (duration_us + 999) / 1000;
  if (duration_ms <= PreviewSample_ms) {
    sample.Length_ms = static_cast<std::int32_t>(duration_ms);
    return sample;
  }
  // Centres the sample: a 60,000,000 µs source gives 60000 ms and a start at (60000 - 5000) / 2 =
  // 27500 ms.
  sample.Start_ms = static_cast<std::int32_t>(std::min<std::int64_t>((duration_ms - PreviewSample_ms) / 2, INT32_MAX));
  return sample;
}

std::int64_t PredictedSize(std::int64_t sampleBytes, std::int32_t sampleLength_ms, std::int64_t duration_us) {
  if (duration_us <= 0 || sampleLength_ms <= 0 || sampleBytes < 0) return -1;
  // Linear scaling by time. A 1,000,000 byte sample of 5000 ms from a 60,000,000 µs source
  // predicts 1e6 x 6e7 / 5e6 = 12,000,000 bytes.
  return static_cast<std::int64_t>(static_cast<double>(sampleBytes) * static_cast<double>(duration_us) /
                                   (static_cast<double>(sampleLength_ms) * 1000.0));
}

QString MegabytesText(std::int64_t bytes) {
  const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // Below 0.05 MB the one-decimal format would print "0.0 MB". For example, 50,000 bytes is about
  // 0.048 MB and takes this text, while 5,242,880 bytes prints "5.0 MB".
  if (megabytes < 0.05) return QStringLiteral("less than 0.1 MB");
  return QStringLiteral("%1 MB").arg(megabytes, 0, 'f', 1);
}

TResultPreview::TResultPreview(TServiceMaker makeService, QObject* parent)
    : QObject(parent), MakeService_(std::move(makeService)) {}

TResultPreview::~TResultPreview() { Discard(); }

QString TResultPreview::Folder() const { return Folder_ ? Folder_->path() : QString(); }

bool TResultPreview::Fail(const QString& reason) {
  Error_ = reason;
  Busy_ = false;
  return false;
}

void TResultPreview::Cancel() {
  // Bumping the generation first makes every event already queued by the old task fail the check
  // in TaskProgress and TaskEnded.
  ++Generation_;
  Busy_ = false;
  if (!Service_) return;
  // After SetEvents returns no handler of the stopped task runs; its posted
  // events carry an old generation and are dropped.
  Service_->SetEvents({});
  Service_->StopTasks();
  Service_->ClearTasks();
}

void TResultPreview::RemoveResultFile() {
  if (!ResultFile_.isEmpty()) QFile::remove(ResultFile_);
  ResultFile_.clear();
}

void TResultPreview::Discard() {
  Cancel();
  RemoveResultFile();
  // QTemporaryDir removes the folder with what a stopped task left in it.
  Folder_.reset();
}

bool TResultPreview::Start(const QString& source, const TBatchRow& row, const TBatchChoices& choices) {
  // The old task is stopped before its file is removed, so nothing is still writing the file being
  // deleted.
  Cancel();
  RemoveResultFile();
  Error_.clear();
  if (!MakeService_) return Fail(QStringLiteral("The preview of a result is not available in this window."));
  try {
    // Made once and reused for every later sample; the folder below is likewise kept until
    // Discard.
    if (!Service_) Service_ = MakeService_();
    if (!Folder_) {
      Folder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vexlune-preview-XXXXXX")));
      if (!Folder_->isValid()) {
        const QString why = Folder_->errorString();
        // Dropped when invalid, so the next Start tries to make the folder again.
        Folder_.reset();
        return Fail(QStringLiteral("No temporary folder could be made for the preview: %1").arg(why));
      }
    }
    // The probe gives the length that places the sample and scales its size.
    TMediaDetails details;
    if (!Service_->ProbeFile(source.toStdString(), details))
      return Fail(QStringLiteral("The file could not be read: %1")
                      .arg(details.Reason.empty() ? QStringLiteral("it is no video or audio file that can be opened") :
                                                    QString::fromStdString(details.Reason)));
    Duration_us_ = details.Duration;
    const TPreviewSample sample = PreviewSampleFor(details.Duration);
    SampleLength_ms_ = sample.Length_ms;

    const std::string input = RowInputPath(row);
    const std::filesystem::path output =
        OutputPath(input, Folder_->path().toStdString(), OutputExtension(choices.CurrentExtension), omOverwrite);
    // With the same source and extension the output name repeats, and the new sample must replace
    // the old one.
    Service_->SetOverwriteOutputs(true);
    TInputOptions inputOptions;
    inputOptions.FileName = input;
    // Seeks to the centred start; 0 for a short source or one of unknown length.
    inputOptions.StartTime = sample.Start_ms;
    const std::int32_t index = Service_->AddInputTask(input, &inputOptions);
    if (index < 0) return Fail(QString::fromStdString(Service_->LastError()));
    TOutputOptions outputOptions = RowOutputOptions(choices, row);
    // Caps the output at the sample length; a shorter source simply ends first.
    outputOptions.RecordingTime = PreviewSample_ms;
    if (!Service_->SetTaskOutput(index, output.string(), &outputOptions)) {
      const QString why = QString::fromStdString(Service_->LastError());
      // Removes the input task that got no output, so the component is not left with a half-built
      // task.
      Service_->ClearTasks();
      return Fail(why);
    }

    // Taken only after the task is set up, so a failure above leaves the generation Cancel set.
    const unsigned generation = ++Generation_;
    // The handlers run on the task's thread under its component's lock: they
    // post to this object and return without waiting.
    Service_->SetEvents({
        [this, generation](std::int32_t index, std::int32_t, std::int32_t, std::int32_t current, float, float,
                           std::int64_t, std::int32_t total) {
          // Progress with index -1 belongs to no task and is dropped before anything is posted.
          if (index < 0) return;
          QMetaObject::invokeMethod(
              this, [=, this] { TaskProgress(generation, current, total); }, Qt::QueuedConnection);
        },
        [this, generation](std::int32_t index, bool, bool exception, const std::string& message) {
          const QString text = QString::fromStdString(message);
          QMetaObject::invokeMethod(
              this, [=, this] { TaskEnded(generation, index, exception, text); }, Qt::QueuedConnection);
        },
        {},
    });
    // Set before the task starts; the posted handlers act only while it is true.
    Busy_ = true;
    Service_->StartTasks(1);
  } catch (const std::exception& error) {
    // Settings that cannot make a task (an emptied list) or a task thread
    // that cannot start.
    Cancel();
    return Fail(QString::fromUtf8(error.what()));
  }
  return true;
}

void TResultPreview::TaskProgress(unsigned generation, std::int32_t current_ms, std::int32_t total_ms) {
  if (generation != Generation_ || !Busy_ || total_ms <= 0) return;
  // The 64-bit product keeps current x 100 from overflowing: 2500 of 5000 ms gives 50, and a
  // current past the total is held at 100.
  emit progressed(static_cast<int>(std::clamp<std::int64_t>(std::int64_t{current_ms} * 100 / total_ms, 0, 100)));
}

void TResultPreview::TaskEnded(unsigned generation, std::int32_t index, bool exception, const QString& message) {
  // Busy_ is false once a sample has ended or been cancelled, so a second end for the same
  // generation emits nothing.
  if (generation != Generation_ || index < 0 || !Busy_) return;
  Busy_ = false;
  if (exception) {
    Error_ = message.isEmpty() ? QStringLiteral("The conversion failed without giving a reason.") : message;
    emit failed(Error_);
    return;
  }
  const QString file = QString::fromStdString(Service_->WrittenOutputName(index));
  const qint64 size = file.isEmpty() ? -1 : QFileInfo(file).size();
  // A missing name gives -1, and an empty file counts as a failure just as a missing one does.
  if (size <= 0) {
    Error_ = QStringLiteral("The conversion ended without writing the preview.");
    emit failed(Error_);
    return;
  }
  // Kept so that the next Start or Discard deletes it.
  ResultFile_ = file;
  emit finished(file, size, PredictedSize(size, SampleLength_ms_, Duration_us_), SampleLength_ms_);
}

}  // namespace vx
