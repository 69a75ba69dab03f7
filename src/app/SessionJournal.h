// The window's list kept on disk while the program runs, so that a crash or
// a killed process does not lose it: the rows with their cells and states,
// rewritten soon after every change (the settings are written with it).
// A clean close empties it; a journal still marked running at start-up
// belongs to a run that did not end normally, and the window offers to
// bring its list back. Store: QSettings "Orsavel"/"Vexlune Session" (beside
// the settings). GUI thread only; write errors are ignored, as for the
// settings.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vx {

struct TJournalRow {
  QStringList Cells;  // one text per list column
  QString Reason;     // the Progress cell's tooltip (why a row failed)
  bool Checked = true;
};

// Replaces the journal with these rows and marks the run as running.
void WriteJournal(const std::vector<TJournalRow>& rows);

// Marks the run as ended normally and forgets the rows.
void CloseJournal();

// The rows of a run that did not end normally; empty when the last run
// ended normally or left no rows.
std::vector<TJournalRow> CrashedRunRows();

// A restored row's state: Done, Fail, Abort and Error stay; a row that was
// converting (a percentage) waits again (empty).
QString RestoredState(const QString& state);

}  // namespace vx
