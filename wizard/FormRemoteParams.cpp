#include "wizard/FormRemoteParams.h"

#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormRemoteParams::TFormRemoteParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormRemoteParams"));
  SetTitle(QString());
  LabelServicePort = AddLabel(QStringLiteral("LabelServicePort"), QStringLiteral("Puerto del servicio"), 24, 64);
  EditServicePort = new QLineEdit(PanelWorkArea);
  EditServicePort->setObjectName(QStringLiteral("EditServicePort"));
  EditServicePort->setGeometry(24, 80, 80, 21);
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormRemoteParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
