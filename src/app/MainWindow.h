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
#include <set>
#include <string>
#include <vector>

#include "app/ConversionService.h"
#include "app/FormatComboBox.h"
#include "app/SessionJournal.h"
#include "app/Settings.h"
#include "component/GoalRowTasks.h"
#include "component/QualityQueue.h"
#include "profiles/BatchRules.h"
#include "profiles/BatchRunner.h"
#include "profiles/FolderRules.h"
#include "profiles/ProfileLists.h"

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
class TPendingFiles;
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
  QComboBox* ComboLoudness;     // "Normalise loudness": off, or the target in place of the volume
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
  QAction* ActionAddFolder;  // "Add Folder": every media file under a folder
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
 private:
  // Hands the rows out to the slots, prepares and starts them
  // (MainWindowRows.cpp connects it to the window).
  TBatchRunner Runner_;

 public:
  // The batch's flags are the runner's (TBatchFlags).
  bool& Converting = Runner_.State.Converting;  // a row of the batch is being handled
  bool& StopAll = Runner_.State.StopAll;        // the user confirmed "Stop all conversions?"
  bool AddingFiles = false;                     // files are being added
  bool& LastRow = Runner_.State.LastRow;        // the row being converted is the list's last
  bool& QueueDone = Runner_.State.QueueDone;    // no further row will be submitted in this batch
  int& CurrentRow = Runner_.State.CurrentRow;   // the row being converted; -1 before the first
  int& TickCount = Runner_.State.TickCount;     // convert-again ticks since the last submission
  QString CurrentExtension;                     // upper case, e.g. "MP4"; empty before the first format change
  int FormatIndex = 0;                          // last catalogue choice that was not a separator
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
  // "Add Folder": asks for a folder, then AddFolder.
  void ButtonAddFolderClick();
  // Adds a row for every media file under folder, found on a worker thread
  // and probed as added files are, with a progress dialog that can cancel
  // (the rows added until then stay). Each row keeps folder under
  // FolderRootRole: "Keep the folder structure" writes its output into the
  // same subfolder under the output folder. An output folder inside folder
  // is left out.
  void AddFolder(const QString& folder);
  static constexpr int FolderRootRole = Qt::UserRole + 11;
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

  // --- presets (MainWindowPresets.cpp) ---------------------------------
  // File menu: "Save Preset…", "Open Preset…" and the recent presets.
  QAction* ActionSavePreset = nullptr;
  QAction* ActionOpenPreset = nullptr;
  QMenu* MenuRecentPresets = nullptr;
  void SavePresetClick();
  void OpenPresetClick();
  // Writes the window's choices as a preset file; a message says why not.
  bool SavePreset(const QString& path);
  // Selects the preset's format, then sets its lists and choices; a preset
  // this version cannot use is refused with a message saying why. Nothing
  // during a batch or while files are being added.
  bool OpenPreset(const QString& path);
  // The recent presets, most recent first (at most 8).
  QStringList RecentPresets() const;

  // --- the preview of the result (MainWindowResultPreview.cpp) ----------
  // "Preview Result": converts 5 s from the middle of the selected row's
  // file with the current choices, in the background, and plays the result
  // beside the source's preview with the whole file's predicted size.
  QAction* ActionPreviewResult = nullptr;
  QWidget* PanelPreviewResult = nullptr;  // hidden until a result is asked for
  TMoviePlayer* MoviePlayerResult = nullptr;
  QLabel* LabelPreviewResult = nullptr;  // progress, then the predicted size
  QToolButton* ButtonPlayResult = nullptr;
  QToolButton* ButtonCloseResult = nullptr;
  void PreviewResultClick();
  class TResultPreview* ResultPreview() const {
    return ResultPreview_;
  }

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
  // Chooses goal in the list; a size the list lacks is added before the
  // typed-size item, as a size typed in is.
  void ChooseGoal(const TRowGoal& goal);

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

  // Files handed over by a later start or named on the command line: added
  // as a drop adds them, at once or, while BusyForFiles, once the window is
  // free again, in the order they came.
  void HandOverFiles(const QStringList& files);

  // The user paused the batch: its tasks wait and no further row starts
  // until ButtonPauseBatchClick resumes it. Ends with the batch.
  bool BatchPaused() const { return Runner_.Paused(); }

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
  // "All Conversions Completed" with the numbers of Done, Fail and Abort rows.
  void ShowBatchEnd();
  void AddFileRow(const QString& path);
  void StartAddingFiles(QStringList* paths);
  // The ended row's Progress cell, its tooltip (the reason of a failure, the
  // stop point of a stopped row) and the name its output was kept under.
  void MarkRowEnded(QTreeWidgetItem* item, TRowOutcome outcome, const QString& AMessage,
                    const std::string& writtenName);
  // The runner's events (MainWindowBatch.cpp).
  void BatchRowStarting(int row, int slot, int pass);
  void BatchRowFailed(int slot, int row, const TPreparedRow& prepared);
  void BatchRowEnded(const TRowEnd& end);
  void BatchEnded(TBatchEnd end);

  // --- promised results (MainWindowGoal.cpp) ------------------------------
  void AddGoalChoice(QGridLayout* grid, int row);
  // The quality list's state and the choice's tooltip for the current
  // format and goal.
  void ShowGoalState();
  // Why the current format cannot meet the chosen goal; "" when it can.
  std::string GoalRefusalForFormat() const;
  // The lines of the goal's series (its plan, passes, tries) into the row's log.
  void AppendGoalLog(QTreeWidgetItem* item, const std::vector<std::string>& lines);
  int GoalIndex_ = 0;  // the choice before the last activation

  // --- the batch's slots (MainWindowRows.cpp) ------------------------------
  // A slot: one conversion service that converts one row at a time. The
  // window's own service is the slot of a batch that converts one row at a
  // time; a batch of several rows at once uses services of their own.
  struct TRowSlot final : TRowTasks {
    explicit TRowSlot(TConversionService& service) : Service(service) {}
    explicit TRowSlot(std::unique_ptr<TConversionService> own) : Own(std::move(own)), Service(*Own) {}
    std::unique_ptr<TConversionService> Own;
    TConversionService& Service;
    QTreeWidgetItem* Item = nullptr;  // the slot's last row; null when it was removed
    // Counts the slot's ClearTasks calls. Events carry the value they saw, so
    // an event of a task destroyed by ClearTasks (a stopped task that ends
    // while the next batch starts) does not mark a row of the new batch.
    // Written on the GUI thread, read by the event handlers.
    std::atomic<unsigned> Generation{0};

    std::string LastError() const override { return Service.LastError(); }
    void ClearTasks() override {
      Service.ClearTasks();
      Generation.fetch_add(1);
    }
    void DeleteTask(std::int32_t index) override { Service.DeleteTask(index); }
    std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) override {
      return Service.AddInputTask(fileName, options);
    }
    bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override {
      return Service.SetTaskOutput(index, fileName, options);
    }
    void StartTasks(std::int32_t parallel) override { Service.StartTasks(parallel); }
    void StopTasks() override { Service.StopTasks(); }
    void PauseTasks() override { Service.PauseTasks(); }
    void ResumeTasks() override { Service.ResumeTasks(); }
    std::string WrittenOutputName(std::int32_t index) const override { return Service.WrittenOutputName(index); }
  };
  void ConnectRunner();
  void StartBatch(int slotCount);
  void ConnectSlot(TRowSlot& slot);
  // The window's own slot and every slot made so far.
  std::vector<TRowSlot*> AllSlots() const;
  // The slot's number in the running batch; -1 when it takes no part.
  int BatchSlotIndex(const TRowSlot* slot) const;
  // The component's events of a slot, on its threads: posted to the GUI thread.
  void PostSlotProgress(TRowSlot& slot, std::int32_t AIndex, std::int32_t AFrameNumber, std::int32_t ACurrentDuration,
                        std::int64_t ACurrentSize, std::int32_t ATotalOutputDuration);
  void PostSlotTerminate(TRowSlot& slot, std::int32_t AIndex, bool AFinished, bool AException,
                         const std::string& AMessage);
  void PostSlotLog(TRowSlot& slot, std::int32_t AIndex, const std::string& AMsg);
  // The same on the GUI thread.
  void SlotProgress(TRowSlot* slot, std::int32_t AFrameNumber, std::int32_t ACurrentDuration, std::int64_t ACurrentSize,
                    std::int32_t ATotalOutputDuration);
  void SlotTerminated(TRowSlot* slot, std::int32_t AIndex, bool AFinished, bool AException,
                      const std::string& AMessage);
  void SlotLog(TRowSlot* slot, const QString& line);
  // The operations on the batch's slots.
  void PauseAllTasks();
  void ResumeAllTasks();
  void StopAllTasks();
  // No task of the batch runs any more (nothing is left to wait for).
  bool NothingRunning() const { return Runner_.NothingRunning(); }
  std::vector<std::unique_ptr<TRowSlot>> Slots_;  // the slots of batches of several rows at once
  std::vector<TRowSlot*> BatchSlots_;             // the running batch's slots, as the runner numbers them
  // The running batch's slots as the runner sees them: a row with a goal
  // runs there as its series of tasks (without one, the slot itself).
  std::vector<std::unique_ptr<TGoalRowTasks>> BatchGoals_;
  int SlotCodecThreads_ = 0;

  TConversionService& Converter;
  std::unique_ptr<TRowSlot> MainSlot_ = std::make_unique<TRowSlot>(Converter);
  TUserDialogs& Dialogs;
  std::unique_ptr<class TDesktopIntegration> Desktop;

 public:
  // The fourth panel's figures; its clock can be replaced by tests.
  std::unique_ptr<class TBatchStatus> BatchStatus;
  void ShowBatchStatus();

 private:
  void StartBatchStatus();
  // --- folders (MainWindowFolders.cpp)
  // A new batch: no output name is taken yet, and every row's input is
  // kept from being written over.
  void StartBatchOutputNames();
  // The output of a row's input: in the output folder, or its subfolder
  // when the folder structure is kept (created when needed), with a name no
  // other row of the batch has. Throws std::runtime_error with the reason
  // when the folder cannot be created.
  std::filesystem::path RowOutputFile(const QTreeWidgetItem* item, const std::string& input);
  TBatchOutputNames BatchOutputNames_;
  // --- the list's extras (MainWindowList.cpp)
  void CreateListExtras();

 public:
  // The name column takes the width the other columns leave, and "Show
  // Codecs Column" follows that column (again after the stored column
  // layout was restored).
  void SettleListColumns();

 private:
  // --- presets and the preview of the result
  void CreatePresetMenu();
  void RememberRecentPreset(const QString& path);
  void FillRecentPresetsMenu();
  void CreateResultPreview(QWidget* previewPanel, QHBoxLayout* panelLayout);
  void CreateResultPreviewAction();  // with the menus
  void ShowResultPanel(bool shown);
  // A batch starts: a preview being made stops, and its player.
  void CancelResultPreview();
  class TResultPreview* ResultPreview_ = nullptr;  // owned by the window (parent)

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
  // The catalogue text of the format whose choices the lists show; empty
  // before the first format change.
  QString ListsFormat_;
  // Lists with nothing to offer (the video lists of an audio format) are
  // disabled; the others are enabled unless a batch runs.
  void EnableFilledLists();
  int BatchPosition(int row) const;  // among the checked rows
  bool MenusLocked_ = false;         // the top-level menus do not open during a batch
  bool FirstShown = false;
  TPendingFiles* PendingFiles_ = nullptr;  // made by the first HandOverFiles; a child of the window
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

  // --- the quality of Done rows (MainWindowQuality.cpp) ---------------------
 public:
  // In a row's Progress cell: the ticket of its last quality measurement
  // (a number), and once measured its SSIM (a double).
  static constexpr int QualityTicketRole = Qt::UserRole + 3;
  static constexpr int QualitySsimRole = Qt::UserRole + 4;
  // Measurements queued whose result has not reached the window.
  int QualityPending() const { return static_cast<int>(QualityWaiting_.size()); }

 private:
  // A row that ended: forgets its last measurement and, when it is Done
  // with an output and measuring is on, queues the output's measurement
  // against its source. The row is Done meanwhile; the result comes later.
  void MeasureEndedRow(QTreeWidgetItem* item, bool done, const std::string& writtenName);
  // GUI thread: a result for the row holding ticket (gone: nothing).
  void QualityMeasured(std::uint64_t ticket, const TQualityResult& result);
  // The end message waits while measurements of its rows run: true when
  // it has to (it is shown once the last result arrives).
  bool EndMessageWaitsForQuality();
  // Adds to the end message's details, after a blank line when they hold
  // failures: "2 files lost visible quality" and a "path: SSIM 0.853" line
  // for each such row. Nothing when none did.
  void AddQualityLoss(QStringList& details) const;
  std::set<std::uint64_t> QualityWaiting_;
  std::uint64_t QualityTickets_ = 0;
  bool EndMessageWaiting_ = false;
  // Last: destroyed first, so no measuring thread outlives the window's
  // state (their results are posted to the window, never waited for).
  std::unique_ptr<TQualityQueue> Quality_;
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
