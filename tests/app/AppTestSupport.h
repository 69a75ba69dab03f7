// A main window over the fake service and dialogs, and small helpers shared
// by the window's tests.
#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QTreeWidget>
#include <memory>

#include "FakeConverter.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"

namespace vx::test {

// Delivers the updates that the event handlers posted to the GUI thread.
// Timers do not fire here: the tests call the timer's handler themselves.
inline void DeliverPosted() { QCoreApplication::sendPostedEvents(); }

// Empties the (redirected) settings store.
inline void ClearStoredSettings() {
  for (const QString& application : {QStringLiteral("Vexlune"), QStringLiteral("Vexlune Session")}) {
    QSettings store(QStringLiteral("Orsavel"), application);
    store.clear();
    store.sync();
  }
}

struct Harness {
  FakeConverter Converter;
  FakeDialogs Dialogs;
  std::unique_ptr<TForm1> Form;

  // Shown, so the first format change has run (AVI at the start).
  explicit Harness(bool show = true) {
    Form = CreateMainWindow(Converter, Dialogs);
    if (Form && show) Form->show();
  }
  ~Harness() {
    if (Form) Form->close();
  }

  // Rows that the fake probe reads as 320x240 video unless told otherwise.
  void AddRows(const QStringList& paths, const QString& videoSize = QStringLiteral("320x240")) {
    for (const QString& path : paths) {
      TMediaDetails details;
      details.HasVideo = true;
      const QStringList size = videoSize.split(QLatin1Char('x'));
      details.Width = size.value(0).toInt();
      details.Height = size.value(1).toInt();
      details.FrameRateNum = 25;
      details.FrameRateDen = 1;
      details.Duration = 2'000'000;
      Converter.Probes[path.toStdString()] = details;
    }
    Form->AddFiles(paths);
  }

  QTreeWidgetItem* Row(int index) const { return Form->ListView1->topLevelItem(index); }
  QString Cell(int row, TListColumn column) const { return Row(row)->text(column); }

  // Runs the convert-again timer's handler until it has submitted a row or
  // ended the batch (at most a few ticks).
  void Tick(int times = 2) {
    for (int i = 0; i < times; ++i) Form->TimerConvertAgainTimer();
  }
};

}  // namespace vx::test
