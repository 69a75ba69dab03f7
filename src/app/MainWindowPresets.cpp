// User presets in the File menu: "Save Preset…" writes the format, its list
// choices, the volume, the loudness target, the result goal and the
// additional options that shape a conversion (overwriting included) as a
// small JSON file (profiles/Preset.h, which vexlune-batch --preset reads
// too); "Open Preset…" and the recent presets put them back. Presets
// live in the user's data folder, where the dialogs start.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QSlider>
#include <QStandardPaths>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/UserDialogs.h"
#include "profiles/LoudnessChoices.h"
#include "profiles/Preset.h"

namespace vx {

namespace {

const QString KeyRecentPresets = QStringLiteral("Recent Presets");
constexpr int RecentPresetLimit = 8;
const QString PresetFilter = QStringLiteral("Vexlune Presets (*.json);;All Files (*)");

// The user's data folder for presets (~/.local/share/Orsavel/Vexlune/presets).
QString UserPresetFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("presets"));
}

// The combo box of each list of a preset, in PresetListKeys' order.
std::array<QComboBox*, PresetListCount> PresetCombos(const TForm1& form) {
  return {form.ComboVideoCodec, form.ComboVideoBitrate, form.ComboVideoSize,    form.ComboVideoFramerate,
          form.ComboAudioCodec, form.ComboAudioBitrate, form.ComboSamplingRate, form.ComboAudioChannels};
}

// A file name for a new preset: the format's short name ("MP4 - MPEG4
// Video (*.mp4)" gives "MP4.json").
QString SuggestedPresetName(const QString& format) {
  QString name = format.section(QStringLiteral(" - "), 0, 0).section(QStringLiteral(" ("), 0, 0).trimmed();
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  return (name.isEmpty() ? QStringLiteral("Preset") : name) + QStringLiteral(".json");
}

// Why the "Normalise loudness" list cannot take a preset's target (one
// written by hand, as vexlune-batch takes any from -70 to -5), or "".
QString PresetLoudnessRefusal(const TPreset& preset) {
  if (!preset.Loudness || *preset.Loudness == 0 || LoudnessChoiceIndex(*preset.Loudness) != 0) return {};
  QStringList offered;
  for (const TLoudnessChoice& choice : LoudnessChoices())
    if (choice.Lufs != 0) offered << QString::number(choice.Lufs);
  return QStringLiteral(
             "it sets the loudness to %1 LUFS, which the \"Normalise loudness\" list does not offer (it "
             "offers %2 LUFS)")
      .arg(QString::number(*preset.Loudness), offered.join(QStringLiteral(", ")));
}

}  // namespace

void TForm1::CreatePresetMenu() {
  // Before "Exit", in a group of their own.
  QAction* beforeExit = MenuFile->insertSeparator(ActionExit);
  ActionOpenPreset = new QAction(QStringLiteral("Open Preset…"), this);
  ActionSavePreset = new QAction(QStringLiteral("Save Preset…"), this);
  MenuRecentPresets = new QMenu(QStringLiteral("Recent Presets"), this);
  MenuFile->insertAction(beforeExit, ActionOpenPreset);
  MenuFile->insertAction(beforeExit, ActionSavePreset);
  MenuFile->insertMenu(beforeExit, MenuRecentPresets);
  MenuRecentPresets->setToolTipsVisible(true);
  connect(ActionOpenPreset, &QAction::triggered, this, &TForm1::OpenPresetClick);
  connect(ActionSavePreset, &QAction::triggered, this, &TForm1::SavePresetClick);
  connect(MenuRecentPresets, &QMenu::aboutToShow, this, &TForm1::FillRecentPresetsMenu);
  FillRecentPresetsMenu();
  CreateResultPreviewAction();
}

QStringList TForm1::RecentPresets() const { return SettingsStore().value(KeyRecentPresets).toStringList(); }

void TForm1::RememberRecentPreset(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList recent = RecentPresets();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > RecentPresetLimit) recent.removeLast();
  QSettings store = SettingsStore();
  store.setValue(KeyRecentPresets, recent);
}

void TForm1::FillRecentPresetsMenu() {
  MenuRecentPresets->clear();
  const QStringList recent = RecentPresets();
  if (recent.isEmpty()) {
    MenuRecentPresets->addAction(QStringLiteral("No Recent Presets"))->setEnabled(false);
    return;
  }
  int number = 0;
  for (const QString& path : recent) {
    QAction* action = MenuRecentPresets->addAction(QStringLiteral("&%1 %2").arg(++number).arg(
        QFileInfo(path).completeBaseName().replace(QLatin1Char('&'), QStringLiteral("&&"))));
    action->setToolTip(path);
    connect(action, &QAction::triggered, this, [this, path] { OpenPreset(path); });
  }
  MenuRecentPresets->addSeparator();
  connect(MenuRecentPresets->addAction(QStringLiteral("Clear Recent Presets")), &QAction::triggered, this, [] {
    QSettings store = SettingsStore();
    store.remove(KeyRecentPresets);
  });
}

