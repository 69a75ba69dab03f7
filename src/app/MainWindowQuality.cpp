// The quality of the batch's Done rows: each Done video is measured against
// its source on the component's measuring threads while the next row
// converts (TQualityQueue); the result reaches the row's tooltip and log,
// and rows that lost visible quality are named in the end message's
// details.
#include <QCheckBox>
#include <QMetaObject>
#include <QTreeWidget>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"

namespace vx {

void TForm1::MeasureEndedRow(QTreeWidgetItem* item, bool done, const std::string& writtenName) {
  item->setData(colProgress, QualityTicketRole, QVariant());
  item->setData(colProgress, QualitySsimRole, QVariant());
  if (!done || writtenName.empty() || !Form4->CheckBoxMeasureQuality->isChecked()) return;
  const int index = ListView1->indexOfTopLevelItem(item);
  const std::vector<TBatchRow> rows = BatchRows();
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  TQualityOptions options;
  std::string source;
  try {
    source = RowInputPath(rows[static_cast<std::size_t>(index)]);
    // The choices are locked during the batch: the row's options are those
    // it was converted with.
    if (!RowQualityOptions(RowOutputOptions(BatchChoices(), rows[static_cast<std::size_t>(index)]), options)) return;
  } catch (const std::exception&) {
    return;  // a row whose options cannot be formed again is not measured
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(writtenName, error) || !std::filesystem::is_regular_file(source, error)) return;
  if (!Quality_) Quality_ = std::make_unique<TQualityQueue>();
  // As many rows measured at once as convert at once: a measurement never
  // waits for another row's.
  Quality_->SetMaximumThreads(SimultaneousConversions());
  const std::uint64_t ticket = ++QualityTickets_;
  item->setData(colProgress, QualityTicketRole, QVariant::fromValue<qulonglong>(ticket));
  QualityWaiting_.insert(ticket);
  // The handler runs on a measuring thread: it posts and returns.
  Quality_->Measure(ticket, source, writtenName, options, [this](std::uint64_t done, const TQualityResult& result) {
    QMetaObject::invokeMethod(
        this, [this, done, result] { QualityMeasured(done, result); }, Qt::QueuedConnection);
  });
}

void TForm1::QualityMeasured(std::uint64_t ticket, const TQualityResult& result) {
  QualityWaiting_.erase(ticket);
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    QTreeWidgetItem* item = ListView1->topLevelItem(index);
    const QVariant held = item->data(colProgress, QualityTicketRole);
    if (!held.isValid() || held.toULongLong() != ticket) continue;
    QString line;
    if (result.Measured) {
      const QString text = QString::fromStdString(QualityText(result));
      item->setData(colProgress, QualitySsimRole, result.Ssim);
      // A Done row's tooltip is empty until now.
      item->setToolTip(colProgress, text);
      line = QStringLiteral("Quality against the source: ") + text;
    } else if (!result.NoVideo) {
      line = QStringLiteral("The quality could not be measured: ") + QString::fromStdString(result.Error);
    }
    if (!line.isEmpty()) {
      QStringList lines = RowLog(item);
      if (lines.size() < RowLogLimit) item->setData(colFileName, RowLogRole, lines << line);
    }
    break;
  }
  // The end message waited for this last result (unless a new batch has
  // begun meanwhile: its own end message follows).
  if (QualityWaiting_.empty() && EndMessageWaiting_) {
    EndMessageWaiting_ = false;
    if (!BatchRunning()) ShowBatchEnd();
  }
}

bool TForm1::EndMessageWaitsForQuality() {
  EndMessageWaiting_ = !QualityWaiting_.empty();
  return EndMessageWaiting_;
}

void TForm1::AddQualityLoss(QStringList& details) const {
  QStringList lost;
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(index);
    const QVariant ssim = item->data(colProgress, QualitySsimRole);
    if (!ssim.isValid() || item->text(colProgress) != QLatin1String("Done") || ssim.toDouble() >= VisibleLossSsim)
      continue;
    lost << item->text(colFileName) + QStringLiteral(": SSIM ") + QString::number(ssim.toDouble(), 'f', 3);
  }
  if (lost.isEmpty()) return;
  if (!details.isEmpty()) details << QString();
  details << (lost.size() == 1 ? QStringLiteral("1 file lost visible quality") :
                                 QStringLiteral("%1 files lost visible quality").arg(lost.size()));
  details << lost;
}

}  // namespace vx
