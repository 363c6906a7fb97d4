#include "wizard/FormLocalInstall.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>

#include "common/BackgroundExecution.h"
#include "common/Util.h"
#include "common/ui/UtilVcl.h"
#include "core/Exception.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/Background.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

// The load's view on the worker: each call is queued for the main thread,
// where it changes the page's labels and detail bar.
class TFormLocalInstall::TLoadView final : public TStoreDatabaseLoadView {
public:
  explicit TLoadView(TFormLocalInstall* APage) : FPage(APage) {}

  void SetDetail(const std::string& AText) override {
    Queue([AText](TFormLocalInstall& p) { p.SetDetail(AText); });
  }
  void SetError(const std::string& AText) override {
    Queue([AText](TFormLocalInstall& p) { p.SetError(AText); });
  }
  void SetTableCount(int ACount) override {
    Queue([ACount](TFormLocalInstall& p) { p.ProgressBarDetail->setRange(0, ACount); });
  }
  void SetTablePosition(int APosition) override {
    Queue([APosition](TFormLocalInstall& p) { p.ProgressBarDetail->setValue(APosition); });
  }

private:
  void Queue(std::function<void(TFormLocalInstall&)> AChange) {
    QPointer<TFormLocalInstall> page = FPage;
    QueueOnMainThread([page, AChange = std::move(AChange)] {
      if (page) AChange(*page);
    });
  }

  TFormLocalInstall* FPage;
};

TFormLocalInstall::TFormLocalInstall(QWidget* parent)
    : TFormInstallPage("FormLocalInstall", TLayout::Compact, parent), FView(new TLoadView(this)) {
  SetTitle(QString::fromUtf8("Instalación del Servidor Tienda"));
  btnBack->setVisible(false);
  btnBack->setEnabled(false);
  btnNext->setVisible(false);
  btnNext->setEnabled(false);

  // A fixed area below the detail bar for the load's last error.
  LabelError = AddLabel(QStringLiteral("LabelError"), QString(), 24, 226, 431, 60);
  LabelError->setWordWrap(true);
  LabelError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelError->setStyleSheet(QStringLiteral("color: #b00000;"));
}

TFormLocalInstall::~TFormLocalInstall() { delete FView; }

void TFormLocalInstall::AfterShow() {
  TFormBase::AfterShow();
  RunInstallation([this] { StartInstall(); });
  FormSelecctionModules->CheckBoxLocal->setEnabled(false);
  FormMain->NextModuleToInstall();
}

void TFormLocalInstall::SetError(const std::string& AText) {
  // The load's texts break their lines as the message boxes do (CR LF).
  LabelError->setText(QString::fromStdString(AText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  QApplication::processEvents();
}

std::string TFormLocalInstall::ServiceFolder(const std::string& AIdentifier) {
  return TStoreServerInstaller::ServiceFolderOf(TUtilVcl::GetProgramFilesFolderPath(), AIdentifier);
}

void TFormLocalInstall::SetParams(const TInstallationTarget& ATarget, const TLocalParamsValues& AValues) {
  FParams.Set(ATarget, AValues);
}

TStoreServerInstallParams TFormLocalInstall::InstallParams() const {
  TStoreServerInstallParams p;
  p.ProgramFiles = TUtilVcl::GetProgramFilesFolderPath();
  p.Identifier = FParams.Target().Identifier;
  p.ServiceName = LocalServiceNameOf(FParams.Target().Identifier);
  p.ServicePort = FParams.Values().ServicePort;
  p.CentralHost = FParams.Values().CentralHost;
  p.CentralPort = FParams.Values().CentralPort;
  p.StoreID = FParams.Values().StoreID;
  p.Database = FParams.Values().Database;
  p.DeviceLetter = FParams.Values().DeviceLetter;
  // libeay32.dll is a 32-bit library: the 32-bit system folder on a 64-bit
  // system.
  p.SystemFolder = TUtilVcl::GetSpecialFolderPath(TUtilVcl::Is64BitOS() ? win::csidl::SystemX86 : win::csidl::System);
  p.AccessToken = FParams.Values().AccessToken;
  p.ProgramFolder = TUtil::GetCurrentDir();
  return p;
}

void TFormLocalInstall::InstallDatabase(const TStoreDatabaseLoadParams& AParams) { FLoad(AParams, *FView); }

void TFormLocalInstall::RunInstallDatabase(const TStoreDatabaseLoadParams& AParams) {
  // The load's failure comes back as it was raised: its Spanish text with
  // the transport's or engine's words as details (the silent abort silent).
  try {
    RunInBackground([this, &AParams] { InstallDatabase(AParams); });
  } catch (...) {
    ProcessMainThreadQueue();  // the load's last texts stay on the page
    throw;
  }
  ProcessMainThreadQueue();
}

void TFormLocalInstall::StartInstall() {
  if (!DistFiles) throw EInvalidOperation("No distribution-file table to install the store server from");
  LabelError->clear();
  TStoreServerInstaller installer(
      InstallParams(), *DistFiles, FormMain->CancelFlag(),
      [this](TDistFile& file) { DownloadDistFile(file, FParams.Target().Downloads); }, *FView);
  Listen(installer);
  // The load runs through the page's own forwarders, on a worker.
  installer.SetLoadRunner([this, &installer](const std::function<void()>&) {
    FRegister = installer.Register();
    RunInstallDatabase(installer.LoadParams());
  });
  try {
    installer.Run();
  } catch (...) {
    FRegister = installer.Register();
    throw;
  }
  FRegister = installer.Register();
}

}  // namespace qen
