// The window's controls, layout, menus and the rules that span features:
// enabling during a batch, closing, the first show.
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AdditionalOptions.h"
#include "app/DesktopIntegration.h"
#include "app/LoudnessChoice.h"
#include "app/MoviePlayer.h"
#include "app/ResultPreview.h"
#include "app/RowCells.h"
#include "app/SessionJournal.h"
#include "app/StatusPanel.h"
#include "app/UserDialogs.h"
#include "app/WindowSettings.h"
#include "component/BackgroundThread.h"
#include "profiles/Catalogue.h"

namespace vx {

namespace {

constexpr int ClientWidth = 762;
constexpr int ClientHeight = 516;
constexpr int HintDuration_ms = 30000;

QToolButton* LargeButton(const QString& text, QStyle::StandardPixmap icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setFixedSize(62, 52);
  return button;
}

QToolButton* SmallButton(const QString& hint, QStyle::StandardPixmap icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolTip(hint);
  button->setToolTipDuration(HintDuration_ms);
  return button;
}

QComboBox* DropDownList(QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setEditable(false);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(10);
  return list;
}

void AddSetting(QGridLayout* grid, int row, const QString& label, QComboBox* list) {
  grid->addWidget(new QLabel(label), row, 0);
  grid->addWidget(list, row, 1);
}

}  // namespace

TForm1::TForm1(TConversionService& converter, TUserDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent),
      Converter(converter),
      Dialogs(dialogs),
      Desktop(std::make_unique<TDesktopIntegration>()),
      BatchStatus(std::make_unique<TBatchStatus>([clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid()) clock->start();
        return static_cast<double>(clock->nsecsElapsed()) / 1e9;
      })) {
  setWindowTitle(QStringLiteral("Vexlune"));
  setAcceptDrops(true);
  CreateControls();
  CreateMenus();
  ConnectControls();
  // The starting size, or what the controls need with this system's fonts
  // when that is more, within the screen; the window may grow and be
  // maximised, and the file list takes the extra room.
  const int bars = menuBar()->sizeHint().height();
  QSize start = QSize(ClientWidth, ClientHeight + bars)
                    .expandedTo(static_cast<QScrollArea*>(centralWidget())->widget()->minimumSizeHint() +
                                QSize(0, bars + statusBar()->sizeHint().height()));
  if (const QScreen* screen = this->screen()) start = start.boundedTo(screen->availableGeometry().size());
  resize(start);

  ConnectRunner();
  // The component's events: the handlers only post to this thread.
  Converter.SetEvents({
      [this](std::int32_t index, std::int32_t frame, std::int32_t fps, std::int32_t current, float quality,
             float bitRate, std::int64_t size,
             std::int32_t total) { ConverterProgress(index, frame, fps, current, quality, bitRate, size, total); },
      [this](std::int32_t index, bool finished, bool exception, const std::string& message) {
        ConverterTerminate(index, finished, exception, message);
      },
      [this](std::int32_t index, TLogLevel level, const std::string& message) { ConverterLog(index, level, message); },
  });
}

TForm1::~TForm1() {
  // The list is destroyed after this object's own part: its last signals
  // must not reach the journal of a window that is gone.
  ListView1->model()->disconnect(this);
  // After this no handler runs, so no update is posted to a dead window.
  for (TRowSlot* slot : AllSlots()) {
    slot->Service.SetEvents({});
    slot->Service.StopTasks();
  }
}

