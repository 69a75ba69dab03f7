// The output format list: a drop-down list that tells its owner when it is
// about to open, so that the owner can set how many rows it shows.
#pragma once

#include <QComboBox>
#include <functional>

namespace vx {

class TFormatComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  // Called on the GUI thread before the list opens.
  std::function<void()> OnDropDown;

  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

}  // namespace vx
