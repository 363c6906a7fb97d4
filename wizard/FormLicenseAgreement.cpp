#include "wizard/FormLicenseAgreement.h"

#include "wizard/FormInstallationType.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

TFormLicenseAgreement::TFormLicenseAgreement(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormLicenseAgreement"));
  SetTitle(QStringLiteral("Acuerdo de Licencia"));
  btnBack->setVisible(false);
  btnNext->setText(QStringLiteral("&Acepto"));
  RichEdit1 = new QTextEdit(PanelWorkArea);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setGeometry(6, 47, 467, 400);
  RichEdit1->setReadOnly(true);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setFont(PageFont());
  RichEdit1->setPlainText(QString::fromStdString(TFormMain::GetResourceAsString("licencia.txt")));
  Bind(btnNext, [this] { btnNextClick(); });
}

void TFormLicenseAgreement::btnNextClick() { FormMain->ShowForm(FormInstallationType); }

}  // namespace qen
