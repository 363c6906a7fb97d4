#include "wizard/FormPOSInstall.h"

#include <filesystem>

#include "wizard/FormInstallationType.h"
#include "wizard/Forms.h"

namespace qen {

TFormPOSInstall::TFormPOSInstall(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormPOSInstall"));
  SetTitle(QString::fromUtf8("Instalación del Punto de Venta"));
  btnBack->setVisible(false);
  btnBack->setEnabled(false);
  btnNext->setVisible(false);
  btnNext->setEnabled(false);
}

std::string TFormPOSInstall::ClientFolder() {
  return FormInstallationType->EditDefaultLocalPath->text().toStdString() + "/QEN/POS/" +
         FormInstallationType->GetIdentifier();
}

std::string TFormPOSInstall::ExecutablePath() { return ClientFolder() + "/Trov.QEN.ERP.POS.exe"; }

bool TFormPOSInstall::ExistPOSFile() {
  std::error_code ec;
  return std::filesystem::is_regular_file(ExecutablePath(), ec);
}

}  // namespace qen
