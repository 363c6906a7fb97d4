#include "wizard/FormLinkQENValidation.h"

#include "wizard/FormLinkQENInstall.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

TFormLinkQENValidation::TFormLinkQENValidation(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormLinkQENValidation"));
  Bind(btnNext, [this] { btnNextClick(); });
}

void TFormLinkQENValidation::AfterShow() {
  TFormBase::AfterShow();
  Validate();
}

void TFormLinkQENValidation::btnNextClick() { FormMain->ShowForm(FormLinkQENInstall); }

}  // namespace qen
