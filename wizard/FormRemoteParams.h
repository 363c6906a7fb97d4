// The central engine's parameters page. For now it carries only the service-port
// box that the installation-type and module pages set; its fields and
// checks come with the module's installation.
#pragma once

#include <QLineEdit>

#include "wizard/FormBase.h"

namespace qen {

class TFormRemoteParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormRemoteParams(QWidget* parent = nullptr);
  void btnBackClick();

  QLabel* LabelServicePort = nullptr;
  QLineEdit* EditServicePort = nullptr;
};

}  // namespace qen
