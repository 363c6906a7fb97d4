// Acting on a modal message box from a test: the box's exec() runs its own
// event loop, so the test hands over what to do before the box is shown.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace qen::test {

// Runs act on the next modal QMessageBox once it is visible, polling from
// the event loop every 10 ms for up to about five seconds.
inline void WhenBoxShows(std::function<void(QMessageBox*)> act, int tries = 0) {
  QTimer::singleShot(tries == 0 ? 0 : 10, [act, tries] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) {
      act(box);
      return;
    }
    if (tries + 1 < 500) WhenBoxShows(act, tries + 1);
  });
}

}  // namespace qen::test
