#include "wizard/FormLinkQENParams.h"

#include "core/SysUtils.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLinkParams.h"
#include "wizard/FormLinkQENInstall.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"
#include "wizard/Guard.h"

namespace qen {

namespace {
constexpr int kGroupLeft = 20;
constexpr int kFirstTop = 50;
constexpr int kGroupGap = 8;
const char* const kTitle = "Prerrequisitos Enlace QEN";
}  // namespace

TFormLinkQENParams::TFormLinkQENParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormLinkQENParams"));
  SetTitle(QString::fromUtf8(kTitle));

  GroupERP = new QGroupBox(QString::fromUtf8("Seleccionar ERP para conexión"), PanelWorkArea);
  GroupERP->setObjectName(QStringLiteral("GroupERP"));
  LabelERPName = new QLabel(QStringLiteral("ERP"), GroupERP);
  LabelERPName->setObjectName(QStringLiteral("LabelERPName"));
  LabelERPName->setGeometry(12, 22, 102, 21);
  ComboBoxERPName = new QComboBox(GroupERP);
  ComboBoxERPName->setObjectName(QStringLiteral("ComboBoxERPName"));
  ComboBoxERPName->setEditable(true);
  ComboBoxERPName->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxERPName->setGeometry(120, 22, 200, 21);
  LabelERPName->setBuddy(ComboBoxERPName);

  GroupDB = NewLinkDatabaseGroup(QString::fromUtf8("Conexión base de datos"), "Base de Datos", PanelWorkArea);
  const int width = GroupDB->width();
  GroupERP->setGeometry(kGroupLeft, kFirstTop, width, 56);
  GroupDB->move(kGroupLeft, kFirstTop + 56 + kGroupGap);
  GroupDB->hide();
  GroupDB->setEnabled(false);
  EditDBServer = GroupDB->EditDBServer;
  EditDBPort = GroupDB->EditDBPort;
  EditDBUser = GroupDB->EditDBUser;
  EditDBPassword = GroupDB->EditDBPassword;
  ComboBoxDBDataBase = GroupDB->ComboBoxDBDataBase;
  ButtonDBTestConnection = GroupDB->ButtonDBTestConnection;

  // Kept for the service's name; never shown.
  GroupService = new QGroupBox(QString::fromUtf8("Cadena de enlace QEN"), PanelWorkArea);
  GroupService->setObjectName(QStringLiteral("GroupService"));
  GroupService->setGeometry(kGroupLeft, GroupDB->geometry().bottom() + 1 + kGroupGap, width, 56);
  LabelServiceName = new QLabel(QStringLiteral("Nombre"), GroupService);
  LabelServiceName->setObjectName(QStringLiteral("LabelServiceName"));
  LabelServiceName->setGeometry(12, 22, 102, 21);
  EditServiceName = new QLineEdit(GroupService);
  EditServiceName->setObjectName(QStringLiteral("EditServiceName"));
  EditServiceName->setGeometry(120, 22, 200, 21);
  EditServiceName->setEnabled(false);
  GroupService->hide();
  GroupService->setEnabled(false);

  connect(ComboBoxERPName, &QComboBox::currentTextChanged, this,
          [this] { GuardedCall([this] { ComboBoxERPNameChange(); }); });
  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormLinkQENParams::AfterShow() {
  TFormBase::AfterShow();
  if (ComboBoxERPName->count() > 0) return;
  // Filling the list chooses nothing: the text stays as it was.
  const QString typed = ComboBoxERPName->currentText();
  {
    const QSignalBlocker quiet(ComboBoxERPName);
    for (const char* erp : {"AdminPAQ", "SAP B1", "Aspel SAE"}) ComboBoxERPName->addItem(QString::fromUtf8(erp));
    ComboBoxERPName->setCurrentIndex(-1);
    ComboBoxERPName->setEditText(typed);
  }
}

void TFormLinkQENParams::ComboBoxERPNameChange() {
  const std::string erp = ComboBoxERPName->currentText().toStdString();
  if (Trim(erp).empty()) {
    GroupDB->hide();
    SetTitle(QString::fromUtf8(kTitle));
    return;
  }
  GroupDB->show();
  GroupDB->setEnabled(true);
  SetTitle(QString::fromStdString(std::string(kTitle) + " - " + erp));
  GroupDB->setTitle(QString::fromStdString("Conexión base de datos " + erp));
}

std::unique_ptr<TConnection> TFormLinkQENParams::CreateConnection() const { return GroupDB->CreateConnection(); }

void TFormLinkQENParams::TestConnection(bool AShowMessage) { GroupDB->TestConnection(AShowMessage); }

void TFormLinkQENParams::ButtonDBTestConnectionClick() { TestConnection(true); }

TLinkQENParamsValues TFormLinkQENParams::Values() const {
  const TDatabaseFieldValues db = GroupDB->Values();
  return {ComboBoxERPName->currentText().toStdString(), db.Server, db.User, db.Password, db.Database};
}

void TFormLinkQENParams::btnNextClick() {
  RaiseCheckFailure(CheckLinkQENParams(Values()));
  TestConnection(false);
  FormLinkQENInstall->SetParams(FormInstallationType->Target(), Values());
  FormMain->ShowForm(FormLinkQENInstall);
}

void TFormLinkQENParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
