#include "wizard/FormLinkParams.h"

#include <QCheckBox>

#include "common/ui/UtilVcl.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLinkValidation.h"
#include "wizard/FormMain.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"
#include "wizard/GroupFields.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/LinkChecks.h"
#include "wizard/installation/RemoteServerCheck.h"

namespace qen {

namespace {

constexpr int kGroupLeft = 20;
constexpr int kFirstTop = 50;
constexpr int kGroupGap = 8;

}  // namespace

TDatabaseFieldGroup* NewLinkDatabaseGroup(const QString& ACaption, const char* ADatabaseCaption, QWidget* AParent) {
  TDatabaseFieldGroupOptions options;
  options.Engines = {{"SQL Server", drMSSQL}};
  options.Database = TDatabaseInConnection::Typed;
  options.DatabaseList = true;
  options.DatabaseCaption = ADatabaseCaption;
  return new TDatabaseFieldGroup(ACaption, options, AParent);
}

TFormLinkParams::TFormLinkParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormLinkParams"));
  SetTitle(QString::fromUtf8("Prerrequisitos Enlace QEN - Intelisis"));

  GroupDB = NewLinkDatabaseGroup(QString::fromUtf8("Conexión base de datos Intelisis"), "Base de Datos Intelisis",
                                 PanelWorkArea);
  GroupDB->move(kGroupLeft, kFirstTop);
  EditDBServer = GroupDB->EditDBServer;
  EditDBPort = GroupDB->EditDBPort;
  EditDBUser = GroupDB->EditDBUser;
  EditDBPassword = GroupDB->EditDBPassword;
  ComboBoxDBDataBase = GroupDB->ComboBoxDBDataBase;
  ButtonDBTestConnection = GroupDB->ButtonDBTestConnection;
  // "Base de Datos Intelisis" is longer than the group's other labels: its
  // row gives the label the room and the list the rest.
  {
    QLabel* label = GroupDB->Label5;
    const QRect list = ComboBoxDBDataBase->geometry();
    constexpr int kLongLabelWidth = 140;
    label->setGeometry(label->x(), label->y(), kLongLabelWidth, label->height());
    const int left = label->x() + kLongLabelWidth + 6;
    ComboBoxDBDataBase->setGeometry(left, list.top(), list.right() + 1 - left, list.height());
  }

  const int width = GroupDB->width();
  GroupRemote = new QGroupBox(QString::fromUtf8("Conexión motor de sincronización central"), PanelWorkArea);
  GroupRemote->setObjectName(QStringLiteral("GroupRemote"));
  GroupRemote->setGeometry(kGroupLeft, kFirstTop + GroupDB->height() + kGroupGap, width, 84);
  LabelRemoteServer = GroupLabel(GroupRemote, "LabelRemoteServer", "URL Servidor", 22);
  EditRemoteServer = GroupEdit(GroupRemote, "EditRemoteServer", kGroupFieldLeft, 22, 200);
  LabelRemoteServer->setBuddy(EditRemoteServer);
  LabelRemotePort = GroupLabel(GroupRemote, "LabelRemotePort", "Puerto", 49);
  EditRemotePort = GroupEdit(GroupRemote, "EditRemotePort", kGroupFieldLeft, 49, 60);
  LabelRemotePort->setBuddy(EditRemotePort);
  Button1 = new QPushButton(QString::fromUtf8("&Probar Conexión"), GroupRemote);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(width - 12 - 100, 47, 100, 25);

  GroupService = new QGroupBox(QString::fromUtf8("Servicio de enlace QEN – Intelisis"), PanelWorkArea);
  GroupService->setObjectName(QStringLiteral("GroupService"));
  GroupService->setGeometry(kGroupLeft, GroupRemote->geometry().bottom() + 1 + kGroupGap, width, 56);
  LabelServiceName = GroupLabel(GroupService, "LabelServiceName", "Nombre", 22);
  EditServiceName = GroupEdit(GroupService, "EditServiceName", kGroupFieldLeft, 22, 200);
  EditServiceName->setEnabled(false);

  Bind(Button1, [this] { Button1Click(); });
  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormLinkParams::AfterShow() {
  TFormBase::AfterShow();
  EditServiceName->setText(QString::fromStdString(FormInstallationType->GetLinkServiceName()));
  EditRemotePort->setText(QString::fromStdString(FormRemoteParams->ServicePort()));
  if (FormSelecctionModules->RemoteStillToInstall()) {
    // The central engine is on another machine: the user names it.
    EditRemoteServer->setEnabled(true);
    EditRemotePort->setEnabled(true);
    EditRemoteServer->clear();
  } else {
    EditRemotePort->setEnabled(EditRemotePort->text().isEmpty());
    EditRemoteServer->setEnabled(false);
    EditRemoteServer->setText(QStringLiteral("localhost"));
  }
}

std::unique_ptr<TConnection> TFormLinkParams::CreateConnection() const { return GroupDB->CreateConnection(); }

void TFormLinkParams::TestConnection(bool AShowMessage) { GroupDB->TestConnection(AShowMessage); }

void TFormLinkParams::TestRemoteConnection(bool AShowMessage) {
  RaiseCheckFailure(CheckPort(EditRemotePort->text().toStdString(), PortBoxes::CentralServer));
  TestRemoteServer(TRemoteServer::Central, EditRemoteServer->text().toStdString(),
                   EditRemotePort->text().toStdString());
  if (AShowMessage) TUtilVcl::MsgInformationDlg("¡Conexión al motor de sincronización éxitosa!", 0, "");
}

void TFormLinkParams::btnNextClick() {
  RaiseCheckFailure(CheckLinkParams(ComboBoxDBDataBase->currentText().toStdString()));
  TestConnection(false);
  TestRemoteConnection(false);
  FormLinkValidation->SetParams(FormInstallationType->Target(), Values());
  FormMain->ShowForm(FormLinkValidation);
}

TLinkParamsValues TFormLinkParams::Values() const {
  TLinkParamsValues v;
  v.Database = GroupDB->Values();
  v.RemoteHost = EditRemoteServer->text().toStdString();
  v.RemotePort = EditRemotePort->text().toStdString();
  v.AccessToken = FormSelecctionModules->AccessToken();
  return v;
}

void TFormLinkParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

void TFormLinkParams::ButtonDBTestConnectionClick() { TestConnection(true); }

void TFormLinkParams::Button1Click() { TestRemoteConnection(true); }

}  // namespace qen
