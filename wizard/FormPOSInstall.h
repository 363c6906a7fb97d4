// The point of sale's installation page. For now it knows where the client
// is installed for the current identifier, which the module page's detection
// needs; the installation itself comes with the module.
#pragma once

#include <string>

#include "wizard/FormBase.h"

namespace qen {

class TFormPOSInstall : public TFormBase {
  Q_OBJECT
public:
  explicit TFormPOSInstall(QWidget* parent = nullptr);

  // The client's folder: the default local path + "/QEN/POS/" + identifier.
  static std::string ClientFolder();
  static std::string ExecutablePath();
  // Whether the client's executable exists for the current identifier.
  static bool ExistPOSFile();
};

}  // namespace qen
