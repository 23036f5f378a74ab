/*
 * The text last sent to the page is kept in told_, which show() compares against and giveBack()
 * empties.
 */
#include "platform/browser/described_display.h"

#include "platform/browser/browser_host.h"

namespace pesalibra {

void DescribedDisplay::show(const CellGrid& grid) {
  std::string lines = describe_();
  if (lines != told_) {
    told_ = std::move(lines);
    browser::describeScreen(told_);
  }
  shown_.show(grid);
}

void DescribedDisplay::giveBack() {
  shown_.giveBack();
  if (!told_.empty()) {
    // After this, show() sends even the same text again.
    told_.clear();
    browser::describeScreen(told_);
  }
}

}  // namespace pesalibra
