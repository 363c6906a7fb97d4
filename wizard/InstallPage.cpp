#include "wizard/InstallPage.h"

#include <QApplication>
#include <QFontMetrics>

#include "common/ui/UtilVcl.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

namespace {
constexpr int kLeft = 24;
constexpr int kWidth = 431;
constexpr int kHeight = 17;
constexpr int kMainLabelTop = 120;
// The detail bar's steps while a file of known size downloads, or a copy
// of known files goes.
constexpr int kDownloadBarSteps = 1000;

// Whether AFailure is the silent abort: a cancel.
bool Cancelled(const std::exception_ptr& AFailure) {
  try {
    std::rethrow_exception(AFailure);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

QString FittedText(const QString& AText, const QFontMetrics& AMetrics, int AWidth) {
  if (AMetrics.horizontalAdvance(AText) <= AWidth) return AText;
  const QString whole = AMetrics.elidedText(AText, Qt::ElideMiddle, AWidth);
  const qsizetype open = AText.indexOf(QLatin1Char('"'));
  const qsizetype close = AText.lastIndexOf(QLatin1Char('"'));
  const qsizetype slash = close > open ? AText.lastIndexOf(QLatin1Char('/'), close) : -1;
  if (open < 0 || slash <= open + 1) return whole;
  const QString head = AText.left(open + 1);
  const QString tail = AText.mid(slash);  // "/" + the last name + the quote and what follows
  const int room = AWidth - AMetrics.horizontalAdvance(head + tail);
  const QString folders = AMetrics.elidedText(AText.mid(open + 1, slash - open - 1), Qt::ElideMiddle, room);
  const QString fitted = head + folders + tail;
  if (room <= 0 || folders.isEmpty() || AMetrics.horizontalAdvance(fitted) > AWidth) return whole;
  return fitted;
}

TFormInstallPage::TFormInstallPage(const char* AObjectName, TLayout ALayout, QWidget* parent) : TFormBase(parent) {
  setObjectName(QString::fromLatin1(AObjectName));
  const bool spaced = ALayout == TLayout::Spaced;
  const int mainBarTop = spaced ? 142 : 140;
  const int detailLabelTop = spaced ? 190 : 180;
  const int detailBarTop = spaced ? 212 : 200;
  LabelMain = AddLabel(QStringLiteral("LabelMain"), QStringLiteral("Instalando..."), kLeft, kMainLabelTop, kWidth,
                       kHeight);
  ProgressBarMain = AddProgressBar(QStringLiteral("ProgressBarMain"), kLeft, mainBarTop, kWidth, kHeight);
  LabelDetail = AddLabel(QStringLiteral("LabelDetail"), QStringLiteral("..."), kLeft, detailLabelTop, kWidth, kHeight);
  ProgressBarDetail = AddProgressBar(QStringLiteral("ProgressBarDetail"), kLeft, detailBarTop, kWidth, kHeight);
  FDetailTimer.setSingleShot(true);
  connect(&FDetailTimer, &QTimer::timeout, this, [this] { ShowPendingDetail(); });
  FDiskWaitTimer.setSingleShot(true);
  connect(&FDiskWaitTimer, &QTimer::timeout, this, [this] { ShowDiskWait(); });
  // Shown only after a failed installation (RunInstallation).
  Bind(btnBack, [] { FormMain->ShowForm(FormSelecctionModules); });
}

void TFormInstallPage::RunInstallation(const std::function<void()>& AInstall) {
  // No way back while the installation runs.
  btnBack->setEnabled(false);
  ResetBars();
  FStep.clear();
  FUndoEnd = TUndoEnd::None;
  FKept.clear();
  EndDiskWait();
  FCopyProgress = {};
  TFormMain::TInstalling installing(*FormMain);
  try {
    AInstall();
  } catch (...) {
    EndDiskWait();
    // The installation undid what it did: the page names the step that
    // stopped it again, and the technician may go back to the modules,
    // which offer this one again, or close the wizard. With nothing to undo
    // the line keeps the last detail the run told.
    if (FUndoEnd == TUndoEnd::None) {
      if (FDetailTimer.isActive()) ShowPendingDetail();
    } else {
      DropPendingDetail();
      LabelMain->setText(QString::fromStdString(FStep));
      LabelDetail->setText(QString::fromUtf8(
          FUndoEnd == TUndoEnd::Left
              ? "No se pudo deshacer todo lo que la instalación había hecho: el mensaje dice qué revisar."
          : FUndoEnd == TUndoEnd::Kept
              ? "Se deshizo lo que la instalación había hecho, salvo lo que conservó a propósito: el mensaje dice qué."
              : "Se deshizo lo que la instalación había hecho."));
      ProgressBarDetail->setRange(0, 100);
      ProgressBarDetail->setValue(0);
    }
    btnBack->setVisible(true);
    btnBack->setEnabled(true);
    ButtonCancel->setVisible(true);
    ButtonCancel->setEnabled(true);
    // After the close question's Yes the run stops silently and the window
    // closes with no error box to carry what its undo kept on purpose (a
    // store database with the tables its load filled): a box says it.
    if (!FKept.empty() && FormMain->Terminating() && Cancelled(std::current_exception()))
      TUtilVcl::MsgInformationDlg("Se canceló la instalación, como pidió." + FKept + " El instalador se cerrará ahora.",
                                  0, "");
    throw;
  }
}

void TFormInstallPage::SetStep(const std::string& AText, int APosition, int ACount) {
  FStep = AText;
  EndDiskWait();
  FCopyProgress = {};
  LabelMain->setText(QString::fromStdString(AText));
  ProgressBarMain->setRange(0, ACount);
  ProgressBarMain->setValue(APosition);
  DropPendingDetail();
  // A step's first detail shows at once.
  FDetailShown.invalidate();
  LabelDetail->clear();
  ProgressBarDetail->setRange(0, 100);
  ProgressBarDetail->setValue(0);
  QApplication::processEvents();
}

void TFormInstallPage::SetDetail(const std::string& AText) { ShowDetail(QString::fromStdString(AText)); }

void TFormInstallPage::SetCopyProgress(const TCopyProgress& AProgress) {
  FCopyProgress = AProgress;
  if (AProgress.DiskWait) {
    if (!FDiskWaitShown && !FDiskWaitTimer.isActive()) FDiskWaitTimer.start(kDiskWaitNoticeMs);
    if (!FDiskWaitShown) ShowCopyProgress();
    return;
  }
  // The copy goes on.
  EndDiskWait();
  ShowCopyProgress();
}

void TFormInstallPage::ShowCopyProgress() {
  if (FCopyProgress.Total == 0) return;
  ProgressBarDetail->setRange(0, kDownloadBarSteps);
  ProgressBarDetail->setValue(static_cast<int>(FCopyProgress.Done * kDownloadBarSteps / FCopyProgress.Total));
}

void TFormInstallPage::ShowDiskWait() {
  FDiskWaitShown = true;
  LabelDetail->setText(QString::fromUtf8("Esperando a que el disco termine de escribir..."));
  ProgressBarDetail->setRange(0, 0);
}

void TFormInstallPage::EndDiskWait() {
  FDiskWaitTimer.stop();
  if (!FDiskWaitShown) return;
  // The line shows the copy's latest file again, and the bar its progress.
  FDiskWaitShown = false;
  ShowPendingDetail();
  ProgressBarDetail->setRange(0, 100);
  ProgressBarDetail->setValue(0);
  ShowCopyProgress();
}

void TFormInstallPage::SetUndo(const std::string& AWhat) {
  if (FUndoEnd == TUndoEnd::None) {
    EndDiskWait();
    FUndoEnd = TUndoEnd::Undone;
    LabelMain->setText(QString::fromUtf8("Deshaciendo la instalación..."));
    ProgressBarDetail->setRange(0, 0);
    FDetailShown.invalidate();
  }
  ShowDetail(QString::fromStdString("Deshaciendo " + AWhat));
}

void TFormInstallPage::CancelTaken() {
  if (FUndoEnd != TUndoEnd::None) return;  // already undoing
  LabelMain->setText(QString::fromUtf8("Cancelando la instalación..."));
  QApplication::processEvents();
}

void TFormInstallPage::ShowDetail(const QString& ADetail) {
  FPendingDetail = ADetail;
  if (FDetailShown.isValid() && FDetailShown.elapsed() < kDetailRefreshMs) {
    if (!FDetailTimer.isActive()) FDetailTimer.start(static_cast<int>(kDetailRefreshMs - FDetailShown.elapsed()));
    return;
  }
  ShowPendingDetail();
  QApplication::processEvents();
}

void TFormInstallPage::ShowPendingDetail() {
  FDetailTimer.stop();
  // While the copy waits for the disk the line says so; its latest file
  // shows once it goes on.
  if (FDiskWaitShown) return;
  // A long path would be cut off at the label's edge: the target's name,
  // the file being dealt with, shows.
  LabelDetail->setText(FittedText(FPendingDetail, LabelDetail->fontMetrics(), LabelDetail->width()));
  FDetailShown.start();
}

void TFormInstallPage::DropPendingDetail() {
  FDetailTimer.stop();
  FPendingDetail.clear();
}

void TFormInstallPage::ResetBars() {
  ProgressBarMain->setRange(0, 1);
  ProgressBarMain->setValue(0);
  ProgressBarDetail->setRange(0, 100);
  ProgressBarDetail->setValue(0);
}

void TFormInstallPage::Listen(TModuleInstaller& AInstaller) {
  AInstaller.SetOnStep([this](const std::string& AText, int APosition, int ACount) { SetStep(AText, APosition, ACount); });
  AInstaller.SetOnDetail([this](const std::string& AText) { SetDetail(AText); });
  AInstaller.SetOnCopyProgress([this](const TCopyProgress& AProgress) { SetCopyProgress(AProgress); });
  AInstaller.SetOnUndo([this](const std::string& AWhat) { SetUndo(AWhat); });
  AInstaller.SetOnUndoEnd([this](const std::string& ALeft, const std::string& AKept) {
    FUndoEnd = ALeft.empty() ? TUndoEnd::Kept : TUndoEnd::Left;
    FKept = AKept;
  });
}

void TFormInstallPage::DownloadDistFile(TDistFile& AFile, const TDownloadChoice& AFrom, bool AUnzipAll) {
  SetBusy(true);
  try {
    FormMain->DownloadDistFile(&AFile, AFrom, AUnzipAll, [this](int64_t AReceived, int64_t ATotal) {
      if (ATotal <= 0) return;
      ProgressBarDetail->setRange(0, kDownloadBarSteps);
      ProgressBarDetail->setValue(static_cast<int>(AReceived * kDownloadBarSteps / ATotal));
    });
  } catch (...) {
    SetBusy(false);
    throw;
  }
  SetBusy(false);
}

void TFormInstallPage::SetBusy(bool ABusy) {
  if (ABusy) {
    ProgressBarDetail->setRange(0, 0);
  } else {
    ProgressBarDetail->setRange(0, 100);
    ProgressBarDetail->setValue(0);
  }
  QApplication::processEvents();
}

}  // namespace qen
