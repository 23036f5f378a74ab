#pragma once
// DescribedDisplay: a display that, before each frame it passes on, hands
// the page what the program says the screen shows, as text for a screen
// reader (browser::describeScreen). The text comes from the program's state,
// not from the cells, so it stays right whatever the cells hold (a control
// character drawn into a name moves the drawing, not the text).
//
// Example:
//   DescribedDisplay described(display, [&form] { return describeForm(form); });
//   runProgram(described, keyboard, system, ...);

#include <functional>
#include <string>
#include <utility>

#include "platform/display.h"

namespace pesalibra {

class DescribedDisplay final : public Display {
 public:
  // `describe` gives the lines browser::describeScreen takes.
  DescribedDisplay(Display& shown, std::function<std::string()> describe)
      : shown_(shown), describe_(std::move(describe)) {}

  bool isPresent() override { return shown_.isPresent(); }
  bool canShowText(int columns, int rows) override { return shown_.canShowText(columns, rows); }
  void takeOver() override { shown_.takeOver(); }
  // The description when it changed, then the frame.
  void show(const CellGrid& grid) override;
  bool needsRepaint() const override { return shown_.needsRepaint(); }
  void bell() override { shown_.bell(); }
  // The screen is no longer the program's: its description goes too.
  void giveBack() override;

 private:
  Display& shown_;
  std::function<std::string()> describe_;
  std::string told_;
};

}  // namespace pesalibra
