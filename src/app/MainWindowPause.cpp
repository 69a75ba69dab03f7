// Pausing the batch: the button beside "Stop" and its key. A pause holds
// every running row where it is (the component's PauseTasks) and keeps
// further rows from starting; the time left counts no paused time. The
// pause outlasts the pauses the window makes while "Stop all conversions?"
// is open, and ends with the batch.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/StatusPanel.h"

namespace vx {

namespace {

// F6: Space toggles a row's check mark, and Alt with a letter would open a
// menu, which does not open during a batch.
const QKeySequence PauseKey(Qt::Key_F6);

// The button names what a press does next.
void ShowPauseState(QToolButton* button, bool paused) {
  button->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  button->setIcon(button->style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
  button->setToolTip(paused ? QStringLiteral("Resume the conversions (F6)") :
                              QStringLiteral("Pause the conversions (F6)"));
}

}  // namespace

void TForm1::CreatePauseControls(QHBoxLayout* topBar) {
  ButtonPauseBatch = new QToolButton(ButtonStopConvert->parentWidget());
  ButtonPauseBatch->setIconSize(ButtonStopConvert->iconSize());
  ButtonPauseBatch->setToolButtonStyle(ButtonStopConvert->toolButtonStyle());
  ButtonPauseBatch->setFixedSize(ButtonStopConvert->minimumSize());
  ButtonPauseBatch->setToolTipDuration(ButtonStopConvert->toolTipDuration());
  ButtonPauseBatch->setEnabled(false);
  topBar->insertWidget(topBar->indexOf(ButtonStopConvert) + 1, ButtonPauseBatch);
  connect(ButtonPauseBatch, &QToolButton::clicked, this, &TForm1::ButtonPauseBatchClick);

  ActionPauseKey = new QAction(this);
  ActionPauseKey->setShortcut(PauseKey);
  ActionPauseKey->setEnabled(false);
  addAction(ActionPauseKey);
  connect(ActionPauseKey, &QAction::triggered, this, [this] {
    if (StopKeyMayAct()) ButtonPauseBatchClick();
  });
  ShowPauseState(ButtonPauseBatch, false);
}

void TForm1::ButtonPauseBatchClick() {
  // A batch whose last row has ended has nothing left to hold.
  if (!BatchRunning() || (QueueDone && NothingRunning())) return;
  if (!BatchPaused()) {
    Runner_.SetPaused(true);
    BatchStatus->Pause();
  } else {
    BatchStatus->Resume();
    // Slots that freed while paused take their rows now; one row at a time,
    // the convert-again timer starts the next.
    Runner_.SetPaused(false);
  }
  ControlsEnabledChanged(!BatchRunning());
  ShowBatchStatus();
}

bool TForm1::StopKeyMayAct() const {
  if (QApplication::activePopupWidget()) return false;
  if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) return false;
  if (menuBar()->activeAction()) return false;
  if (const QWidget* active = QApplication::activeWindow(); active && active != this) return false;
  return true;
}

void TForm1::ControlsEnabledChanged(bool enabled) {
  ButtonPauseBatch->setEnabled(!enabled);
  ActionPauseKey->setEnabled(!enabled);
  ShowPauseState(ButtonPauseBatch, BatchPaused());
  if (!enabled) return;
  EnableFilledLists();
  ProgressBar1->setToolTip(QString());
  ShowBatchOutcome();
}

}  // namespace vx
