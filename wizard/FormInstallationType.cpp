#include "wizard/FormInstallationType.h"

#include "common/Settings.h"
#include "common/ui/UtilVcl.h"
#include "platform/win/SystemFolders.h"
#include "wizard/FormLicenseAgreement.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormMain.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  int top = 20;
  for (const QString& item : items) {
    auto* button = new QRadioButton(item, this);
    button->setGeometry(12, top, 200, 20);
    connect(button, &QRadioButton::clicked, this, &TRadioGroup::Clicked);
    FButtons.push_back(button);
    top += 24;
  }
}

int TRadioGroup::ItemIndex() const {
  for (int i = 0; i < FButtons.size(); ++i)
    if (FButtons[i]->isChecked()) return i;
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < FButtons.size()) FButtons[index]->setChecked(true);
}

TFormInstallationType::TFormInstallationType(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormInstallationType"));
  SetTitle(QString::fromUtf8("Tipo de Instalación"));

  RadioGroupInstallationType = new TRadioGroup(
      QString::fromUtf8("Tipo de instalación"),
      {QString::fromUtf8("Producción"), QStringLiteral("Pruebas"), QStringLiteral("Otra")}, PanelWorkArea);
  RadioGroupInstallationType->setObjectName(QStringLiteral("RadioGroupInstallationType"));
  RadioGroupInstallationType->setGeometry(24, 56, 200, 100);
  RadioGroupInstallationType->SetItemIndex(0);
  connect(RadioGroupInstallationType, &TRadioGroup::Clicked, this,
          [this] { RadioGroupInstallationTypeClick(); });

  EditOther = new QLineEdit(PanelWorkArea);
  EditOther->setObjectName(QStringLiteral("EditOther"));
  EditOther->setGeometry(240, 126, 210, 21);
  EditOther->setVisible(false);

  Label2 = AddLabel(QStringLiteral("Label2"), QString::fromUtf8("Ruta predeterminada para la instalación"), 24, 172);
  edtDefaultPath = new QLineEdit(PanelWorkArea);
  edtDefaultPath->setObjectName(QStringLiteral("edtDefaultPath"));
  edtDefaultPath->setGeometry(24, 188, 426, 21);
  edtDefaultPath->setReadOnly(true);
  QPalette inactive = edtDefaultPath->palette();
  inactive.setColor(QPalette::Base, palette().color(QPalette::Inactive, QPalette::Window));
  inactive.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
  edtDefaultPath->setPalette(inactive);

  Label1 = AddLabel(QStringLiteral("Label1"),
                    QString::fromUtf8("Ruta predeterminada para la instalación del \"Punto de Venta\""), 24, 220);
  EditDefaultLocalPath = new QLineEdit(PanelWorkArea);
  EditDefaultLocalPath->setObjectName(QStringLiteral("EditDefaultLocalPath"));
  EditDefaultLocalPath->setGeometry(24, 236, 426, 21);

  CheckBoxForceDownloads = new QCheckBox(QStringLiteral("Force downloads"), PanelWorkArea);
  CheckBoxForceDownloads->setObjectName(QStringLiteral("CheckBoxForceDownloads"));
  CheckBoxForceDownloads->setGeometry(24, 272, 200, 17);
  CheckBoxForceDownloads->setChecked(true);

  Label8 = AddLabel(QStringLiteral("Label8"), QString::fromUtf8("Versión"), 24, 304);
  ComboBoxVersions = new QComboBox(PanelWorkArea);
  ComboBoxVersions->setObjectName(QStringLiteral("ComboBoxVersions"));
  ComboBoxVersions->setGeometry(24, 320, 200, 21);
  ComboBoxVersions->setEditable(true);
  ComboBoxVersions->addItems({QStringLiteral("Production"), QStringLiteral("BetaVersion"), QStringLiteral("Develop")});
  ComboBoxVersions->setCurrentIndex(0);

  EditURL = new QLineEdit(PanelWorkArea);
  EditURL->setObjectName(QStringLiteral("EditURL"));
  EditURL->setGeometry(24, 352, 426, 21);
  EditURL->setVisible(false);
  EditURL->setEnabled(false);
  EditURL->setText(QString::fromStdString(TSettings::Find("DistServerURL").value_or("")));

  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
  FormCreate();
}

std::string TFormInstallationType::GetIdentifier() const {
  return InstallationIdentifier(RadioGroupInstallationType->ItemIndex(), EditOther->text().toStdString());
}

TInstallationTarget TFormInstallationType::Target() const {
  return {GetIdentifier(), EditDefaultLocalPath->text().toStdString(),
          {{EditURL->text().toStdString(), ComboBoxVersions->currentText().toStdString()},
           CheckBoxForceDownloads->isChecked()}};
}

void TFormInstallationType::FormCreate() {
  edtDefaultPath->setText(QString::fromStdString(TUtilVcl::GetProgramFilesFolderPath() + "/QEN"));
  EditDefaultLocalPath->setText(
      QString::fromStdString(TUtilVcl::GetSpecialFolderPath(win::csidl::LocalAppData)));
}

void TFormInstallationType::RadioGroupInstallationTypeClick() {
  EditOther->setVisible(RadioGroupInstallationType->ItemIndex() == 2);
}

void TFormInstallationType::btnNextClick() {
  RaiseCheckFailure(CheckInstallationType({!EditOther->isHidden(), EditOther->text().toStdString(),
                                           EditDefaultLocalPath->text().toStdString(),
                                           ComboBoxVersions->currentText().toStdString()}));
  const TServicePortProposal ports = ProposedServicePorts(RadioGroupInstallationType->ItemIndex());
  FormRemoteParams->EditServicePort->setText(QString::fromStdString(ports.Remote));
  FormRemoteParams->EditServicePort->setEnabled(ports.Editable);
  FormLocalParams->EditServicePort->setText(QString::fromStdString(ports.Local));
  FormLocalParams->EditServicePort->setEnabled(ports.Editable);
  FormMain->ShowForm(FormSelecctionModules);
}

void TFormInstallationType::btnBackClick() { FormMain->ShowForm(FormLicenseAgreement); }

}  // namespace qen
