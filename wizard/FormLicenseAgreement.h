// The licence agreement: "&Acepto" is the acceptance; Cancel is the refusal.
#pragma once

#include <QTextEdit>

#include "wizard/FormBase.h"

namespace qen {

class TFormLicenseAgreement : public TFormBase {
  Q_OBJECT
public:
  explicit TFormLicenseAgreement(QWidget* parent = nullptr);
  void btnNextClick();

  QTextEdit* RichEdit1 = nullptr;
};

}  // namespace qen