void TForm1::CreateControls() {
  // A small screen (a 1280x800 laptop at 200 % scaling shows 640x400 of
  // these units) may hold less than the controls need: the window can still
  // be made that small, and the controls scroll in it.
  auto* client = new QWidget;
  auto* scroller = new QScrollArea(this);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setWidget(client);
  setCentralWidget(scroller);

  // The panels in the order of the focus chain: the top bar, the queue, then
  // at the bottom video settings, audio settings with the volume, the preview.
  QLayout* topBar = CreateTopBar(client);
  CreateFileList(client);
  QWidget* videoGroup = CreateVideoSettings(client);
  QWidget* audioGroup = CreateAudioSettings(client);
  ComboAspectRatio = new QComboBox(client);
  for (std::string_view item : AspectRatioItems)
    ComboAspectRatio->addItem(QString::fromUtf8(item.data(), static_cast<int>(item.size())));
  ComboAspectRatio->setCurrentIndex(0);
  ComboAspectRatio->setVisible(false);

  QWidget* previewPanel = CreatePreviewPanel(client);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(videoGroup);
  bottom->addWidget(audioGroup);
  bottom->addWidget(previewPanel);

  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(6, 4, 6, 2);
  layout->setSpacing(4);
  layout->addLayout(topBar);
  layout->addWidget(ListView1, 1);
  layout->addLayout(bottom);

  CreateStatusBar();

  TimerConvertAgain = new QTimer(this);
  TimerConvertAgain->setInterval(50);

  Form4 = new TForm4(this);

  BackgroundThread1 = new TBackgroundThread(this);
  BackgroundThread1->OnStart = [this](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*& data) {
    BackgroundThread1Start(data);
  };

  TrackBar1->setValue(VolumeStartPosition);
  TrackBar1Change();
}

// Top bar: the batch buttons, then the output format and folder.
QLayout* TForm1::CreateTopBar(QWidget* client) {
  ButtonAddFile = LargeButton(QStringLiteral("Add File"), QStyle::SP_FileIcon, client);
  ButtonRemove = LargeButton(QStringLiteral("Remove"), QStyle::SP_DialogDiscardButton, client);
  ButtonClear = LargeButton(QStringLiteral("Clear"), QStyle::SP_DialogResetButton, client);
  ButtonStopConvert = LargeButton(QStringLiteral("Stop"), QStyle::SP_BrowserStop, client);
  ButtonConvert = LargeButton(QStringLiteral("Convert"), QStyle::SP_MediaSeekForward, client);
  const std::pair<QToolButton*, const char*> hints[] = {
      {ButtonAddFile, "Add files to the list (Ctrl+O)"},
      {ButtonRemove, "Remove the selected files from the list (Delete)"},
      {ButtonClear, "Empty the list"},
      {ButtonStopConvert, "Stop the conversions (Esc)"},
      {ButtonConvert, "Convert the checked files (Ctrl+Return)"}};
  for (const auto& [button, hint] : hints) {
    button->setToolTip(QString::fromLatin1(hint));
    button->setToolTipDuration(HintDuration_ms);
  }

  ComboOutputFormat = new TFormatComboBox(client);
  ComboOutputFormat->setToolTip(QStringLiteral("Choose Output Format"));
  ComboOutputFormat->setToolTipDuration(HintDuration_ms);
  // Styles that draw the list as a native pop-up ignore the row count; the
  // list's own view honours it.
  ComboOutputFormat->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  for (std::string_view text : CatalogueItems)
    ComboOutputFormat->addItem(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  ComboOutputFormat->setCurrentIndex(0);
  ComboOutputFormat->setMaxVisibleItems(25);

  EditOutputFolder = new QLineEdit(client);
  EditOutputFolder->setReadOnly(true);
  EditOutputFolder->setToolTip(QStringLiteral("Output Folder"));
  EditOutputFolder->setToolTipDuration(HintDuration_ms);
  ButtonBrowseForFolder = SmallButton(QStringLiteral("Choose Output Folder"), QStyle::SP_DirOpenIcon, client);

  auto* outputGrid = new QGridLayout;
  outputGrid->addWidget(new QLabel(QStringLiteral("Output Format :")), 0, 0);
  outputGrid->addWidget(ComboOutputFormat, 0, 1, 1, 2);
  outputGrid->addWidget(new QLabel(QStringLiteral("Output Folder :")), 1, 0);
  outputGrid->addWidget(EditOutputFolder, 1, 1);
  outputGrid->addWidget(ButtonBrowseForFolder, 1, 2);
  outputGrid->setColumnStretch(1, 1);

  auto* topBar = new QHBoxLayout;
  for (QToolButton* button : {ButtonAddFile, ButtonRemove, ButtonClear, ButtonStopConvert, ButtonConvert})
    topBar->addWidget(button);
  CreatePauseControls(topBar);
  topBar->addSpacing(8);
  topBar->addLayout(outputGrid, 1);
  return topBar;
}

// The queue.
void TForm1::CreateFileList(QWidget* client) {
  ListView1 = new QTreeWidget(client);
  ListView1->setColumnCount(ListColumnCount);
  ListView1->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Video Size"), QStringLiteral("Frame Rate"),
                              QStringLiteral("Duration"), QStringLiteral("Output"), QStringLiteral("Progress"),
                              QStringLiteral("Frames")});
  const int widths[ListColumnCount] = {245, 100, 100, 70, 70, 80, 70};
  for (int column = 0; column < ListColumnCount; ++column) {
    ListView1->setColumnWidth(column, widths[column]);
    if (column != colFileName) ListView1->headerItem()->setTextAlignment(column, Qt::AlignCenter);
  }
  ListView1->header()->setStretchLastSection(false);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setAllColumnsShowFocus(true);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Long paths keep their file name in view; the row's tooltip has the
  // whole path.
  ListView1->setTextElideMode(Qt::ElideLeft);
  // Grid lines between the cells. Styling the items replaces the style's own
  // item drawing, so the selection colours are given too.
  ListView1->setStyleSheet(
      QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight);"
                     " border-bottom: 1px solid palette(midlight); }"
                     "QTreeView::item:selected { background: palette(highlight);"
                     " color: palette(highlighted-text); }"));
  CreateListExtras();
}

