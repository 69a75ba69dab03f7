// The preview of the result: "Preview Result" converts a sample of the
// selected row's file with the current choices (TResultPreview) and plays
// it in the preview pane beside the source's own player, with the whole
// file's predicted size. The sample's file goes with the window.
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/MainWindow.h"
#include "app/MoviePlayer.h"
#include "app/ResultPreview.h"
#include "app/RowCells.h"
#include "app/UserDialogs.h"

namespace vx {

// Gives the main window a pane for previewing a conversion's result, built beside the source's
// player and hidden until used. "Preview Result" hands the selected row, its batch row and the
// current choices to TResultPreview, which converts a sample and reports back through its
// progressed, finished and failed signals. Those signals fill the label, set the tooltip and load
// the sample into the result's player. ShowResultPanel shows or hides the pane and widens the
// window to fit it. CancelResultPreview stops a sample that is still converting.
void TForm1::CreateResultPreview(QWidget* previewPanel, QHBoxLayout* panelLayout) {
  PanelPreviewResult = new QWidget(previewPanel);
  MoviePlayerResult = new TMoviePlayer(PanelPreviewResult);
  MoviePlayerResult->setMinimumSize(160, 100);
  MoviePlayerResult->setToolTip(QStringLiteral("The preview of the result"));
  LabelPreviewResult = new QLabel(PanelPreviewResult);
  LabelPreviewResult->setWordWrap(true);
  LabelPreviewResult->setAlignment(Qt::AlignCenter);
  LabelPreviewResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ButtonPlayResult = new QToolButton(PanelPreviewResult);
  ButtonPlayResult->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  ButtonPlayResult->setToolTip(QStringLiteral("Play the preview of the result again"));
  ButtonCloseResult = new QToolButton(PanelPreviewResult);
  ButtonCloseResult->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  ButtonCloseResult->setToolTip(QStringLiteral("Close the preview of the result"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(LabelPreviewResult, 1);
  buttons->addWidget(ButtonPlayResult);
  buttons->addWidget(ButtonCloseResult);
  auto* column = new QVBoxLayout(PanelPreviewResult);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(MoviePlayerResult, 1);
  column->addLayout(buttons);
  PanelPreviewResult->setFixedWidth(236);
  PanelPreviewResult->setVisible(false);
  panelLayout->addWidget(PanelPreviewResult);

  // TResultPreview asks this factory for a conversion service and gets nullptr while
  // MakeConversionService is unset.
  ResultPreview_ = new TResultPreview(
      [this]() -> std::unique_ptr<TConversionService> {
        if (!MakeConversionService) return nullptr;
        return MakeConversionService();
      },
      this);
  connect(ButtonPlayResult, &QToolButton::clicked, this, [this] {
    // Nothing plays during a batch, and before a sample is finished there is no file to play.
    // Stopping first makes the sample restart from its beginning.
    if (Converting || ResultPreview_->ResultFile().isEmpty()) return;
    MoviePlayerResult->stop();
    MoviePlayerResult->play();
  });
  connect(ButtonCloseResult, &QToolButton::clicked, this, [this] {
    // A sample still converting is cancelled before the pane hides, so closing also ends the work.
    if (ResultPreview_->Busy()) ResultPreview_->Cancel();
    ShowResultPanel(false);
  });
  connect(ResultPreview_, &TResultPreview::progressed, this, [this](int percent) {
    LabelPreviewResult->setText(QStringLiteral("Converting a 5 s sample… %1%").arg(percent));
  });
  connect(ResultPreview_, &TResultPreview::finished, this,
          [this](const QString& file, qint64 sampleBytes, qint64 predictedBytes, int sampleLength_ms) {
            // A negative prediction means the size could not be worked out. The tooltip gives the
            // sample's length in seconds: 5000 ms shows as "5.0".
            LabelPreviewResult->setText(predictedBytes < 0 ?
                                            QStringLiteral("Whole file: size unknown") :
                                            QStringLiteral("Whole file: about %1").arg(MegabytesText(predictedBytes)));
            LabelPreviewResult->setToolTip(
                QStringLiteral("The %1 s sample holds %2; the whole file's size is predicted from it.\n%3")
                    .arg(sampleLength_ms / 1000.0, 0, 'f', 1)
                    .arg(QString::fromStdString(SizeText(sampleBytes)), file));
            MoviePlayerResult->SetFileName(file);
            MoviePlayerResult->play();
          });
  connect(ResultPreview_, &TResultPreview::failed, this, [this](const QString& reason) {
    LabelPreviewResult->setText(QStringLiteral("No preview"));
    LabelPreviewResult->setToolTip(reason);
    Dialogs.ShowMessage(this, QStringLiteral("The preview of the result could not be made.\n\n%1").arg(reason),
                        miInformation);
  });
  // The message is added to the existing tooltip rather than replacing it, so the sample's size
  // and path stay readable.
  connect(MoviePlayerResult, &TMoviePlayer::playbackFailed, this, [this](const QString& reason) {
    LabelPreviewResult->setToolTip(
        LabelPreviewResult->toolTip() +
        QStringLiteral("\nThe preview player cannot play this format (%1); the size above still holds.").arg(reason));
  });
}

void TForm1::CreateResultPreviewAction() {
  // In the list's pop-up menu beside "Play Selected File", and in the File
  // menu with the other actions on rows.
  ActionPreviewResult = new QAction(QStringLiteral("Preview Result"), this);
  ActionPreviewResult->setStatusTip(
      QStringLiteral("Convert 5 seconds from the middle of the selected file with the current settings and play them"));
  PopupList->insertAction(ActionShowLog, ActionPreviewResult);
  MenuFile->insertAction(ActionRemoveFinished, ActionPreviewResult);
  connect(ActionPreviewResult, &QAction::triggered, this, &TForm1::PreviewResultClick);
}

void TForm1::ShowResultPanel(bool shown) {
  // Hiding the pane stops the result's player and unloads its file, even when the pane is already
  // hidden.
  if (!shown) {
    MoviePlayerResult->stop();
    MoviePlayerResult->SetFileName(QString());
  }
  // When the pane's visibility does not change, the window is not resized again.
  if (PanelPreviewResult->isVisible() == shown) return;
  PanelPreviewResult->setVisible(shown);
  // Only showing the pane can widen the window, and a maximized or full-screen window keeps its
  // size.
  if (!shown || isMaximized() || isFullScreen()) return;
  // The pane grows by the result's player: the window widens as far as the
  // screen allows, so the settings beside it keep their room.
  const auto* scroller = static_cast<QScrollArea*>(centralWidget());
  // The width needed is the content's minimum width plus what the window adds around the viewport.
  // With content needing 1100, a 1000-wide window and a 980-wide viewport, the need is 1120. On a
  // screen 1080 wide, the window widens to 1080.
  const int need = scroller->widget()->minimumSizeHint().width() + (width() - scroller->viewport()->width());
  int wanted = std::max(width(), need);
  if (const QScreen* shownOn = screen()) wanted = std::min(wanted, shownOn->availableGeometry().width());
  if (wanted > width()) resize(wanted, height());
}

void TForm1::PreviewResultClick() {
  // Previews are refused while converting, while menus are locked and while files are being added.
  if (Converting || MenusLocked_ || AddingFiles) return;
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item || !item->isSelected()) {
    Dialogs.ShowMessage(this, QStringLiteral("Select a file in the list to preview its result."), miInformation);
    return;
  }
  const int index = ListView1->indexOfTopLevelItem(item);
  const std::vector<TBatchRow> rows = BatchRows();
  // A row that BatchRows does not cover is skipped without a message.
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  // An earlier sample is unloaded before the new one starts, so the old result never plays under
  // the new label.
  MoviePlayerResult->stop();
  MoviePlayerResult->SetFileName(QString());
  LabelPreviewResult->setText(QStringLiteral("Converting a 5 s sample…"));
  LabelPreviewResult->setToolTip(item->text(colFileName));
  ShowResultPanel(true);
  // A false return is a failure found at once, with its reason in Error(). Failures found later
  // arrive through the failed signal instead.
  if (!ResultPreview_->Start(item->text(colFileName), rows[static_cast<std::size_t>(index)], BatchChoices())) {
    LabelPreviewResult->setText(QStringLiteral("No preview"));
    LabelPreviewResult->setToolTip(ResultPreview_->Error());
    Dialogs.ShowMessage(
        this, QStringLiteral("The preview of the result could not be made.\n\n%1").arg(ResultPreview_->Error()),
        miInformation);
  }
}

void TForm1::CancelResultPreview() {
  if (!ResultPreview_) return;
  MoviePlayerResult->stop();
  // Only a sample still converting is cancelled and relabelled. A finished sample stays loaded,
  // with its player stopped.
  if (ResultPreview_->Busy()) {
    ResultPreview_->Cancel();
    LabelPreviewResult->setText(QStringLiteral("No preview"));
    LabelPreviewResult->setToolTip(QStringLiteral("Stopped when the conversions started."));
  }
}

}  // namespace vx
