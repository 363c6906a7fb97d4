#include "wizard/FormZiziZivovuDadirazInstall.h"

#include "wizard/ClientPaths.h"

namespace qen {

namespace {
const char* const kFolder = "DaroDoveziVido";
const char* const kExecutable = "Qen.BackOffice.exe";
}  // namespace

TFormZiziZivovuDadirazInstall::TFormZiziZivovuDadirazInstall(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormZiziZivovuDadirazInstall"));
  SetTitle(QString::fromUtf8("Instalación de ZiziZivovu Dadiraz"));
  btnNext->setEnabled(false);
}

std::string TFormZiziZivovuDadirazInstall::ClientFolder() { return qen::ClientFolder(kFolder); }

std::string TFormZiziZivovuDadirazInstall::ExecutablePath() { return ClientFolder() + "/" + kExecutable; }

bool TFormZiziZivovuDadirazInstall::ExistBackOfficeFile() { return ClientExecutableExists(kFolder, kExecutable); }

}  // namespace qen
