// What every installation page shows while its installer runs: the step's
// label over the main bar, which counts the steps, and the detail's label
// over the detail bar. The pages of the central engine, the store server,
// the point of sale, ZiziZivovu Dadiraz and both ERP links are built on it.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

#include "core/Exception.h"
#include "wizard/FormBase.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/ModuleInstaller.h"

namespace qen {

class TDistFile;

// AText as wide as AWidth at most in AMetrics' font. A text that names a
// path (between its first and last double quote) is shortened in the
// middle of the path's folders, so that the last name, the file or folder
// being dealt with, still shows; any other text in its middle.
QString FittedText(const QString& AText, const QFontMetrics& AMetrics, int AWidth);

// How often, at most, the detail line of an installation page is shown
// anew and the window answers while details come faster (a copy tells each
// of its files, an undo each change it puts back): often enough that a
// cancel is answered at once and the line looks alive, seldom enough that
// showing it costs nothing next to the work of tens of thousands of files.
inline constexpr int kDetailRefreshMs = 50;

// How long a copy waits for the disk to finish writing (a flush; on a slow
// disk, seconds) before the detail line says so instead of the file being
// copied, with a busy bar: long enough that the flushes of a disk that
// keeps pace never show, short enough that a long one does not look like a
// page that stopped.
inline constexpr int kDiskWaitNoticeMs = 500;

class TFormInstallPage : public TFormBase {
  Q_OBJECT
public:
  // Where the four controls stand in the work area (all 431 wide, 17 high,
  // at the left 24): Compact puts the bars at 140 and 200, Spaced (the
  // ERP links and ZiziZivovu Dadiraz) at 142 and 212.
  enum class TLayout { Compact, Spaced };

  TFormInstallPage(const char* AObjectName, TLayout ALayout, QWidget* parent);

  // A new step: the main label shows the text, the main bar shows its
  // position among the run's steps, the detail label is emptied and the
  // detail bar is back to an empty normal bar. A detail replaces the detail
  // label, shortened in its middle when it is too long (FittedText). Each
  // repaints the page and lets the window answer, because the installation's
  // steps run on the page's own thread (a copy runs on a worker meanwhile,
  // and its details reach the page on this thread: TInstallRun). Details
  // that come faster than kDetailRefreshMs apart are shown that often: the
  // last one shows once that time is over.
  void SetStep(const std::string& AText, int APosition, int ACount);
  void SetDetail(const std::string& AText);
  // A copy's progress: the detail bar shows how many of its files are
  // written. While the copy has waited for the disk more than
  // kDiskWaitNoticeMs, the detail line says "Esperando a que el disco
  // termine de escribir..." over a busy bar; then the line and the bar
  // show the copy again.
  void SetCopyProgress(const TCopyProgress& AProgress);
  // What an undo puts back: the main label says the installation is being
  // undone, the detail label what.
  void SetUndo(const std::string& AWhat);
  // The close question answered Yes: the running step stops at its next
  // look at the cancel, then the undo follows.
  void CancelTaken() override;

  // The installer's download: fetches one distribution file from AFrom
  // through the main window. The detail bar is busy until the server tells
  // the file's size, then shows the bytes received, and is an empty normal
  // bar again after.
  void DownloadDistFile(TDistFile& AFile, const TDownloadChoice& AFrom, bool AUnzipAll = false);

  // Runs the page's installation. After a failure (which the installation
  // has undone) the page offers "< &Atras", back to the module page, which
  // offers the module again, and "&Cancelar" to close; the failure then goes
  // on to the application's handler. After the technician chose to leave
  // the wizard, the window closes once the undo is over.
  void RunInstallation(const std::function<void()>& AInstall);

  QLabel* LabelMain = nullptr;
  QProgressBar* ProgressBarMain = nullptr;
  QLabel* LabelDetail = nullptr;
  QProgressBar* ProgressBarDetail = nullptr;

protected:
  // Both bars back to the start, before the first step.
  void ResetBars();
  // The page shows the installer's steps, details and undo.
  void Listen(TModuleInstaller& AInstaller);
  // The detail bar as a busy animation, or back to a normal empty bar.
  void SetBusy(bool ABusy);

private:
  // Shows ADetail on the detail line, at once when the line was last shown
  // kDetailRefreshMs ago or more (letting the window answer), else when
  // that time is over.
  void ShowDetail(const QString& ADetail);
  void ShowPendingDetail();
  // Forgets a detail not shown yet, before the line says something else.
  void DropPendingDetail();
  // The copy's wait for the disk: shown once it lasted kDiskWaitNoticeMs,
  // ended when the copy goes on (or the page moves on).
  void ShowDiskWait();
  void EndDiskWait();
  // The detail bar as the copy's progress.
  void ShowCopyProgress();

  std::string FStep;     // the text of the step that opened last
  QString FPendingDetail;
  QElapsedTimer FDetailShown;  // since the detail line was last shown
  QTimer FDetailTimer;         // shows a pending detail once its time comes
  TCopyProgress FCopyProgress;  // the copy's, as last heard
  QTimer FDiskWaitTimer;        // says that the copy waits, once it has long enough
  bool FDiskWaitShown = false;  // the line says so
  // What the run's undo kept on purpose (" Se conservó a propósito ..."),
  // as far as the page has heard; empty when nothing.
  std::string FKept;
  // How the run's undo went, as far as the page has heard: it put
  // something back, it also kept something on purpose, or it could not put
  // back all.
  enum class TUndoEnd { None, Undone, Kept, Left };
  TUndoEnd FUndoEnd = TUndoEnd::None;
};

// What a parameters page hands its installation page (SetParams): the
// installation target and the module's values. A page shown before it was
// handed anything refuses to build its installer.
template <typename TValues>
class THandedParams {
public:
  void Set(const TInstallationTarget& ATarget, const TValues& AValues) {
    FTarget = ATarget;
    FValues = AValues;
    FHanded = true;
  }
  const TInstallationTarget& Target() const { return Require().FTarget; }
  const TValues& Values() const { return Require().FValues; }

private:
  const THandedParams& Require() const {
    if (!FHanded) throw EInvalidOperation("An installation page was shown before its values were handed to it");
    return *this;
  }

  bool FHanded = false;
  TInstallationTarget FTarget;
  TValues FValues;
};

}  // namespace qen
