// The module page: one check box per module. Checked and enabled means
// "still to install"; disabled means installed (found on this machine for the
// current identifier, or installed during this run).
#pragma once

#include <QCheckBox>
#include <QLineEdit>

#include <string>
#include <vector>

#include "wizard/FormBase.h"
#include "wizard/LeftInstallationsUndo.h"

namespace qen {

class TFormSelecctionModules : public TFormBase {
  Q_OBJECT
public:
  explicit TFormSelecctionModules(QWidget* parent = nullptr);

  void AfterShow() override;
  void btnNextClick();
  void btnBackClick();

  // Whether the central engine, or the store server, is still to be
  // installed (its box enabled): then it is not on this machine yet, and the
  // later pages let the technician name its server.
  bool RemoteStillToInstall() const { return CheckBoxRemote->isEnabled(); }
  bool LocalStillToInstall() const { return CheckBoxLocal->isEnabled(); }
  // The services' access token, read from the installer's settings and
  // checked when "&Siguiente >" was pressed here last; the parameters pages
  // hand it on to their installations.
  const std::string& AccessToken() const { return FAccessToken; }

  QCheckBox* CheckBoxRemote = nullptr;
  QCheckBox* CheckBoxLocal = nullptr;
  QCheckBox* CheckBoxPOS = nullptr;
  QCheckBox* CheckBoxZiziZivovuDadiraz = nullptr;
  QCheckBox* CheckBoxLink = nullptr;
  // Shows the undo of what earlier wizards left, which runs before the page
  // counts anything.
  TLeftInstallationsUndo* LeftInstallations = nullptr;

private:
  std::string FAccessToken;
  // Checks and disables `box` when the service is installed and its
  // installation ended (`uninstallNames` are there), and puts the port from
  // the INI file beside its executable into `portBox`.
  void DetectService(const std::string& serviceName, const std::vector<std::string>& uninstallNames, QCheckBox* box,
                     QLineEdit* portBox);
};

// The "Port" of the section "Config Service" of the INI file beside a
// service's executable (the executable's extension replaced by ".ini"); empty
// when the file or the key is missing.
std::string ReadServicePort(const std::string& executablePath);

}  // namespace qen
