// The last page: "&Cerrar" ends the program without the close question.
#pragma once

#include "wizard/FormBase.h"

namespace qen {

class TFormInstallationDone : public TFormBase {
  Q_OBJECT
public:
  explicit TFormInstallationDone(QWidget* parent = nullptr);
  void btnNextClick();
};

}  // namespace qen
