// The about box: the program's name, version and purpose, and a close
// button. Modal; owned by whoever shows it.
#pragma once

#include <QDialog>

namespace vx {

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

// The program's version, shown in the about box.
inline constexpr const char* ProgramVersion = "0.1";

}  // namespace vx