QWidget* TForm1::CreateVideoSettings(QWidget* client) {
  ComboVideoBitrate = DropDownList(client);
  ComboVideoCodec = DropDownList(client);
  ComboVideoSize = DropDownList(client);
  ComboVideoFramerate = DropDownList(client);
  ComboVideoSize->setMinimumContentsLength(15);
  auto* videoGroup = new QGroupBox(QStringLiteral(" Video Settings "), client);
  auto* videoGrid = new QGridLayout(videoGroup);
  AddSetting(videoGrid, 0, QStringLiteral("Video Quality :"), ComboVideoBitrate);
  AddSetting(videoGrid, 1, QStringLiteral("Video Codec :"), ComboVideoCodec);
  AddSetting(videoGrid, 2, QStringLiteral("Video Size :"), ComboVideoSize);
  AddSetting(videoGrid, 3, QStringLiteral("Framerate :"), ComboVideoFramerate);
  AddGoalChoice(videoGrid, 4);
  videoGrid->setColumnStretch(1, 1);
  return videoGroup;
}

// The audio settings, with the volume beside them.
QWidget* TForm1::CreateAudioSettings(QWidget* client) {
  ComboAudioBitrate = DropDownList(client);
  ComboAudioCodec = DropDownList(client);
  ComboAudioChannels = DropDownList(client);
  for (std::string_view item : AudioChannelItems)
    ComboAudioChannels->addItem(QString::fromUtf8(item.data(), static_cast<int>(item.size())));
  ComboAudioChannels->setCurrentIndex(0);
  ComboSamplingRate = DropDownList(client);
  TrackBar1 = new QSlider(Qt::Vertical, client);
  TrackBar1->setRange(0, VolumePositionCount - 1);
  TrackBar1->setInvertedAppearance(true);  // position 0 at the top
  TrackBar1->setInvertedControls(true);
  TrackBar1->setTickPosition(QSlider::TicksRight);
  TrackBar1->setPageStep(1);
  LabelVolume = new QLabel(QStringLiteral("100%"), client);
  LabelVolume->setAlignment(Qt::AlignCenter);
  auto* volumeLabel = new QLabel(QStringLiteral("Volume"), client);
  volumeLabel->setAlignment(Qt::AlignCenter);

  auto* audioGroup = new QGroupBox(QStringLiteral(" Audio Settings "), client);
  auto* audioGrid = new QGridLayout(audioGroup);
  AddSetting(audioGrid, 0, QStringLiteral("Audio  Quality : "), ComboAudioBitrate);
  AddSetting(audioGrid, 1, QStringLiteral("Audio Codec :"), ComboAudioCodec);
  AddSetting(audioGrid, 2, QStringLiteral("Audio Channels :"), ComboAudioChannels);
  AddSetting(audioGrid, 3, QStringLiteral("Sampling Rate :"), ComboSamplingRate);
  auto* volumeColumn = new QVBoxLayout;
  volumeColumn->setSpacing(1);
  volumeColumn->addWidget(volumeLabel);
  volumeColumn->addWidget(TrackBar1, 1, Qt::AlignHCenter);
  volumeColumn->addWidget(LabelVolume);
  ComboLoudness = CreateLoudnessChoice(client, TrackBar1);
  AddSetting(audioGrid, 4, QStringLiteral("Normalise loudness"), ComboLoudness);
  audioGrid->addLayout(volumeColumn, 0, 2, 5, 1);
  audioGrid->setColumnStretch(1, 1);
  return audioGroup;
}

