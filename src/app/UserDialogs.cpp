/*
 * Implements the dialog interface with Qt's modal widgets. Each call either builds a dialog on the
 * stack or calls a QFileDialog static function, runs it with exec and turns the user's answer into
 * a return value. All message boxes share the Title constant.
 */
#include "app/UserDialogs.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vx {

namespace {
const QString Title = QStringLiteral("Information");
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text, TMessageIcon icon) {
  // miInformation gives the information icon; any other value gives a box without an icon.
  QMessageBox box(icon == miInformation ? QMessageBox::Information : QMessageBox::NoIcon, Title, text, QMessageBox::Ok,
                  parent);
  box.exec();
}

bool TQtDialogs::ShowMessageOffering(QWidget* parent, const QString& text, TMessageIcon icon, const QString& action,
                                     const QString& details) {
  QMessageBox box(icon == miInformation ? QMessageBox::Information : QMessageBox::NoIcon, Title, text, QMessageBox::Ok,
                  parent);
  // The box's details are a read-only text field: selectable and copyable.
  if (!details.isEmpty()) box.setDetailedText(details);
  // The main text becomes selectable with the mouse as well, not only the details.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The pointer is kept only to compare with clickedButton after exec; closing the box any other
  // way returns false.
  const QAbstractButton* offered = box.addButton(action, QMessageBox::ActionRole);
  // OK stays the default, so pressing Enter does not choose the offered action.
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  return box.clickedButton() == offered;
}

bool TQtDialogs::AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // exec returns the standard button that ended the box, so any answer but Yes, Escape included,
  // gives false.
  return box.exec() == QMessageBox::Yes;
}

QStringList TQtDialogs::OpenFiles(QWidget* parent, const QString& qtFilter, QString& selectedFilter) {
  // The catalogue's descriptions already carry their patterns; the dialog
  // would show them twice.
  QString chosen = selectedFilter;
  // The dialog writes into a copy, so a cancelled dialog leaves the caller's selectedFilter as it
  // was.
  const QStringList files = QFileDialog::getOpenFileNames(parent, QStringLiteral("Open"), QString(), qtFilter, &chosen,
                                                          QFileDialog::HideNameFilterDetails);
  if (!files.isEmpty()) selectedFilter = chosen;
  return files;
}

QString TQtDialogs::BrowseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(parent, headline, startFolder, QFileDialog::ShowDirsOnly);
}

void TQtDialogs::ShowModal(QDialog& dialog) { dialog.exec(); }

void TQtDialogs::ShowText(QWidget* parent, const QString& title, const QString& text) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.resize(640, 400);
  // The layout, view and button box are children of dialog and are deleted with it when the
  // function returns.
  auto* layout = new QVBoxLayout(&dialog);
  auto* view = new QPlainTextEdit(text, &dialog);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // The Close button has the reject role, so its rejected signal is what ends exec.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

bool TQtDialogs::OpenDocument(const QString& path) {
  // A missing file returns false without asking the desktop service.
  if (!QFileInfo::exists(path)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString TQtDialogs::OpenFile(QWidget* parent, const QString& caption, const QString& startFolder,
                             const QString& qtFilter) {
  return QFileDialog::getOpenFileName(parent, caption, startFolder, qtFilter);
}

QString TQtDialogs::SaveFile(QWidget* parent, const QString& caption, const QString& startPath,
                             const QString& qtFilter) {
  return QFileDialog::getSaveFileName(parent, caption, startPath, qtFilter);
}

}  // namespace vx
