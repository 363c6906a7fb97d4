#include "wizard/FormSelecctionModules.h"

#include <QLineEdit>

#include <filesystem>

#include "core/Exception.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormMain.h"
#include "wizard/FormPOSInstall.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormZiziZivovuDadirazInstall.h"
#include "wizard/Forms.h"
#include "common/Globals.h"
#include "common/ServiceHelpers.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/ModuleSelectionChecks.h"

namespace qen {

namespace {
// The stored captions; the page writes the running number in front of the
// last four.
const char* const kLocalCaption = ". Servidor &Tienda";
const char* const kPOSCaption = ". &Punto de Venta";
const char* const kZiziCaption = ". &ZiziZivovu Dadiraz";
const char* const kLinkCaption = ". &Enlace ERP";
}  // namespace

TFormSelecctionModules::TFormSelecctionModules(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormSelecctionModules"));
  SetTitle(QString::fromUtf8("Selección de Modulos"));
  auto makeBox = [this](const char* name, const char* caption, int top) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), PanelWorkArea);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(72, top, 305, 17);
    box->setChecked(false);
    return box;
  };
  CheckBoxRemote = makeBox("CheckBoxRemote", "1. &Motor de Sincronización", 80);
  CheckBoxLocal = makeBox("CheckBoxLocal", kLocalCaption, 112);
  CheckBoxPOS = makeBox("CheckBoxPOS", kPOSCaption, 144);
  CheckBoxZiziZivovuDadiraz = makeBox("CheckBoxZiziZivovuDadiraz", kZiziCaption, 176);
  CheckBoxLink = makeBox("CheckBoxLink", kLinkCaption, 208);
  LeftInstallations = new TLeftInstallationsUndo(*this);
  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormSelecctionModules::AfterShow() {
  TFormBase::AfterShow();
  for (QCheckBox* box : {CheckBoxRemote, CheckBoxLocal, CheckBoxPOS, CheckBoxLink, CheckBoxZiziZivovuDadiraz})
    box->setEnabled(true);

  struct Numbered {
    QCheckBox* box;
    const char* caption;
  };
  const Numbered order[] = {{CheckBoxLocal, kLocalCaption},
                            {CheckBoxPOS, kPOSCaption},
                            {CheckBoxZiziZivovuDadiraz, kZiziCaption},
                            {CheckBoxLink, kLinkCaption}};
  int number = 2;
  int top = 112;
  for (const Numbered& n : order) {
    n.box->setText(QString::number(number) + QString::fromUtf8(n.caption));
    n.box->move(n.box->x(), top);
    ++number;
    top += 32;
  }

  // An installation an earlier wizard left half done is undone first, so
  // that what it left is not counted.
  LeftInstallations->UndoAndTell();

  // A module counts only once its installation ended (its uninstall
  // entries are written last).
  const TFormInstallationType& type = *FormInstallationType;
  DetectService(type.GetRemoteServiceName(), {type.GetRemoteServiceName(), type.GetPacketServiceName()}, CheckBoxRemote,
                FormRemoteParams->EditServicePort);
  DetectService(type.GetLocalServiceName(), {type.GetLocalServiceName()}, CheckBoxLocal,
                FormLocalParams->EditServicePort);
  const TInstallationTarget target = type.Target();
  if (TFormPOSInstall::ExistPOSFile(target) && InstallationEnded({type.GetPOSInstallationName()})) {
    CheckBoxPOS->setChecked(true);
    CheckBoxPOS->setEnabled(false);
  }
  if (TFormZiziZivovuDadirazInstall::ExistBackOfficeFile(target) &&
      InstallationEnded({type.GetDaroDoveziVidoInstallationName()})) {
    CheckBoxZiziZivovuDadiraz->setChecked(true);
    CheckBoxZiziZivovuDadiraz->setEnabled(false);
  }
}

void TFormSelecctionModules::DetectService(const std::string& serviceName, const std::vector<std::string>& uninstallNames,
                                           QCheckBox* box, QLineEdit* portBox) {
  if (!InstallationEnded(uninstallNames)) return;
  // A service manager that cannot be reached counts as "not installed".
  bool exists = false;
  std::string binary;
  try {
    exists = ServiceExists("127.0.0.1", serviceName);
    if (exists) binary = GetServiceBinaryPath("127.0.0.1", serviceName);
  } catch (const std::exception&) {
    exists = false;
  }
  if (!exists) return;
  box->setChecked(true);
  box->setEnabled(false);
  portBox->setText(QString::fromStdString(ReadServicePort(binary)));
}

std::string ReadServicePort(const std::string& executablePath) {
  if (executablePath.empty()) return {};
  std::filesystem::path ini(executablePath);
  ini.replace_extension(".ini");
  try {
    return TIniFile(ini.string()).ReadString("Config Service", "Port", "");
  } catch (const std::exception&) {
    return {};
  }
}

void TFormSelecctionModules::btnNextClick() {
  std::vector<TModuleBoxState> boxes;
  for (QCheckBox* box : {CheckBoxRemote, CheckBoxLocal, CheckBoxPOS, CheckBoxZiziZivovuDadiraz, CheckBoxLink})
    boxes.push_back({box->isChecked(), box->isEnabled()});
  RaiseCheckFailure(CheckModuleSelection(boxes));
  bool serviceModule = false;
  for (QCheckBox* box : {CheckBoxRemote, CheckBoxLocal, CheckBoxLink})
    serviceModule = serviceModule || (box->isChecked() && box->isEnabled());
  const std::optional<std::string> token = SettingsAccessToken();
  RaiseCheckFailure(CheckModulesAccessToken(serviceModule, token));
  FAccessToken = token.value_or("");
  FormMain->NextModuleToInstall();
}

void TFormSelecctionModules::btnBackClick() { FormMain->ShowForm(FormInstallationType); }

}  // namespace qen
