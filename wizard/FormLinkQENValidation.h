// The validation step of the link for the ERPs other than Intelisis: there
// is nothing of those ERPs to check, so it only leads on to the
// installation.
#pragma once

#include "wizard/FormBase.h"

namespace qen {

class TFormLinkQENValidation : public TFormBase {
  Q_OBJECT
public:
  explicit TFormLinkQENValidation(QWidget* parent = nullptr);

  void AfterShow() override;
  // Nothing to check.
  void Validate() {}
  void btnNextClick();
};

}  // namespace qen
