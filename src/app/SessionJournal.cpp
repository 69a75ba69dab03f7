/*
 * Keeps the window's rows in a session store of their own, next to the settings store but separate
 * from it. WriteJournal rewrites every row and sets the running mark. The close functions either
 * clear the store or add the cut-short mark. LastRun reads the two marks and the rows back at the
 * next start, and RestoredState turns a row's saved state into the state it gets once restored.
 */
#include "app/SessionJournal.h"

#include <QSettings>

namespace vx {

namespace {

const QString KeyRunning = QStringLiteral("Running");
const QString KeyCutShort = QStringLiteral("CutShort");
const QString KeyRows = QStringLiteral("Rows");

// A different application name from SettingsStore, so clearing the journal never touches the
// settings.
QSettings Journal() { return QSettings(QStringLiteral("Orsavel"), QStringLiteral("Vexlune Session")); }

}  // namespace

void WriteJournal(const std::vector<TJournalRow>& rows) {
  QSettings store = Journal();
  // Cleared first so a shorter list leaves none of a longer one's entries behind, and so a rewrite
  // after a cut-short close reads as a crash again.
  store.remove(KeyRows);
  store.remove(KeyCutShort);
  store.beginWriteArray(KeyRows, static_cast<int>(rows.size()));
  for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
    store.setArrayIndex(index);
    const TJournalRow& row = rows[static_cast<std::size_t>(index)];
    store.setValue(QStringLiteral("Cells"), row.Cells);
    store.setValue(QStringLiteral("Reason"), row.Reason);
    store.setValue(QStringLiteral("Checked"), row.Checked);
    // Written only when set; LastRun reads an absent key as empty.
    if (!row.CutShortOutput.isEmpty()) store.setValue(QStringLiteral("CutShortOutput"), row.CutShortOutput);
    if (!row.FolderRoot.isEmpty()) store.setValue(QStringLiteral("FolderRoot"), row.FolderRoot);
  }
  store.endArray();
  store.setValue(KeyRunning, true);
  store.sync();
}

void CloseJournal() {
  QSettings store = Journal();
  store.clear();
  store.setValue(KeyRunning, false);
  store.sync();
}

void CloseJournalCutShort(const std::vector<TJournalRow>& rows) {
  // Written as a running journal (a crash before the mark below still
  // leaves the rows), then marked.
  WriteJournal(rows);
  QSettings store = Journal();
  store.setValue(KeyCutShort, true);
  store.sync();
}

TLastRun LastRun() {
  QSettings store = Journal();
  TLastRun run;
  // No running mark, whether cleared or never written: reNormal with no rows.
  if (!store.value(KeyRunning, false).toBool()) return run;
  run.End = store.value(KeyCutShort, false).toBool() ? reCutShort : reCrashed;
  const int count = store.beginReadArray(KeyRows);
  for (int index = 0; index < count; ++index) {
    store.setArrayIndex(index);
    TJournalRow row;
    row.Cells = store.value(QStringLiteral("Cells")).toStringList();
    row.Reason = store.value(QStringLiteral("Reason")).toString();
    // A row stored without the key comes back checked.
    row.Checked = store.value(QStringLiteral("Checked"), true).toBool();
    row.CutShortOutput = store.value(QStringLiteral("CutShortOutput")).toString();
    row.FolderRoot = store.value(QStringLiteral("FolderRoot")).toString();
    // Rows with no cells or an empty first cell are dropped.
    if (!row.Cells.isEmpty() && !row.Cells.first().isEmpty()) run.Rows.push_back(row);
  }
  store.endArray();
  return run;
}

QString RestoredState(const QString& state) {
  for (const char* kept : {"Done", "Fail", "Abort", "Error"})
    if (state == QLatin1String(kept)) return state;
  return QString();
}

}  // namespace vx
