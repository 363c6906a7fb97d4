// The first page: the welcome picture; Next leads to the licence agreement.
#pragma once

#include "wizard/FormBase.h"

namespace qen {

class TFormSplashScreen : public TFormBase {
  Q_OBJECT
public:
  explicit TFormSplashScreen(QWidget* parent = nullptr);
  void btnNextClick();

  QLabel* Image1 = nullptr;
};

}  // namespace qen
