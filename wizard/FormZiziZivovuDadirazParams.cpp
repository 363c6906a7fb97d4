#include "wizard/FormZiziZivovuDadirazParams.h"

#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormZiziZivovuDadirazParams::TFormZiziZivovuDadirazParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormZiziZivovuDadirazParams"));
  SetTitle(QString::fromUtf8("Prerrequisitos ZiziZivovu Dadiraz"));
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormZiziZivovuDadirazParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
