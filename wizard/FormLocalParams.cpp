#include "wizard/FormLocalParams.h"

#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormLocalParams::TFormLocalParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormLocalParams"));
  SetTitle(QString());
  LabelServicePort = AddLabel(QStringLiteral("LabelServicePort"), QStringLiteral("Puerto del servicio"), 24, 64);
  EditServicePort = new QLineEdit(PanelWorkArea);
  EditServicePort->setObjectName(QStringLiteral("EditServicePort"));
  EditServicePort->setGeometry(24, 80, 80, 21);
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormLocalParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
