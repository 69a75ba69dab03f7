// The preview of a conversion's result: a few seconds from the middle of a
// source converted with the window's current choices into a temporary
// folder, and the whole file's size predicted from the sample's.
//
// Threads: every call is made on the GUI thread. The sample is converted
// by a conversion component of its own (never the batch's), on that
// component's worker thread; its events are posted to the GUI thread and
// reach the signals below there. Starting opens the source on the calling
// thread, as the batch does for each row.
//
// Files: the samples live in one temporary folder, made on first use and
// removed with everything in it by Discard and by the destructor. A new
// sample replaces the previous one's file.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/ConversionService.h"
#include "profiles/BatchRules.h"

class QTemporaryDir;

namespace vx {

// Length of the sample converted for a preview.
inline constexpr std::int32_t PreviewSample_ms = 5000;

// Where the sample starts and how long it lasts: PreviewSample_ms from the
// middle of a source of duration_us; the whole source when it is shorter
// (or its length unknown: then from the start, PreviewSample_ms at most).
struct TPreviewSample {
  std::int32_t Start_ms = 0;
  std::int32_t Length_ms = PreviewSample_ms;
};
TPreviewSample PreviewSampleFor(std::int64_t duration_us);

// The whole output's size from the sample's: sampleBytes x duration /
// sample length. -1 when the source's duration is unknown.
std::int64_t PredictedSize(std::int64_t sampleBytes, std::int32_t sampleLength_ms, std::int64_t duration_us);

// A size in megabytes (units of 1024 x 1024) with one decimal: "48.2 MB";
// "less than 0.1 MB" below that.
QString MegabytesText(std::int64_t bytes);

class TResultPreview : public QObject {
  Q_OBJECT

 public:
  using TServiceMaker = std::function<std::unique_ptr<TConversionService>()>;

  TResultPreview(TServiceMaker makeService, QObject* parent = nullptr);
  ~TResultPreview() override;

  // Starts converting the sample of source (a row of the list) with
  // choices; a sample being made is stopped and the previous sample's file
  // removed first. False with the reason in Error() when it cannot start
  // (the file cannot be read, the task cannot be set up).
  bool Start(const QString& source, const TBatchRow& row, const TBatchChoices& choices);

  // Stops a sample being made; its file is not kept.
  void Cancel();
  // Cancel, and removes the temporary folder with every sample in it.
  void Discard();

  bool Busy() const { return Busy_; }
  QString Error() const { return Error_; }
  QString ResultFile() const { return ResultFile_; }  // the last finished sample
  // The temporary folder; empty before the first sample and after Discard.
  QString Folder() const;

 signals:
  void progressed(int percent);
  // The sample is complete: its file, its size and the whole file's
  // predicted size (-1 when the source's length is unknown).
  void finished(const QString& file, qint64 sampleBytes, qint64 predictedBytes, int sampleLength_ms);
  void failed(const QString& reason);

 private:
  void TaskProgress(unsigned generation, std::int32_t current_ms, std::int32_t total_ms);
  void TaskEnded(unsigned generation, std::int32_t index, bool exception, const QString& message);
  void RemoveResultFile();
  bool Fail(const QString& reason);

  TServiceMaker MakeService_;
  std::unique_ptr<TConversionService> Service_;
  std::unique_ptr<QTemporaryDir> Folder_;
  // Counts the starts and cancels; events of an earlier sample are dropped.
  unsigned Generation_ = 0;
  bool Busy_ = false;
  QString Error_;
  QString ResultFile_;
  std::int64_t Duration_us_ = -1;
  std::int32_t SampleLength_ms_ = PreviewSample_ms;
};

}  // namespace vx
