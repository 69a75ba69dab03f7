// The main window: the queue of input files, the output format and folder,
// the setting lists, the volume slider, the preview and the batch that
// converts the checked rows through the conversion component, one after
// another or, with "Simultaneous conversions" above 1, several at once (each
// in a component of its own, a slot).
//
// Threads: everything here runs on the GUI thread except the three
// component event handlers (ConverterProgress, ConverterTerminate,
// ConverterLog), which run on the component's threads under its lock. They
// touch no window state: they post the update to the GUI thread with a
// queued call and return without waiting.
//
// The controls are public, as the window's parts that its collaborators
// (settings, dialogs, tests) read and set; the widgets are owned by the
// window through Qt's parent chain.
#pragma once

#include <QMainWindow>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConversionService.h"
#include "app/FormatComboBox.h"
#include "app/SessionJournal.h"
#include "app/Settings.h"
#include "component/RowGoalRun.h"
#include "profiles/BatchRules.h"
#include "profiles/ProfileLists.h"
#include "profiles/RowScheduler.h"

class QAction;
class QComboBox;
class QGridLayout;
class QSettings;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolButton;
class QSlider;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vx {

class TBackgroundThread;
class TForm4;
class TMoviePlayer;
class TUserDialogs;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // converter and dialogs must outlive the window. The codec libraries must
  // already be loaded (CreateMainWindow does that).
  TForm1(TConversionService& converter, TUserDialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // --- controls ---------------------------------------------------------
  QToolButton* ButtonAddFile;
  QToolButton* ButtonRemove;
  QToolButton* ButtonClear;
  QToolButton* ButtonStopConvert;
  // Beside "Stop": pauses every running row of the batch, and resumes them.
  // Enabled only while a batch runs.
  QToolButton* ButtonPauseBatch;
  QToolButton* ButtonConvert;
  TFormatComboBox* ComboOutputFormat;
  QLineEdit* EditOutputFolder;
  QToolButton* ButtonBrowseForFolder;
  QTreeWidget* ListView1;
  QComboBox* ComboVideoBitrate;
  QComboBox* ComboVideoCodec;
  QComboBox* ComboVideoSize;
  QComboBox* ComboVideoFramerate;
  QComboBox* ComboAudioBitrate;
  QComboBox* ComboAudioCodec;
  QComboBox* ComboAudioChannels;
  QComboBox* ComboSamplingRate;
  QSlider* TrackBar1;
  QLabel* LabelVolume;
  QComboBox* ComboAspectRatio;  // hidden; follows the additional options' aspect choice
  // "Fit to size": a promised result (a size, a likeness) that takes the
  // place of the video quality list while it is on.
  QComboBox* ComboFitSize = nullptr;
  QLabel* ListHint;  // over the empty list: how to add files
  QLabel* StatusPanelReady;
  QLabel* StatusPanelFileSize;
  QLabel* StatusPanelBatch;  // "Converting 3 of 9", progress and time left
  QProgressBar* ProgressBar1;
  QToolButton* ButtonPlay;
  QToolButton* ButtonPause;
  QToolButton* ButtonStop;
  TMoviePlayer* MoviePlayer1;
  QTimer* TimerConvertAgain;
  TForm4* Form4;  // the additional options dialog
  // Runs the adding of files in its OnStart, on the GUI thread; its worker
  // does nothing.
  TBackgroundThread* BackgroundThread1;

  QMenu* MenuFile;
  QMenu* MenuOptions;
  QMenu* MenuHelp;
  QMenu* PopupList;
  QAction* ActionAddFile;
  QAction* ActionGoConvert;
  QAction* ActionExit;
  QAction* ActionAdditionalOptions;
  QAction* ActionOpenHelpFile;
  QAction* ActionAbout;
  QAction* ActionCheckAll;
  QAction* ActionUncheckAll;
  QAction* ActionRemoveSelected;
  QAction* ActionRemoveAll;
  QAction* ActionPlaySelected;
  QAction* ActionShowLog;
  QAction* ActionOpenOutputFolder;
  QAction* ActionRemoveFinished;
  QAction* ActionRemoveKey;   // Delete: removes the selected rows
  QAction* ActionStopKey;     // Esc: "Stop", with its question, during a batch
  QAction* ActionPauseKey;    // F6: ButtonPauseBatch
  QAction* ActionShowCodecs;  // shows the codecs column (the list header's menu)

  // --- state (GUI thread) -----------------------------------------------
  bool Converting = false;   // a row of the batch is being handled
  bool StopAll = false;      // the user confirmed "Stop all conversions?"
  bool AddingFiles = false;  // files are being added
  bool LastRow = false;      // the row being converted is the list's last
  bool QueueDone = false;    // no further row will be submitted in this batch
  int CurrentRow = -1;       // the row being converted; -1 before the first
  int TickCount = 0;         // convert-again ticks since the last submission
  QString CurrentExtension;  // upper case, e.g. "MP4"; empty before the first format change
  int FormatIndex = 0;       // last catalogue choice that was not a separator
  std::int32_t Volume = 255;
  QString PreviewFile;  // caption of the row most recently selected
  int PreviewRow = -1;  // the row last played
  bool PreviewPaused = false;

  // Makes the component of one more slot for a batch that converts several
  // rows at once. Unset: every batch converts one row at a time.
  std::function<std::unique_ptr<TConversionService>()> MakeConversionService;

  // Rows the next batch converts at once ("Simultaneous conversions", and 1
  // without MakeConversionService).
  int SimultaneousConversions() const;

  // --- handlers ---------------------------------------------------------
  void ButtonAddFileClick();
  void ButtonRemoveClick();
  void ButtonClearClick();
  void ButtonConvertClick();
  void ButtonStopConvertClick();
  // Pauses the batch, or resumes it when paused. Nothing outside a batch.
  void ButtonPauseBatchClick();
  void ButtonBrowseForFolderClick();
  void ComboOutputFormatChange();
  void ComboOutputFormatDropDown();
  void TrackBar1Change();
  void TimerConvertAgainTimer();
  void ButtonPlayClick();
  void ButtonPauseClick();
  void ButtonStopClick();
  void ListView1SelectItem();
  void ExitClick();
  void SetAdditionalOptionsClick();
  void OpenHelpFileClick();
  void AboutClick();
  void CheckAllItemsClick();
  void UncheckAllItemsClick();
  void RemoveAllItemsClick();
  void ShowLogClick();
  void OpenOutputFolderClick();
  void RemoveFinishedClick();  // removes the rows that ended "Done"

  // Adds one row per file, in order, with the details the probe reads,
  // running the event loop after each. Used by "Add File" (after its
  // dialog) and by dropping files.
  void AddFiles(const QStringList& paths);

  // OnStart of BackgroundThread1: the files of Data (a QStringList), or of
  // the open dialog when Data is null.
  void BackgroundThread1Start(void*& Data);

  // Adds dropped files and the media files of dropped folders.
  void DropPaths(const QStringList& paths);

  // Finds the next checked row, creates its task and starts it; ends the
  // batch when there is none. Converting is set by the caller.
  void SubmitNextRow();

  // The component's events (any thread).
  void ConverterProgress(std::int32_t AIndex, std::int32_t AFrameNumber, std::int32_t AFPS,
                         std::int32_t ACurrentDuration, float AQuality, float ABitRate, std::int64_t ACurrentSize,
                         std::int32_t ATotalOutputDuration);
  void ConverterTerminate(std::int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage);
  void ConverterLog(std::int32_t AIndex, TLogLevel ALogLevel, const std::string& AMsg);

  // The controls that the settings store reads and writes.
  TSettingControls SettingControls() const;

  // The goal chosen beside the setting lists (gkNone when off).
  TRowGoal CurrentGoal() const;
  // The user picked an item of the choice: the typed-size item asks for a
  // size; a goal the format cannot meet is said at once.
  void ComboFitSizeActivated(int index);
  // The goal's value in the settings store, read back at the next start.
  void SaveGoalChoice(QSettings& store) const;
  void RestoreGoalChoice(const QSettings& store);

  // The rows as the batch rules see them.
  std::vector<TBatchRow> BatchRows() const;

  // The window's choices for the next task.
  TBatchChoices BatchChoices() const;

  // The conversion log lines of a row's last task, for "Show Conversion Log";
  // kept in the row's first cell under RowLogRole, at most RowLogLimit lines.
  static constexpr int RowLogRole = Qt::UserRole + 1;
  static constexpr int RowLogLimit = 2000;
  // A row whose conversion the program's end cuts short: true under this
  // role in its Progress cell; the output it left (if any) under this role
  // in its Output cell. Such rows are journalled as waiting.
  static constexpr int CutShortRole = Qt::UserRole + 2;
  static QStringList RowLog(const QTreeWidgetItem* item);

  // During a batch the menus and the list's pop-up menu do not open.
  bool MenusLocked() const { return MenusLocked_; }

  // Exit asks to end at once: the window closes even during a batch.
  bool ExitRequested() const { return ExitRequested_; }

  // Closes the window and ends the event loop, after a running batch has
  // been stopped and its running row's output completed (the row ends
  // "Abort"). Used by a confirmed close during a batch and by SIGTERM and
  // SIGHUP. A second request while the stop is under way ends at once, as
  // "Exit" does.
  void StopThenExit();

  // A batch has started and not yet ended (also between two rows).
  bool BatchRunning() const { return MenusLocked_; }

  // Files handed over by a later start, or dropped, wait while this is true:
  // a batch runs (until its closing message is gone), files are being
  // added, or a modal dialog is open.
  bool BusyForFiles() const;

  // The user paused the batch: its tasks wait and no further row starts
  // until ButtonPauseBatchClick resumes it. Ends with the batch.
  bool BatchPaused() const { return BatchPaused_; }

  // Esc stops the batch only when the window itself has the key: not while
  // a menu, a pop-up, a list's drop-down or a dialog is open.
  bool StopKeyMayAct() const;

  // The list or a choice changed: the journal is rewritten soon (coalesced).
  void JournalChanged();
  // Rewrites the journal, with the settings, now.
  void WriteJournalNow();
  // Soon after the first show: offers the list of a run that did not end
  // normally or was ended during a batch (and, for the latter, to delete
  // the outputs its cut-short rows left), then starts this run's journal.
  void OfferRestore();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The controls, panel by panel; CreateControls lays the panels out.
  void CreateControls();
  QLayout* CreateTopBar(QWidget* client);
  void CreateFileList(QWidget* client);
  QWidget* CreateVideoSettings(QWidget* client);
  QWidget* CreateAudioSettings(QWidget* client);
  QWidget* CreatePreviewPanel(QWidget* client);
  void CreateStatusBar();
  void CreateMenus();
  void ConnectControls();
  void SetControlsEnabled(bool enabled);
  void ClearTasks();
  void EmptyProgressCells();
  void StopPreview();
  void RemoveItems(const QList<QTreeWidgetItem*>& items);
  void ApplyDropDownCount();
  void ApplyProfileLists(TOutputProfile profile);
  void RowFailed(QTreeWidgetItem* item, const QString& reason);
  void StartSubmittedTasks();
  void EndBatch();
  // "All Conversions Completed" with the numbers of Done, Fail and Abort rows.
  void ShowBatchEnd();
  void AddFileRow(const QString& path);
  void StartAddingFiles(QStringList* paths);
  void ShowProgress(std::int32_t AFrameNumber, std::int32_t ACurrentDuration, std::int64_t ACurrentSize,
                    std::int32_t ATotalOutputDuration);
  void TaskTerminated(std::int32_t AIndex, bool AException, const QString& AMessage);
  // The ended row's Progress cell, its tooltip (the reason of a failure, the
  // stop point of a stopped row) and the name its output was kept under.
  void MarkRowEnded(QTreeWidgetItem* item, bool AException, const QString& AMessage, const std::string& writtenName);

  // --- promised results (MainWindowGoal.cpp) ------------------------------
  void AddGoalChoice(QGridLayout* grid, int row);
  // The quality list's state and the choice's tooltip for the current
  // format and goal.
  void ShowGoalState();
  // Why the current format cannot meet the chosen goal; "" when it can.
  std::string GoalRefusalForFormat() const;
  // Runs the row's first task of its goal's series in place of its task.
  void StartGoalRow(QTreeWidgetItem* item, const std::string& input, const std::string& output,
                    const TOutputOptions& options);
  // A task of the goal's series ended (GUI thread): true when the event
  // belongs to the series, which then goes on or ends the row.
  bool GoalTaskEnded(std::int32_t AIndex, bool AFinished, bool AException, const QString& AMessage);
  void AppendGoalLog(QTreeWidgetItem* item);
  std::unique_ptr<TRowGoalRun> GoalRun_;  // the running row's series, when it has a goal
  int GoalIndex_ = 0;                     // the choice before the last activation

  // --- several rows at once (MainWindowRows.cpp) --------------------------
  struct TRowSlot {
    std::unique_ptr<TConversionService> Service;
    int Row = -1;                     // the row converting here; -1: free
    QTreeWidgetItem* Item = nullptr;  // that row; null when it was removed
    std::filesystem::path Output;     // that row's output
    // Counts the slot's ClearTasks calls, as TaskGeneration does.
    std::atomic<unsigned> Generation{0};
  };
  void StartParallelBatch(int slotCount);
  // Gives every free slot the next checked row; ends the batch when no row
  // is left and no slot is taken.
  void FillSlots();
  bool StartRowInSlot(TRowSlot& slot, int row);
  void ConnectSlot(int slot);
  void SlotProgress(int slot, std::int32_t AFrameNumber, std::int32_t ACurrentDuration, std::int64_t ACurrentSize,
                    std::int32_t ATotalOutputDuration);
  void SlotTerminated(int slot, std::int32_t AIndex, bool AException, const QString& AMessage);
  void SlotLog(int slot, const QString& line);
  // The operations on the window's component and every slot's.
  void PauseAllTasks();
  void ResumeAllTasks();
  void StopAllTasks();
  void ClearSlots();
  // No task of the batch runs any more (nothing is left to wait for).
  bool NothingRunning() const;
  std::vector<std::unique_ptr<TRowSlot>> Slots_;
  std::unique_ptr<TRowScheduler> Scheduler_;  // set while a parallel batch runs
  int SlotCodecThreads_ = 0;

  TConversionService& Converter;
  TUserDialogs& Dialogs;
  std::unique_ptr<class TDesktopIntegration> Desktop;

 public:
  // The fourth panel's figures; its clock can be replaced by tests.
  std::unique_ptr<class TBatchStatus> BatchStatus;
  void ShowBatchStatus();

 private:
  void StartBatchStatus();
  // --- the list's extras (MainWindowList.cpp)
  void CreateListExtras();

 public:
  // The name column takes the width the other columns leave, and "Show
  // Codecs Column" follows that column (again after the stored column
  // layout was restored).
  void SettleListColumns();

 private:
  // --- pause and the status bar (MainWindowPause.cpp, MainWindowStatus.cpp)
  void CreatePauseControls(QHBoxLayout* topBar);
  // Follows SetControlsEnabled: the pause button, the lists that have
  // nothing to offer, the batch's outcome in the fourth panel.
  void ControlsEnabledChanged(bool enabled);
  // The running row the bar and "File Size : " follow, and its output size.
  void ShowRunningFile(const QTreeWidgetItem* item, std::int64_t size_bytes);
  // "3 Done, 1 Fail" in the fourth panel once the batch is over; empty when
  // no row ended.
  void ShowBatchOutcome();
  bool BatchPaused_ = false;
  // The catalogue text of the format whose choices the lists show; empty
  // before the first format change.
  QString ListsFormat_;
  // Lists with nothing to offer (the video lists of an audio format) are
  // disabled; the others are enabled unless a batch runs.
  void EnableFilledLists();
  int BatchPosition(int row) const;  // among the checked rows
  bool MenusLocked_ = false;         // the top-level menus do not open during a batch
  bool FirstShown = false;
  bool ExitRequested_ = false;
  bool ExitAfterStop_ = false;   // StopThenExit waits for the stopped row's end
  bool JournalPending_ = false;  // a journal write is queued
  bool JournalClosed_ = false;   // the window closed normally
  // Nothing is written to the journal before the list of a run that did not
  // end normally has been read (at the first show) and offered.
  bool RestoreOffered_ = false;
  // The question about that list is open; the window may close meanwhile
  // (a signal), and the list then stays for the next start.
  bool RestoreAsking_ = false;
  TLastRun LastRun_;
  // The program ends while a batch runs: the journal keeps the rows that
  // did not finish for the next start.
  bool BatchCutShort_ = false;
  void MarkRunningRowsCutShort();
  std::vector<TJournalRow> JournalRows() const;
  void OfferToDeleteCutShortOutputs(const std::vector<TJournalRow>& rows);
  void FinishExit();
  // The row whose task runs; null when no row is converting or the row was
  // removed.
  QTreeWidgetItem* ConvertingItem = nullptr;
  // Counts the window's ClearTasks calls. Events carry the value they saw, so
  // an event of a task destroyed by ClearTasks (a stopped task that ends
  // while the next batch starts) does not mark a row of the new batch.
  // Written on the GUI thread, read by the event handlers.
  std::atomic<unsigned> TaskGeneration{0};
};

// The end-of-batch message: "All Conversions Completed", then the counts.
QString BatchEndText(int done, int failed, int aborted);

// A failed row in the end message's details: "path: reason".
QString FailureLine(const QString& path, const QString& reason);

// The open dialog's filter: the catalogue's groups in Qt's form, "All
// Supported Files" first, then "All Files (*)".
QString OpenDialogFilter();

// The settings value that keeps the open dialog's last chosen group (its
// entry of OpenDialogFilter), shown first the next time.
extern const QString KeyOpenDialogGroup;

// Creates the window after loading the codec libraries from the program's
// folder. When they cannot be loaded it shows "Some files are missing.
// Please re-install this software" and returns null: the program ends.
// The stored settings are loaded into the window before it returns.
std::unique_ptr<TForm1> CreateMainWindow(TConversionService& converter, TUserDialogs& dialogs);

// The program: CreateMainWindow, show, run the event loop. The exit code.
// shown, when given, runs once the window is shown, before the event loop.
int RunVexlune(TConversionService& converter, TUserDialogs& dialogs, const std::function<void(TForm1&)>& shown = {});

}  // namespace vx
