// The base of every wizard page: a borderless page of 664 x 501 with the
// banner on the left, the title on top of the white work area and the three
// buttons along the bottom. Pages set their own title, captions and button
// handlers; a button without a handler does nothing.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>

#include "wizard/installation/PageCheck.h"

namespace qen {

class TFormBase : public QWidget {
  Q_OBJECT
public:
  explicit TFormBase(QWidget* parent = nullptr);
  ~TFormBase() override;

  // Called by TFormMain::ShowForm once the page is visible. The base processes
  // pending window messages once; every override calls the base first.
  virtual void AfterShow();
  // Called once the technician answered Yes to the close question while an
  // installation runs on this page: the page says that it is cancelling.
  virtual void CancelTaken() {}

  // Gives btnNext the input focus when it can take it.
  void FormShow();
  // Asks the main window to close (which asks the close question).
  void ButtonCancelClick();

  void SetTitle(const QString& title);

  // Shows what a page's checks answered: nothing for a pass; for a failure
  // it focuses the named control of this page (when it can take the focus)
  // and raises the failure, a warning or a plain error as the check says.
  void RaiseCheckFailure(const TCheckResult& result);

  // Connects a button to a handler through the application's exception
  // guard: an exception never crosses Qt's event dispatch.
  void Bind(QPushButton* button, std::function<void()> handler);

  QWidget* PanelBanner = nullptr;
  QLabel* ImageBanner = nullptr;
  QWidget* PanelWorkArea = nullptr;
  QLabel* PanelTitle = nullptr;
  QWidget* PanelBottom = nullptr;
  QFrame* Bevel4 = nullptr;
  QPushButton* btnBack = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* ButtonCancel = nullptr;

  // The button Enter presses when the focus is on a control that does not
  // take Enter itself (a text box, a check box): btnNext while it is shown
  // and enabled, else none. A focused button takes Enter itself.
  QPushButton* DefaultButton() const;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Helpers for the pages' own controls, placed in the work area.
  QLabel* AddLabel(const QString& name, const QString& caption, int left, int top, int width = -1,
                   int height = 13);
  // A progress bar without its percentage text, as the installation pages show them.
  QProgressBar* AddProgressBar(const QString& name, int left, int top, int width, int height);
};

// The font every page uses: Tahoma, 11 pixels high.
QFont PageFont(int pixelHeight = 11, bool bold = false);

}  // namespace qen
