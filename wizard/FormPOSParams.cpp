#include "wizard/FormPOSParams.h"

#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormPOSParams::TFormPOSParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormPOSParams"));
  SetTitle(QString::fromUtf8("Prerrequisitos Punto de Venta"));
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormPOSParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
