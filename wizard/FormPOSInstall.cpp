#include "wizard/FormPOSInstall.h"

#include "wizard/ClientPaths.h"

namespace qen {

namespace {
const char* const kFolder = "POS";
const char* const kExecutable = "Trov.QEN.ERP.POS.exe";
}  // namespace

TFormPOSInstall::TFormPOSInstall(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormPOSInstall"));
  SetTitle(QString::fromUtf8("Instalación del Punto de Venta"));
  btnBack->setVisible(false);
  btnBack->setEnabled(false);
  btnNext->setVisible(false);
  btnNext->setEnabled(false);
}

std::string TFormPOSInstall::ClientFolder() { return qen::ClientFolder(kFolder); }

std::string TFormPOSInstall::ExecutablePath() { return ClientFolder() + "/" + kExecutable; }

bool TFormPOSInstall::ExistPOSFile() { return ClientExecutableExists(kFolder, kExecutable); }

}  // namespace qen
