// The modal questions and file choosers of the window, behind one interface
// so that tests can answer them. Every message box of the program is titled
// "Information". GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace vx {

enum TMessageIcon { miNone, miInformation };

class TUserDialogs {
 public:
  virtual ~TUserDialogs() = default;

  // A message with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text, TMessageIcon icon) = 0;

  // A message with OK and a second button labelled action; true only when
  // that button was chosen. details, when not empty, is shown on request
  // as text the user can select and copy.
  virtual bool ShowMessageOffering(QWidget* parent, const QString& text, TMessageIcon icon, const QString& action,
                                   const QString& details) = 0;

  // A question with Yes and No; true only when the answer is Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;

  // Existing files, several at once; empty when cancelled. selectedFilter
  // names the group of qtFilter shown first (none: the first group) and, when
  // files are chosen, receives the group the user left the dialog on.
  virtual QStringList OpenFiles(QWidget* parent, const QString& qtFilter, QString& selectedFilter) = 0;

  // A folder; empty when cancelled.
  virtual QString BrowseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) = 0;

  // Shows dialog modally and returns when it is closed.
  virtual void ShowModal(QDialog& dialog) = 0;

  // A read-only page of text, e.g. a row's conversion log.
  virtual void ShowText(QWidget* parent, const QString& title, const QString& text) = 0;

  // Opens a local page in the desktop's viewer; false when that fails.
  virtual bool OpenDocument(const QString& path) = 0;

  // One existing file of qtFilter, the dialog opening in startFolder; empty
  // when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& caption, const QString& startFolder,
                           const QString& qtFilter) = 0;

  // A file to write, the dialog starting at startPath (a suggested file in
  // its folder); it asks before an existing file is replaced. Empty when
  // cancelled.
  virtual QString SaveFile(QWidget* parent, const QString& caption, const QString& startPath,
                           const QString& qtFilter) = 0;
};

// The real dialogs of the desktop.
class TQtDialogs final : public TUserDialogs {
 public:
  void ShowMessage(QWidget* parent, const QString& text, TMessageIcon icon) override;
  bool ShowMessageOffering(QWidget* parent, const QString& text, TMessageIcon icon, const QString& action,
                           const QString& details) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  QStringList OpenFiles(QWidget* parent, const QString& qtFilter, QString& selectedFilter) override;
  QString BrowseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) override;
  void ShowModal(QDialog& dialog) override;
  void ShowText(QWidget* parent, const QString& title, const QString& text) override;
  bool OpenDocument(const QString& path) override;
  QString OpenFile(QWidget* parent, const QString& caption, const QString& startFolder,
                   const QString& qtFilter) override;
  QString SaveFile(QWidget* parent, const QString& caption, const QString& startPath, const QString& qtFilter) override;
};

}  // namespace vx
