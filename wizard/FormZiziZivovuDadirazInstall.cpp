#include "wizard/FormZiziZivovuDadirazInstall.h"

#include <filesystem>

#include "wizard/FormInstallationType.h"
#include "wizard/Forms.h"

namespace qen {

TFormZiziZivovuDadirazInstall::TFormZiziZivovuDadirazInstall(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormZiziZivovuDadirazInstall"));
  SetTitle(QString::fromUtf8("Instalación de ZiziZivovu Dadiraz"));
  btnNext->setEnabled(false);
}

std::string TFormZiziZivovuDadirazInstall::ClientFolder() {
  return FormInstallationType->EditDefaultLocalPath->text().toStdString() + "/QEN/DaroDoveziVido/" +
         FormInstallationType->GetIdentifier();
}

std::string TFormZiziZivovuDadirazInstall::ExecutablePath() { return ClientFolder() + "/Qen.BackOffice.exe"; }

bool TFormZiziZivovuDadirazInstall::ExistBackOfficeFile() {
  std::error_code ec;
  return std::filesystem::is_regular_file(ExecutablePath(), ec);
}

}  // namespace qen
