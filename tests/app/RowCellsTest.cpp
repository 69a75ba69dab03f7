/*
 * Table and case tests of the helpers that turn media details, progress, sizes, volume positions
 * and dropped paths into cell texts, tooltips and file lists. Each test calls a helper directly
 * with fixed inputs and compares the string or number it returns, so no window or conversion
 * service is involved. Only droppedPaths touches the disk, through a temporary folder it fills
 * with empty files.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTests.h"
#include "app/DroppedPaths.h"
#include "app/RowCells.h"

using namespace vx;

void RowCellsTest::durationText_data() {
  QTest::addColumn<qint64>("seconds");
  QTest::addColumn<QString>("text");
  QTest::newRow("zero") << qint64(0) << "00:00:00";
  // 3725 s is 1 h, 2 min and 5 s, each part padded to two digits.
  QTest::newRow("hour minute second") << qint64(3725) << "01:02:05";
  // Hours are neither wrapped at 24 nor cut to two digits: 360000 s is 100 hours.
  QTest::newRow("hundred hours") << qint64(360000) << "100:00:00";
  QTest::newRow("just under a minute") << qint64(59) << "00:00:59";
}

void RowCellsTest::durationText() {
  QFETCH(qint64, seconds);
  QFETCH(QString, text);
  // The separator comes first, so ":" yields the hh:mm:ss form the rows expect.
  QCOMPARE(QString::fromStdString(FormatDuration(":", seconds)), text);
}

void RowCellsTest::detailCells() {
  TMediaDetails video;
  video.HasVideo = true;
  video.Width = 720;
  video.Height = 576;
  video.FrameRateNum = 30000;
  video.FrameRateDen = 1001;
  // Duration counts a million to the second (2'000'000 shows as 00:00:02 below), so this is 3725.4
  // s, shown as 01:02:05 with the fraction dropped.
  video.Duration = 3'725'400'000;
  TDetailCells cells = DetailCells(video);
  QCOMPARE(cells.VideoSize, std::string("720x576"));
  // 30000/1001 is 29.97002…, shown with two decimals.
  QCOMPARE(cells.FrameRate, std::string("29.97"));
  QCOMPARE(cells.Duration, std::string("01:02:05"));

  // Audio only: single blanks for the video cells, the duration stays.
  TMediaDetails audio;
  audio.Duration = 2'000'000;
  cells = DetailCells(audio);
  // Without video, the size and rate cells get a single blank rather than an empty string.
  QCOMPARE(cells.VideoSize, std::string(" "));
  QCOMPARE(cells.FrameRate, std::string(" "));
  QCOMPARE(cells.Duration, std::string("00:00:02"));

  // The library's marker for an unknown duration, divided down.
  audio.Duration = INT64_MIN;
  QCOMPARE(DetailCells(audio).Duration, std::string("Unknown"));
  // Only INT64_MIN means unknown; -1 is taken as a time and comes out as 00:00:00.
  audio.Duration = -1;
  QCOMPARE(DetailCells(audio).Duration, std::string("00:00:00"));

  QCOMPARE(FrameRateText(25, 1), std::string("25"));
  // Whole rates show no decimals, and 25/2 keeps just the one decimal it needs.
  QCOMPARE(FrameRateText(25, 2), std::string("12.5"));
  QCOMPARE(FrameRateText(24000, 1001), std::string("23.98"));
  // A zero denominator gives the blank cell.
  QCOMPARE(FrameRateText(25, 0), std::string(" "));
}

void RowCellsTest::progressAndFrames() {
  // Past the end: the cell is capped, the bar's value is not.
  QCOMPARE(ProgressPercent(5000, 4000), qint64(125));
  QCOMPARE(ProgressCellText(125), std::string("100%"));
  // 999 of 2000 is 49.95, truncated to 49, not rounded to 50.
  QCOMPARE(ProgressCellText(ProgressPercent(999, 2000)), std::string("49%"));
  // Unknown total length.
  QCOMPARE(ProgressPercent(5000, 0), qint64(0));
  // Six hours: current * 100 no longer fits in 32 bits.
  QCOMPARE(ProgressPercent(21'600'000, 43'200'000), qint64(50));
  // -1 frames gives a blank cell, while a real count of 0 is shown.
  QCOMPARE(FramesCellText(-1), std::string(" "));
  QCOMPARE(FramesCellText(0), std::string("0"));
}

void RowCellsTest::tooltipAndOutcomeTexts() {
  const struct {
    std::int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 bytes"},        {1023, "1023 bytes"},   {1024, "1.0 KB"},           {1048570, "1.0 MB"},
               {12157865, "11.6 MB"}, {1610612736, "1.5 GB"}, {INT64_MAX, "8388608.0 TB"}};
  for (const auto& s : sizes) QCOMPARE(SizeText(s.bytes), std::string(s.text));
  // 2'740'000 is 2.74 s at two decimals; the unknown marker gives an empty string, not a time.
  QCOMPARE(ExactDurationText(2'740'000), std::string("2.74 s"));
  QCOMPARE(ExactDurationText(0), std::string("0.00 s"));
  QCOMPARE(ExactDurationText(INT64_MIN), std::string());  // unknown
  TMediaDetails silent;
  silent.VideoCodec = "h264";
  // The codec name is upper-cased, and details with no codec give an empty cell.
  QCOMPARE(CodecsCellText(silent), std::string("H264"));
  QCOMPARE(CodecsCellText(TMediaDetails{}), std::string());
  // Zero counts are left out of the text, and all three at zero give an empty string.
  QCOMPARE(BatchOutcomeText(3, 1, 0), std::string("3 Done, 1 Fail"));
  QCOMPARE(BatchOutcomeText(0, 0, 2), std::string("2 Abort"));
  QCOMPARE(BatchOutcomeText(0, 0, 0), std::string());
}

void RowCellsTest::volumeSteps() {
  const struct {
    int position;
    const char* text;
    int volume;
  } cases[] = {{0, "200%", 600}, {4, "120%", 300}, {5, "100%", 255}, {9, "20%", 50}, {10, "0%", 1}, {11, "", 255}};
  for (const auto& c : cases) {
    const TVolumeStep step = VolumeStep(c.position);
    QCOMPARE(std::string(step.Text), std::string(c.text));
    QCOMPARE(step.Volume, c.volume);
  }
}

void RowCellsTest::droppedPaths() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QDir dir(folder.path());
  QVERIFY(dir.mkpath(QStringLiteral("sub")));
  // Mixed-case extensions and non-media files, top level and in a subfolder, test the filter both
  // ways.
  for (const char* name : {"b.avi", "a.txt", "sub/c.MP3", "sub/notes.cue", "movie.qt", "sub/d.MKV", "e.opus"}) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  const QString loose = dir.filePath(QStringLiteral("a.txt"));
  // The drop holds a folder, a loose text file and a path that does not exist.
  const QStringList files = ExpandDroppedPaths({folder.path(), loose, dir.filePath(QStringLiteral("gone.avi"))});
  // The folder's media files, today's too (".cue" is only in its own filter
  // group), then the dropped file whatever its type; a missing path adds
  // nothing.
  QCOMPARE(files, QStringList({dir.filePath(QStringLiteral("b.avi")), dir.filePath(QStringLiteral("e.opus")),
                               dir.filePath(QStringLiteral("movie.qt")), dir.filePath(QStringLiteral("sub/c.MP3")),
                               dir.filePath(QStringLiteral("sub/d.MKV")), loose}));
}