QWidget* TForm1::CreatePreviewPanel(QWidget* client) {
  auto* previewPanel = new QFrame(client);
  previewPanel->setFrameShape(QFrame::StyledPanel);
  MoviePlayer1 = new TMoviePlayer(previewPanel);
  MoviePlayer1->setMinimumSize(160, 100);
  ButtonPlay = SmallButton(QStringLiteral("Play"), QStyle::SP_MediaPlay, previewPanel);
  ButtonPause = SmallButton(QStringLiteral("Pause"), QStyle::SP_MediaPause, previewPanel);
  ButtonStop = SmallButton(QStringLiteral("Stop"), QStyle::SP_MediaStop, previewPanel);
  auto* previewButtons = new QHBoxLayout;
  previewButtons->addStretch();
  previewButtons->addWidget(ButtonPlay);
  previewButtons->addWidget(ButtonPause);
  previewButtons->addWidget(ButtonStop);
  previewButtons->addStretch();
  auto* previewLayout = new QVBoxLayout;
  previewLayout->setSpacing(2);
  previewLayout->addWidget(MoviePlayer1, 1);
  previewLayout->addLayout(previewButtons);
  // The source's player, and beside it the result's when one is asked for.
  auto* panelLayout = new QHBoxLayout(previewPanel);
  panelLayout->setContentsMargins(3, 3, 3, 3);
  panelLayout->setSpacing(4);
  panelLayout->addLayout(previewLayout);
  MoviePlayer1->setFixedWidth(184 - 6);
  CreateResultPreview(previewPanel, panelLayout);
  return previewPanel;
}

// Status bar: "Ready", the output size, and the progress bar in panel 2.
void TForm1::CreateStatusBar() {
  StatusPanelReady = new QLabel(QStringLiteral("Ready"), this);
  StatusPanelReady->setFixedWidth(60);
  StatusPanelReady->setAlignment(Qt::AlignCenter);
  StatusPanelFileSize = new QLabel(this);
  StatusPanelFileSize->setFixedWidth(230);
  StatusPanelFileSize->setAlignment(Qt::AlignCenter);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setFixedWidth(350 - 2);
  ProgressBar1->setTextVisible(false);
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(StatusPanelReady);
  statusBar()->addWidget(StatusPanelFileSize);
  statusBar()->addWidget(ProgressBar1);
  StatusPanelBatch = new QLabel(this);
  StatusPanelBatch->setMinimumWidth(40);
  statusBar()->addWidget(StatusPanelBatch, 1);
}

