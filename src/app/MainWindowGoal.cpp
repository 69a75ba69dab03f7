// "Fit to size": the choice beside the setting lists that promises a result
// (a file that fits a size, pictures that keep a likeness) instead of the
// video quality list's setting, and the series of tasks a row with such a
// goal runs (component/RowGoalRun.h).
#include <QComboBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSettings>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/StatusPanel.h"
#include "app/UserDialogs.h"

namespace vx {

namespace {

// Settings key for the goal list's current text; RestoreGoalChoice reads it back and turns it into
// a goal with GoalFromText.
const QString KeyResultGoal = QStringLiteral("ResultGoal");

QString GoalQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

// Items come from GoalChoiceTexts, and the first is selected. "activated" fires only on a user's
// pick and handles the typed size. "currentIndexChanged" also fires when the code sets the index,
// so the quality list and tooltip follow every change.
void TForm1::AddGoalChoice(QGridLayout* grid, int row) {
  ComboFitSize = new QComboBox;
  ComboFitSize->setEditable(false);
  ComboFitSize->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboFitSize->setMinimumContentsLength(10);
  for (const std::string& text : GoalChoiceTexts()) ComboFitSize->addItem(QString::fromStdString(text));
  ComboFitSize->setCurrentIndex(0);
  grid->addWidget(new QLabel(QStringLiteral("Fit to size :")), row, 0);
  grid->addWidget(ComboFitSize, row, 1);
  connect(ComboFitSize, &QComboBox::activated, this, &TForm1::ComboFitSizeActivated);
  connect(ComboFitSize, &QComboBox::currentIndexChanged, this, [this] { ShowGoalState(); });
}

// Before the list exists, or when GoalFromText does not recognise the text, the result is the
// default goal.
TRowGoal TForm1::CurrentGoal() const {
  if (!ComboFitSize) return {};
  return GoalFromText(ComboFitSize->currentText().toStdString()).value_or(TRowGoal{});
}

// Picking the typed-size item asks for a size in MB. Cancelling goes back to GoalIndex_, the last
// accepted choice. A new size is inserted at the typed-size item's own index, which pushes that
// item down one. For example, with the typed-size item at 4, entering 25 puts the size at 4, moves
// the typed-size item to 5 and selects 4. A size already in the list is reused rather than added
// twice.
void TForm1::ComboFitSizeActivated(int index) {
  if (ComboFitSize->itemText(index) == GoalQString(GoalTypedSizeText)) {
    bool ok = false;
    const double size = QInputDialog::getDouble(this, QStringLiteral("Fit to size"),
                                                QStringLiteral("Size of each file in MB (1 MB = 1,000,000 bytes):"), 10,
                                                FitSizeSmallest_MB, FitSizeLargest_MB, 1, &ok);
    if (!ok) {
      ComboFitSize->setCurrentIndex(GoalIndex_);
      return;
    }
    const QString text = QString::fromStdString(FitSizeText(size));
    int found = ComboFitSize->findText(text);
    if (found < 0) {
      found = index;  // just before the typed-size item
      ComboFitSize->insertItem(found, text);
    }
    ComboFitSize->setCurrentIndex(found);
  }
  // Kept so that a later cancelled size dialog can return to this choice.
  GoalIndex_ = ComboFitSize->currentIndex();
  const std::string refusal = GoalRefusalForFormat();
  if (!refusal.empty()) Dialogs.ShowMessage(this, QString::fromStdString(refusal), miInformation);
}

// Returns an empty text when there is no goal, when the output options cannot be filled, or when
// building them throws. In each of these cases no refusal is shown.
std::string TForm1::GoalRefusalForFormat() const {
  const TRowGoal goal = CurrentGoal();
  if (goal.Kind == gkNone) return {};
  TOutputOptions options;
  try {
    const TBatchChoices choices = BatchChoices();
    if (!FillOutputOptions(choices.CatalogueText, choices.Lists, choices.CurrentExtension, options)) return {};
    return GoalRefusal(goal, choices.CatalogueText, options.VideoCodec, options.VideoDisable, options.Target);
  } catch (const std::exception&) {
    return {};
  }
}

// With no goal, the quality list is enabled again only while the goal list itself is enabled, and
// only if the quality list has items.
void TForm1::ShowGoalState() {
  if (!ComboFitSize) return;
  const bool goal = CurrentGoal().Kind != gkNone;
  // The goal takes the place of the quality list; the list keeps its items.
  if (goal)
    ComboVideoBitrate->setEnabled(false);
  else if (ComboFitSize->isEnabled())
    ComboVideoBitrate->setEnabled(ComboVideoBitrate->count() > 0);
  const std::string refusal = GoalRefusalForFormat();
  ComboFitSize->setToolTip(refusal.empty() ? QStringLiteral("A promised result in place of the video quality") :
                                             QString::fromStdString(refusal));
}

void TForm1::SaveGoalChoice(QSettings& store) const {
  if (ComboFitSize) store.setValue(KeyResultGoal, ComboFitSize->currentText());
}

// A stored text that GoalFromText does not recognise leaves the current choice unchanged.
void TForm1::RestoreGoalChoice(const QSettings& store) {
  if (!ComboFitSize || !store.contains(KeyResultGoal)) return;
  const std::optional<TRowGoal> goal = GoalFromText(store.value(KeyResultGoal).toString().toStdString());
  if (goal) ChooseGoal(*goal);  // a size typed in at an earlier run is added
}

// An unknown goal text is inserted before the typed-size item, in the same way as
// ComboFitSizeActivated. GoalIndex_ is then set so that cancelling the size dialog returns here.
void TForm1::ChooseGoal(const TRowGoal& goal) {
  if (!ComboFitSize) return;
  const QString text = QString::fromStdString(GoalText(goal));
  int index = ComboFitSize->findText(text);
  if (index < 0) {
    index = ComboFitSize->findText(GoalQString(GoalTypedSizeText));
    ComboFitSize->insertItem(index, text);
  }
  ComboFitSize->setCurrentIndex(index);
  GoalIndex_ = index;
  ShowGoalState();
}

// Lines are added only while the log is below RowLogLimit; the rest are dropped. The log is stored
// in the role that RowLog reads.
void TForm1::AppendGoalLog(QTreeWidgetItem* item, const std::vector<std::string>& lines) {
  if (!item || lines.empty()) return;
  QStringList log = RowLog(item);
  for (const std::string& line : lines)
    if (log.size() < RowLogLimit) log << QString::fromStdString(line);
  item->setData(colFileName, RowLogRole, log);
}

}  // namespace vx
