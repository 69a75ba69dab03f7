// The status bar beyond its described panels' texts: the tooltips of the
// "File Size : " panel and of the progress bar, and the fourth panel's
// account of how the last batch ended.
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/RowCells.h"

namespace vx {

void TForm1::ShowRunningFile(const QTreeWidgetItem* item, std::int64_t size_bytes) {
  // The panel keeps its described text in bytes; the tooltip reads easier.
  StatusPanelFileSize->setText(QStringLiteral("File Size : ") + QString::number(size_bytes));
  StatusPanelFileSize->setToolTip(QString::fromStdString(SizeText(size_bytes)));
  // The bar follows one file while the fourth panel gives the whole batch.
  if (item) ProgressBar1->setToolTip(QStringLiteral("Progress of ") + QFileInfo(item->text(colFileName)).fileName());
}

void TForm1::ShowBatchOutcome() {
  int done = 0, failed = 0, aborted = 0;
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QString state = ListView1->topLevelItem(index)->text(colProgress);
    done += state == QLatin1String("Done");
    failed += state == QLatin1String("Fail");
    aborted += state == QLatin1String("Abort");
  }
  const QString text = QString::fromStdString(BatchOutcomeText(done, failed, aborted));
  StatusPanelBatch->setText(text);
  StatusPanelBatch->setToolTip(text.isEmpty() ? QString() : QStringLiteral("The last batch: ") + text);
}

}  // namespace vx