void TForm1::CreateMenus() {
  MenuFile = menuBar()->addMenu(QStringLiteral("&File"));
  ActionAddFile = MenuFile->addAction(QStringLiteral("Add File"));
  ActionAddFolder = MenuFile->addAction(QStringLiteral("Add Folder"));
  ActionAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  ActionGoConvert = MenuFile->addAction(QStringLiteral("Go Convert"));
  MenuFile->addSeparator();
  ActionOpenOutputFolder = MenuFile->addAction(QStringLiteral("Open Output Folder"));
  ActionRemoveFinished = MenuFile->addAction(QStringLiteral("Remove Finished Rows"));
  MenuFile->addSeparator();
  ActionExit = MenuFile->addAction(QStringLiteral("Exit"));
  // Exit ends the program also during a batch, when the menus do not open.
  ActionExit->setShortcut(QKeySequence::Quit);
  ActionExit->setShortcutContext(Qt::WindowShortcut);
  addAction(ActionExit);

  ActionAddFile->setShortcut(QKeySequence::Open);
  ActionGoConvert->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  // Delete and Esc have no menu item: window-wide actions.
  ActionRemoveKey = new QAction(this);
  ActionRemoveKey->setShortcut(QKeySequence::Delete);
  addAction(ActionRemoveKey);
  ActionStopKey = new QAction(this);
  ActionStopKey->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(ActionStopKey);
  for (QAction* action : {ActionAddFile, ActionAddFolder, ActionGoConvert}) addAction(action);

  MenuOptions = menuBar()->addMenu(QStringLiteral("&Options"));
  ActionAdditionalOptions = MenuOptions->addAction(QStringLiteral("Set Additional Options"));

  MenuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  ActionOpenHelpFile = MenuHelp->addAction(QStringLiteral("Open HelpFile"));
  ActionAbout = MenuHelp->addAction(QStringLiteral("About"));
  ActionOpenHelpFile->setShortcut(QKeySequence::HelpContents);
  addAction(ActionOpenHelpFile);

  PopupList = new QMenu(this);
  ActionCheckAll = PopupList->addAction(QStringLiteral("Check All Items"));
  ActionUncheckAll = PopupList->addAction(QStringLiteral("Uncheck All Items"));
  PopupList->addSeparator();
  ActionRemoveSelected = PopupList->addAction(QStringLiteral("Remove Selected Items"));
  ActionRemoveAll = PopupList->addAction(QStringLiteral("Remove All Items"));
  PopupList->addSeparator();
  ActionPlaySelected = PopupList->addAction(QStringLiteral("Play Selected File"));
  ActionShowLog = PopupList->addAction(QStringLiteral("Show Conversion Log"));

  CreatePresetMenu();
  menuBar()->installEventFilter(this);
}

