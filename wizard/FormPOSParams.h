// The point of sale's prerequisites page. For now it shows its title and leads back to
// the module page; its fields and checks come with the module's installation.
#pragma once

#include "wizard/FormBase.h"

namespace qen {

class TFormPOSParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormPOSParams(QWidget* parent = nullptr);
  void btnBackClick();
};

}  // namespace qen
