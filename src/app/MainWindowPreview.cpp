// The preview pane: which file the player gets and when it plays, pauses
// and stops. Nothing plays during a batch.
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/MoviePlayer.h"
#include "app/RowCells.h"

namespace vx {

void TForm1::StopPreview() {
  MoviePlayer1->stop();
  PreviewPaused = false;
}

void TForm1::ListView1SelectItem() {
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item || !item->isSelected()) return;
  PreviewFile = item->text(colFileName);
  if (ListView1->indexOfTopLevelItem(item) != PreviewRow) {
    MoviePlayer1->stop();
    PreviewPaused = false;
  }
}

void TForm1::ButtonPlayClick() {
  if (Converting) return;
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item || !item->isSelected()) return;
  PreviewRow = ListView1->indexOfTopLevelItem(item);
  // After pause the same file goes on where it stopped.
  if (!PreviewPaused) MoviePlayer1->SetFileName(PreviewFile);
  PreviewPaused = false;
  MoviePlayer1->play();
}

void TForm1::ButtonPauseClick() {
  if (Converting) return;
  PreviewPaused = true;
  MoviePlayer1->pause();
}

void TForm1::ButtonStopClick() {
  if (Converting) return;
  MoviePlayer1->stop();
  PreviewPaused = false;
}

}  // namespace vx