void TForm1::ConnectControls() {
  connect(ButtonAddFile, &QToolButton::clicked, this, &TForm1::ButtonAddFileClick);
  connect(ButtonRemove, &QToolButton::clicked, this, &TForm1::ButtonRemoveClick);
  connect(ButtonClear, &QToolButton::clicked, this, &TForm1::ButtonClearClick);
  connect(ButtonStopConvert, &QToolButton::clicked, this, &TForm1::ButtonStopConvertClick);
  connect(ButtonConvert, &QToolButton::clicked, this, &TForm1::ButtonConvertClick);
  connect(ButtonBrowseForFolder, &QToolButton::clicked, this, &TForm1::ButtonBrowseForFolderClick);
  // activated: a choice of the user, not a selection made by the program.
  connect(ComboOutputFormat, &QComboBox::activated, this, &TForm1::ComboOutputFormatChange);
  ComboOutputFormat->OnDropDown = [this] { ComboOutputFormatDropDown(); };
  connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
  connect(TimerConvertAgain, &QTimer::timeout, this, &TForm1::TimerConvertAgainTimer);
  connect(ButtonPlay, &QToolButton::clicked, this, &TForm1::ButtonPlayClick);
  connect(ButtonPause, &QToolButton::clicked, this, &TForm1::ButtonPauseClick);
  connect(ButtonStop, &QToolButton::clicked, this, &TForm1::ButtonStopClick);
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TForm1::ListView1SelectItem);
  connect(ListView1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (MenusLocked_) return;
    PopupList->exec(ListView1->viewport()->mapToGlobal(at));
  });

  connect(ActionOpenOutputFolder, &QAction::triggered, this, &TForm1::OpenOutputFolderClick);
  connect(ActionRemoveFinished, &QAction::triggered, this, &TForm1::RemoveFinishedClick);
  connect(ActionRemoveKey, &QAction::triggered, this, &TForm1::ButtonRemoveClick);
  connect(ActionStopKey, &QAction::triggered, this, [this] {
    if (BatchRunning() && StopKeyMayAct()) ButtonStopConvertClick();
  });
  connect(ActionAddFile, &QAction::triggered, this, &TForm1::ButtonAddFileClick);
  connect(ActionAddFolder, &QAction::triggered, this, &TForm1::ButtonAddFolderClick);
  connect(ActionGoConvert, &QAction::triggered, this, &TForm1::ButtonConvertClick);
  connect(ActionExit, &QAction::triggered, this, &TForm1::ExitClick);
  connect(ActionAdditionalOptions, &QAction::triggered, this, &TForm1::SetAdditionalOptionsClick);
  connect(ActionOpenHelpFile, &QAction::triggered, this, &TForm1::OpenHelpFileClick);
  connect(ActionAbout, &QAction::triggered, this, &TForm1::AboutClick);
  connect(ActionCheckAll, &QAction::triggered, this, &TForm1::CheckAllItemsClick);
  connect(ActionUncheckAll, &QAction::triggered, this, &TForm1::UncheckAllItemsClick);
  connect(ActionRemoveSelected, &QAction::triggered, this, &TForm1::ButtonRemoveClick);
  connect(ActionRemoveAll, &QAction::triggered, this, &TForm1::RemoveAllItemsClick);
  connect(ActionPlaySelected, &QAction::triggered, this, &TForm1::ButtonPlayClick);
  connect(ActionShowLog, &QAction::triggered, this, &TForm1::ShowLogClick);

  // Every change of the list or of a choice reaches the journal.
  QAbstractItemModel* rows = ListView1->model();
  connect(rows, &QAbstractItemModel::rowsInserted, this, &TForm1::JournalChanged);
  connect(rows, &QAbstractItemModel::rowsRemoved, this, &TForm1::JournalChanged);
  connect(rows, &QAbstractItemModel::dataChanged, this, &TForm1::JournalChanged);
  connect(rows, &QAbstractItemModel::modelReset, this, &TForm1::JournalChanged);
  for (QComboBox* list : {static_cast<QComboBox*>(ComboOutputFormat), ComboVideoBitrate, ComboVideoCodec,
                          ComboVideoSize, ComboVideoFramerate, ComboAudioBitrate, ComboAudioCodec, ComboAudioChannels,
                          ComboSamplingRate, Form4->ComboVideoZoom, Form4->ComboAspectRatio})
    connect(list, &QComboBox::currentIndexChanged, this, &TForm1::JournalChanged);
  connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::JournalChanged);
  connect(EditOutputFolder, &QLineEdit::textChanged, this, &TForm1::JournalChanged);
  connect(Form4->CheckBoxOverwrite, &QCheckBox::toggled, this, &TForm1::JournalChanged);
  connect(Form4->CheckBoxKeepFolders, &QCheckBox::toggled, this, &TForm1::JournalChanged);
  connect(Form4->SpinEditDropDownItems, &QSpinBox::valueChanged, this, &TForm1::JournalChanged);
  connect(Form4->SpinEditSimultaneous, &QSpinBox::valueChanged, this, &TForm1::JournalChanged);

  connect(Form4, &TForm4::onDropDownItemsChanged, this, [this] { ComboOutputFormatChange(); });
  connect(Form4, &TForm4::onAspectChanged, this, [this](int index) { ComboAspectRatio->setCurrentIndex(index); });
}

