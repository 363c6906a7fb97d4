#include "wizard/FormRemoteInstall.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

#include "common/ui/UtilVcl.h"
#include "connections/SchemaFiles.h"
#include "core/Exception.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormRemoteInstall::TFormRemoteInstall(QWidget* parent)
    : TFormInstallPage("FormRemoteInstall", TLayout::Compact, parent) {
  SetTitle(QString::fromUtf8("Instalación del Motor de Sincronización"));
  // The buttons have no function on this page.
  btnBack->setVisible(false);
  btnBack->setEnabled(false);
  btnNext->setVisible(false);
  btnNext->setEnabled(false);
}

void TFormRemoteInstall::AfterShow() {
  TFormBase::AfterShow();
  RunInstallation([this] { StartInstall(); });
  FormSelecctionModules->CheckBoxRemote->setEnabled(false);
  FormMain->NextModuleToInstall();
}

void TFormRemoteInstall::SetParams(const TInstallationTarget& ATarget, const TRemoteParamsValues& AValues) {
  FParams.Set(ATarget, AValues);
}

TCentralEngineSetup TFormRemoteInstall::Setup() const {
  TCentralEngineSetup setup;
  setup.ProgramFilesFolder = TUtilVcl::GetProgramFilesFolderPath();
  std::string program = ProgramFolder();
  if (program.size() > 1 && program.back() == '/') program.pop_back();
  setup.ProgramFolder = program;
  setup.Identifier = FParams.Target().Identifier;
  setup.ServicePort = FParams.Values().ServicePort;
  setup.Database = FParams.Values().Database;
  setup.CreateDatabase = FParams.Values().CreateDatabase;
  setup.AccessToken = FParams.Values().AccessToken;
  return setup;
}

void TFormRemoteInstall::StartInstall() {
  if (!DistFiles) throw EInvalidOperation("No distribution-file table to install the central engine from");
  FThrottle = TDatabaseProgressThrottle();
  TCentralEngineInstaller installer(Setup(), *DistFiles, FormMain->CancelFlag(), [this](TDistFile& file) {
    DownloadDistFile(file, FParams.Target().Downloads);
  });
  Listen(installer);
  installer.SetOnDatabaseProgress(
      [this](int max, int position, const std::string& text) { CreateUpdateDataBaseProgress(max, position, text); });
  try {
    installer.Run();
  } catch (...) {
    ProgressBarDetail->setRange(0, 100);  // not left as a busy bar
    throw;
  }
  ProgressBarDetail->setRange(0, 100);
}

void TFormRemoteInstall::CreateUpdateDataBaseProgress(int AMaximum, int APosition, const std::string& AText) {
  if (!FThrottle.Accept(AMaximum, std::chrono::steady_clock::now())) return;
  // A maximum of 1 would give Qt's busy bar, not a full one.
  ProgressBarDetail->setRange(0, std::max(AMaximum - 1, 1));
  ProgressBarDetail->setValue(APosition);
  SetDetail(AText);
}

}  // namespace qen
