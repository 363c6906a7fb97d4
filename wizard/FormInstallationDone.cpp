#include "wizard/FormInstallationDone.h"

#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

TFormInstallationDone::TFormInstallationDone(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormInstallationDone"));
  SetTitle(QString::fromUtf8("Instalación Finalizada"));
  btnNext->setText(QStringLiteral("&Cerrar"));
  btnBack->setEnabled(false);
  btnBack->setVisible(false);
  ButtonCancel->setEnabled(false);
  ButtonCancel->setVisible(false);
  Bind(btnNext, [this] { btnNextClick(); });
}

void TFormInstallationDone::btnNextClick() {
  FormMain->SetAskCanClose(false);
  FormMain->close();
}

}  // namespace qen
