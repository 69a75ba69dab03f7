// The window's list kept on disk while the program runs, so that a crash or
// a killed process does not lose it: the rows with their cells and states,
// rewritten soon after every change (the settings are written with it).
// A close with no batch running empties it. A journal still marked running
// at start-up belongs to a run that did not end normally, and the window
// offers to bring its list back; so does a journal closed while a batch
// ran (the window closed during a batch, SIGTERM, SIGHUP), whose unfinished
// rows wait to be converted again. Store: QSettings "Orsavel"/"Vexlune
// Session" (beside the settings). GUI thread only; write errors are ignored,
// as for the settings.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vx {

struct TJournalRow {
  QStringList Cells;  // one text per list column
  QString Reason;     // the Progress cell's tooltip (why a row failed)
  bool Checked = true;
  // The output this row's conversion left when the program's end cut it
  // short (kept, complete up to where it stopped); empty for other rows.
  QString CutShortOutput;
  // The folder the row's file was found under by "Add Folder"; empty for
  // a file added by itself.
  QString FolderRoot;
};

// How the run that wrote the journal ended.
enum TRunEnd {
  reNormal,    // closed with no batch running: nothing to bring back
  reCrashed,   // crashed or killed: the journal was never closed
  reCutShort,  // closed or signalled while a batch ran
};

struct TLastRun {
  TRunEnd End = reNormal;
  std::vector<TJournalRow> Rows;  // empty for reNormal
};

// Replaces the journal with these rows and marks the run as running.
void WriteJournal(const std::vector<TJournalRow>& rows);

// Marks the run as ended normally and forgets the rows.
void CloseJournal();

// Ends the journal of a run closed while a batch ran, with its rows as they
// are: the next start offers them back as after a crash.
void CloseJournalCutShort(const std::vector<TJournalRow>& rows);

// The last run's end and, unless it ended normally, its rows.
TLastRun LastRun();

// A restored row's state: Done, Fail, Abort and Error stay; a row that was
// converting (a percentage) waits again (empty).
QString RestoredState(const QString& state);

}  // namespace vx
