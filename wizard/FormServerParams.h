// What the two server modules' parameters pages share: the service-port box
// that the installation-type and module pages set, and the way back to the
// module page. Each page's own fields and checks come with its module.
#pragma once

#include <QLineEdit>

#include "wizard/FormBase.h"

namespace qen {

class TFormServerParams : public TFormBase {
  Q_OBJECT
public:
  TFormServerParams(const char* objectName, const char* title, QWidget* parent);
  void btnBackClick();
  // The service's port as typed; the later modules' pages propose it.
  std::string ServicePort() const { return EditServicePort->text().toStdString(); }

  QLabel* LabelServicePort = nullptr;
  QLineEdit* EditServicePort = nullptr;
};

}  // namespace qen