void TForm1::SavePresetClick() {
  if (MenusLocked_) return;
  const QString folder = UserPresetFolder();
  QDir().mkpath(folder);
  QString path =
      Dialogs.SaveFile(this, QStringLiteral("Save Preset"),
                       QDir(folder).filePath(SuggestedPresetName(ComboOutputFormat->currentText())), PresetFilter);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
  SavePreset(path);
}

void TForm1::OpenPresetClick() {
  if (MenusLocked_ || AddingFiles) return;
  const QString folder = UserPresetFolder();
  QDir().mkpath(folder);
  const QString path = Dialogs.OpenFile(this, QStringLiteral("Open Preset"), folder, PresetFilter);
  if (!path.isEmpty()) OpenPreset(path);
}

bool TForm1::SavePreset(const QString& path) {
  TPreset preset;
  preset.Format = ComboOutputFormat->currentText().toStdString();
  const auto combos = PresetCombos(*this);
  for (std::size_t i = 0; i < PresetListCount; ++i)
    if (combos[i]->count() > 0 && combos[i]->currentIndex() >= 0)
      preset.Lists[i] = combos[i]->currentText().toStdString();
  preset.VolumePosition = TrackBar1->value();
  preset.Aspect = AspectChoiceAt(ComboAspectRatio->currentIndex());
  preset.Zoom = Form4->ComboVideoZoom->currentIndex() == 1 ? vzLetterBox : vzNone;
  preset.KeepDates = Form4->CheckBoxKeepDates->isChecked();
  preset.AutoDeinterlace = Form4->CheckBoxAutoDeinterlace->isChecked();
  preset.Loudness = LoudnessChoiceLufs(ComboLoudness->currentIndex());
  preset.Goal = CurrentGoal();
  preset.Overwrite = Form4->CheckBoxOverwrite->isChecked();

  // Written whole or not at all: a preset half written would be refused.
  QSaveFile file(path);
  const std::string json = PresetJson(preset);
  if (!file.open(QIODevice::WriteOnly) || file.write(json.data(), static_cast<qint64>(json.size())) < 0 ||
      !file.commit()) {
    Dialogs.ShowMessage(this,
                        QStringLiteral("The preset could not be saved to \"%1\":\n%2").arg(path, file.errorString()),
                        miInformation);
    return false;
  }
  RememberRecentPreset(path);
  return true;
}

bool TForm1::OpenPreset(const QString& path) {
  if (MenusLocked_ || AddingFiles) return false;
  const TPresetRead read = ReadPresetFile(path.toStdString());
  const QString refusal = read.Preset ? PresetLoudnessRefusal(*read.Preset) : QString::fromStdString(read.Error);
  if (!refusal.isEmpty()) {
    Dialogs.ShowMessage(
        this, QStringLiteral("The preset \"%1\" cannot be used:\n%2.").arg(QFileInfo(path).fileName(), refusal),
        miInformation);
    // A preset that is gone leaves the recent list; one that is refused
    // stays, to be mended and opened again.
    if (!QFileInfo::exists(path)) {
      QStringList recent = RecentPresets();
      recent.removeAll(QFileInfo(path).absoluteFilePath());
      QSettings store = SettingsStore();
      store.setValue(KeyRecentPresets, recent);
    }
    return false;
  }
  const TPreset& preset = *read.Preset;
  // The catalogue entry first, as a choice in the format list would be
  // made; then the lists as the preset has them (a list it leaves out
  // takes the format's default, as in vexlune-batch).
  ComboOutputFormat->setCurrentIndex(ComboOutputFormat->findText(QString::fromStdString(preset.Format)));
  ComboOutputFormatChange();
  const auto combos = PresetCombos(*this);
  for (std::size_t i = 0; i < PresetListCount; ++i) {
    const TComboList& list = read.Choices.Lists.*PresetListKeys[i].List;
    if (list.Items.empty()) continue;
    const int index = combos[i]->findText(QString::fromStdString(list.Text()));
    if (index >= 0) combos[i]->setCurrentIndex(index);
  }
  const int aspect = read.Choices.Lists.AspectRatio.ItemIndex;
  if (aspect >= 0) {
    Form4->ComboAspectRatio->setCurrentIndex(aspect);
    ComboAspectRatio->setCurrentIndex(aspect);
  }
  if (preset.VolumePosition) TrackBar1->setValue(*preset.VolumePosition);
  if (preset.Zoom) Form4->ComboVideoZoom->setCurrentIndex(*preset.Zoom == vzLetterBox ? 1 : 0);
  if (preset.KeepDates) Form4->CheckBoxKeepDates->setChecked(*preset.KeepDates);
  if (preset.AutoDeinterlace) Form4->CheckBoxAutoDeinterlace->setChecked(*preset.AutoDeinterlace);
  if (preset.Loudness) ComboLoudness->setCurrentIndex(LoudnessChoiceIndex(*preset.Loudness));
  if (preset.Goal) ChooseGoal(*preset.Goal);
  if (preset.Overwrite) Form4->CheckBoxOverwrite->setChecked(*preset.Overwrite);
  RememberRecentPreset(path);
  return true;
}

}  // namespace vx
