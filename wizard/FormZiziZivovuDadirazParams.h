// The ZiziZivovu Dadiraz prerequisites page. For now it shows its title and leads back to
// the module page; its fields and checks come with the module's installation.
#pragma once

#include "wizard/FormBase.h"

namespace qen {

class TFormZiziZivovuDadirazParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormZiziZivovuDadirazParams(QWidget* parent = nullptr);
  void btnBackClick();
};

}  // namespace qen