void TForm1::SetControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           ButtonAddFile, ButtonClear, ButtonRemove, ButtonConvert, ComboOutputFormat, ComboVideoSize,
           ComboVideoBitrate, ComboVideoFramerate, ComboVideoCodec, ComboAudioBitrate, ComboAudioChannels,
           ComboSamplingRate, ComboAudioCodec, TrackBar1, ComboFitSize, ComboLoudness})
    control->setEnabled(enabled);
  ShowGoalState();
  // The items that start, add, remove or change settings are unavailable
  // as the buttons are, also through their shortcuts; the menus keep their
  // look and do not open (see eventFilter).
  for (QAction* action :
       {ActionAddFile, ActionAddFolder, ActionGoConvert, ActionAdditionalOptions, ActionRemoveSelected, ActionRemoveAll,
        ActionRemoveFinished, ActionPreviewResult, ActionOpenPreset})
    action->setEnabled(enabled);
  if (!enabled) CancelResultPreview();
  MenusLocked_ = !enabled;
  if (enabled) {
    BatchStatus->Stop();
    StatusPanelBatch->clear();
  }
  // The system stays awake while a batch runs.
  if (enabled)
    Desktop->ReleaseSleep();
  else
    Desktop->InhibitSleep(QStringLiteral("Converting files"));
  if (!enabled) {
    PopupList->close();
    menuBar()->setActiveAction(nullptr);
  }
  ControlsEnabledChanged(enabled);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menuBar() && MenusLocked_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::KeyPress:
      case QEvent::Shortcut:
        return true;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!FirstShown) {
    FirstShown = true;
    LastRun_ = LastRun();
    RestoreGeometry(*this);
    ComboOutputFormatChange();
    RestoreChoices(*this);
    // After the first show has been delivered: the question needs a window.
    QMetaObject::invokeMethod(
        this, [this] { OfferRestore(); }, Qt::QueuedConnection);
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!ExitRequested_ && AddingFiles) {
    event->ignore();
    return;
  }
  if (!ExitRequested_ && BatchRunning()) {
    // Closing stops the batch as "Stop" does, with its question; the window
    // closes once the running row's output is complete.
    event->ignore();
    if (ExitAfterStop_) return;
    PauseAllTasks();
    const bool timerWasActive = TimerConvertAgain->isActive();
    TimerConvertAgain->stop();
    if (!Dialogs.AskYesNo(this, QStringLiteral("Stop all conversions?"))) {
      ResumeAllTasks();
      if (timerWasActive) TimerConvertAgain->start();
      return;
    }
    ResumeAllTasks();  // a paused task must run on to drain and finish
    StopThenExit();
    return;
  }
  TimerConvertAgain->stop();
  for (TRowSlot* slot : AllSlots()) {
    slot->Service.SetEvents({});
    slot->Service.StopTasks();
  }
  MoviePlayer1->stop();
  // The samples of "Preview Result" do not outlive the window.
  ShowResultPanel(false);
  ResultPreview_->Discard();
  SaveSettings(SettingControls());
  SaveWindowSettings(*this);
  JournalClosed_ = true;
  // Closed before the last run's list was answered for: it stays for the
  // next start, untouched.
  if (!RestoreOffered_ || RestoreAsking_) {
    event->accept();
    return;
  }
  // Ended during a batch: the rows that did not finish are offered back at
  // the next start. A batch whose closing message was up has none.
  const std::vector<TJournalRow> rows = JournalRows();
  const bool unfinished = std::any_of(rows.begin(), rows.end(), [](const TJournalRow& row) {
    return row.Checked && RestoredState(row.Cells.value(colProgress)).isEmpty();
  });
  if (BatchCutShort_ && unfinished)
    CloseJournalCutShort(rows);
  else
    CloseJournal();
  event->accept();
}

void TForm1::StopThenExit() {
  if (ExitAfterStop_ || !BatchRunning()) return ExitClick();
  MarkRunningRowsCutShort();
  ExitAfterStop_ = true;
  StopAll = true;
  TimerConvertAgain->stop();
  StopAllTasks();
  // Between two rows nothing runs; otherwise the last running row's
  // termination ends it.
  if (NothingRunning()) FinishExit();
}

void TForm1::FinishExit() {
  SetControlsEnabled(true);
  Converting = false;
  ExitClick();
}

void TForm1::ExitClick() {
  if (BatchRunning()) MarkRunningRowsCutShort();
  ExitRequested_ = true;
  // A message still open (the end of a batch, say) runs an event loop of its
  // own: it goes first, and every loop ends, not only the outermost one.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == this || !modal->close()) break;
  }
  close();
  QCoreApplication::exit(0);
}

bool TForm1::BusyForFiles() const {
  // Converting is false between two rows while the convert-again timer
  // runs; the menus stay locked until the batch's closing message is gone.
  return Converting || BatchRunning() || TimerConvertAgain->isActive() || AddingFiles ||
         QApplication::activeModalWidget() != nullptr;
}

TSettingControls TForm1::SettingControls() const {
  return {EditOutputFolder,           ComboOutputFormat,
          Form4->CheckBoxOverwrite,   Form4->SpinEditDropDownItems,
          Form4->ComboVideoZoom,      Form4->SpinEditSimultaneous,
          Form4->CheckBoxKeepDates,   Form4->CheckBoxAutoDeinterlace,
          Form4->CheckBoxKeepFolders, Form4->CheckBoxMeasureQuality};
}

}  // namespace vx
