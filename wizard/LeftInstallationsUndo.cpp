#include "wizard/LeftInstallationsUndo.h"

#include <QPointer>

#include <utility>
#include <vector>

#include "common/BackgroundExecution.h"
#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ui/UtilVcl.h"
#include "wizard/FormBase.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"
#include "wizard/InstallPage.h"
#include "wizard/installation/Background.h"
#include "wizard/installation/InstallJournal.h"

namespace qen {

namespace {
// Below the controls of every page that runs the start's undo, above the
// buttons; as wide as an installation page's lines.
constexpr int kLeft = 24;
constexpr int kTop = 396;
constexpr int kWidth = 431;
constexpr int kLineHeight = 17;
constexpr int kBarTop = 22;

// The page's controls wait while the undo runs, all but "&Cancelar" and the
// undo's line; each gets back its state, and the page its focus.
class TPageWaits {
public:
  TPageWaits(TFormBase& APage, QWidget* ALine) : FFocus(APage.focusWidget()) {
    for (QObject* child : APage.PanelWorkArea->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && widget != ALine && widget != APage.PanelTitle && widget != APage.PanelBottom) Hold(widget);
    }
    Hold(APage.btnBack);
    Hold(APage.btnNext);
  }
  ~TPageWaits() {
    for (const auto& [widget, enabled] : FHeld)
      if (widget) widget->setEnabled(enabled);
    if (FFocus && FFocus->isVisible() && FFocus->isEnabled()) FFocus->setFocus();
  }
  TPageWaits(const TPageWaits&) = delete;
  TPageWaits& operator=(const TPageWaits&) = delete;

private:
  void Hold(QWidget* AWidget) {
    FHeld.emplace_back(AWidget, AWidget->isEnabled());
    AWidget->setEnabled(false);
  }

  QPointer<QWidget> FFocus;
  std::vector<std::pair<QPointer<QWidget>, bool>> FHeld;
};
}  // namespace

TLeftInstallationsUndo::TLeftInstallationsUndo(TFormBase& APage) : QWidget(APage.PanelWorkArea), FPage(APage) {
  setObjectName(QStringLiteral("LeftInstallationsUndo"));
  setGeometry(kLeft, kTop, kWidth, kBarTop + kLineHeight);
  LabelUndo = new QLabel(this);
  LabelUndo->setObjectName(QStringLiteral("LabelUndo"));
  LabelUndo->setGeometry(0, 0, kWidth, kLineHeight);
  ProgressBarUndo = new QProgressBar(this);
  ProgressBarUndo->setObjectName(QStringLiteral("ProgressBarUndo"));
  ProgressBarUndo->setGeometry(0, kBarTop, kWidth, kLineHeight);
  ProgressBarUndo->setTextVisible(false);
  ProgressBarUndo->setRange(0, 0);
  hide();
}

void TLeftInstallationsUndo::SetUndo(const std::string& AWhat) {
  LabelUndo->setText(
      FittedText(QString::fromStdString("Deshaciendo " + AWhat), LabelUndo->fontMetrics(), LabelUndo->width()));
  show();
  raise();
}

void TLeftInstallationsUndo::Tell(const std::string& AWhat) {
  {
    const std::lock_guard lock(FLatestLock);
    FLatest = AWhat;
  }
  if (FQueued.exchange(true)) return;
  QueueOnMainThread([this] {
    // Cleared before the latest is read: a change told meanwhile is either
    // read here or queues a showing of its own.
    FQueued = false;
    std::string what;
    {
      const std::lock_guard lock(FLatestLock);
      what = FLatest;
    }
    SetUndo(what);
  });
}

void TLeftInstallationsUndo::UndoAndTell() {
  // A close meanwhile sets the cancel flag and waits for the undo and its
  // boxes; the window closes after.
  TFormMain::TInstalling installing(*FormMain);
  std::vector<TLeftInstallation> found;
  {
    TPageWaits waits(FPage, this);
    TUndoControl control;
    control.Cancel = FormMain->CancelFlag();
    // The worker touches no widget: what it puts back reaches the line on
    // the window's thread, all of it before RunInBackground returns.
    control.OnUndo = [this](const std::string& AWhat) { Tell(AWhat); };
    try {
      RunInBackground([&] { found = UndoLeftInstallations(control); });
    } catch (...) {
      hide();
      throw;
    }
    hide();
  }
  // After the close question's Yes the window closes once these boxes are
  // over: what is left waits for the next start.
  const bool closing = FormMain->Terminating();
  for (const TLeftInstallation& left : found) {
    const std::string text = LeftInstallationText(left, closing);
    if (Logger) Logger->Log(text, FullyUndone(left) ? llWarning : llError);
    if (FullyUndone(left))
      TUtilVcl::MsgInformationDlg(text, 0, "");
    else
      TUtilVcl::MsgWarningDlg(text, 0, "");
  }
}

}  // namespace qen
