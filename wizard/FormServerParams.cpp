#include "wizard/FormServerParams.h"

#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormServerParams::TFormServerParams(const char* objectName, const char* title, QWidget* parent)
    : TFormBase(parent) {
  setObjectName(QString::fromLatin1(objectName));
  SetTitle(QString::fromUtf8(title));
  LabelServicePort = AddLabel(QStringLiteral("LabelServicePort"), QStringLiteral("Puerto del servicio"), 24, 64);
  EditServicePort = new QLineEdit(PanelWorkArea);
  EditServicePort->setObjectName(QStringLiteral("EditServicePort"));
  EditServicePort->setGeometry(24, 80, 80, 21);
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormServerParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
