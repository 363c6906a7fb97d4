// What a page shows while the start undoes the installations earlier
// wizards left behind (UndoLeftInstallations): the undo runs on a worker
// while the window stays painted and answers. A line at the foot of the
// page's work area says what is being put back over a busy bar, as an
// installation page shows its own undo; the page's other controls wait, but
// "&Cancelar" does not: the close question's Yes ends a wait on a server at
// once (that change stays for the next start and is told), and the window
// closes once the undo and its boxes are over.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <string>

namespace qen {

class TFormBase;

class TLeftInstallationsUndo : public QWidget {
  Q_OBJECT
public:
  // A hidden line at the foot of APage's work area.
  explicit TLeftInstallationsUndo(TFormBase& APage);

  // Undoes what installations that did not end left behind (an earlier
  // wizard killed half-way, or an undo that could not finish), showing it,
  // then tells the technician in a box, for each, what was undone and what
  // could not be.
  void UndoAndTell();
  // Shows the line with "Deshaciendo <AWhat>", shortened in the middle of
  // its path when it is too long.
  void SetUndo(const std::string& AWhat);

  QLabel* LabelUndo = nullptr;
  QProgressBar* ProgressBarUndo = nullptr;

private:
  // What the worker puts back, for the window's thread: only the latest
  // change waits to be shown, so an undo of tens of thousands of files
  // queues one showing at a time, not one a file.
  void Tell(const std::string& AWhat);

  TFormBase& FPage;
  std::mutex FLatestLock;
  std::string FLatest;               // the latest change told, under FLatestLock
  std::atomic<bool> FQueued{false};  // a showing of it is queued
};

}  // namespace qen
