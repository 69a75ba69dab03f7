// The test classes of the window's test program.
#pragma once

#include <QObject>

#include "app/ConverterService.h"

// Each private slot is a test function that QtTest runs, in declaration order, on one instance of
// this class.
class RowCellsTest : public QObject {
  Q_OBJECT
 private slots:
  // A slot ending in _data, here and below, supplies the named rows for the test of the same name,
  // which QtTest runs once per row.
  void durationText_data();
  void durationText();
  void detailCells();
  void progressAndFrames();
  void tooltipAndOutcomeTexts();
  void volumeSteps();
  void droppedPaths();
};

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls init before every test function of its class, so each test starts from what init
  // sets up.
  void init();
  void librariesMissingEndsStartUp();
  void startUpState();
  void formatChangeAndSeparator();
  void dropDownCountFollowsSpinBox();
  void addFilesFillsRows();
  void addFilesStopsWhenProbeRaises();
  void openDialogKeepsTheLastGroup();
  void previewResumesAndReloads();
  void previewIgnoredDuringBatch();
  void menusLockedDuringBatch();
  void helpAndAbout();
  void keyboardAndHints();
};

class SettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void firstRunWritesDefaults();
  void storedValuesReadBack();
  void everyChoiceRoundTrips();
  void choicesKeptPerFormat();
  void crashedRunListRestored();
  void badValueRewritesWholeSet();
  void outOfRangeIndexKeepsSelection_data();
  void outOfRangeIndexKeepsSelection();
  void storedIndexSelectsTheSameFormat_data();
  void storedIndexSelectsTheSameFormat();
  void fitSizeChoiceTakesThePlaceOfQuality();
};

class BatchTest : public QObject {
  Q_OBJECT
 private slots:
  // Clears the stored settings before each test, so no test sees choices or a restored file list
  // left behind by the test before it.
  void init();
  void convertRefusesWithoutRowsOrFolder();
  void batchWithUncheckedAndFailingRows();
  void goalRowThatCannotRunFailsWithItsReason();
  void unopenableLastRowEndsBatchAtOnce();
  void unusableOutputFailsRowAndGoesOn();
  void noCheckedRowConvertsNothing();
  void preparationErrorFailsRowAndGoesOn();
  void startFailureEndsBatch();
  void outputNamesAvoidExistingFiles();
  void rowOptionsFollowWindowChoices();
  void stopAnsweredNoResumes();
  void stopAnsweredYesAborts();
  void pauseHoldsBatchUntilResumed();
  void stopWithoutTaskEndsAtOnce();
  // The end of a stopped task can arrive after Convert has been pressed again; it must not mark
  // the new batch's row, which stays blank until its own end.
  void staleTerminationDoesNotMarkNextBatch();
  void progressFromWorkerThread();
  void failedRowKeepsReasonAndLog();
  void closeDuringBatchStopsThenExits();
  void stopThenExitBetweenRowsAndExit();
  void stopSignalsReachGuiThread();
  void outputNamesAndFinishedRows();
  void desktopServicesHarmlessWhenAbsent();
  void statusTextAndTimeLeft();
  void parallelRowsTakeFreedSlots();
  void parallelStopAndPause();
  void unfinishedRowsOfferedAfterCloseOrSignal();
  void staleTemporaryTakesNoName();
  // Files handed over during a batch wait until the closing message, so the finished rows keep
  // their Done and Fail cells until Add File empties them.
  void handedOverFilesKeepRowStates();
  void addFolderKeepsTheFolderStructure();
  void windowHoldsHandedOverFilesWhileBusy();
};

class BatchRunnerTest : public QObject {
  Q_OBJECT
 private slots:
  void pacedRowsFollowTheTimer();
  void failedRowsAndBrokenStarts();
  void slotsTakeTheNextRowAtOnce();
  void pauseHoldsFurtherRows();
  void hooksAddPassesToARow();
};

class ConverterServiceTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, before the first test function, while init runs before each one.
  void initTestCase();
  void init();
  void probedRowCells();
  void wholeBatchConverts();

 private:
  // Lives as long as the test object, so whatever initTestCase sets up in it is shared by every
  // test function of this class.
  vx::TConverterService Service;
};

class WindowFaultsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void menusCannotRestartBatch();
  void failedRowLogSaysWhy();
  void anyChosenFileGetsARow();
  void batchEndCountsRows();
  void closeDuringBatchCompletesOutput();
  void parallelRowsConvert();
  void parallelBatchPicture();

 private:
  vx::TConverterService Service;
};

class PresetAndPreviewTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void presetRoundTripWithBatchTool();
  void presetRefusals();
  void previewNotDuringBatch();
  void previewOfTheResult();

 private:
  vx::TConverterService Service;
};

class QualityTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void doneRowsGainTheirQualityAndLossesReachTheEndMessage();
  void measuringCanBeTurnedOff();
};
