#include "wizard/FormLocalParams.h"

#include <QCheckBox>

#include <filesystem>

#include "common/ui/UtilVcl.h"
#include "core/Exception.h"
#include "platform/win/TcpPort.h"
#include "wizard/installation/DriveSource.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLocalInstall.h"
#include "wizard/FormMain.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/installation/InstallSteps.h"
#include "wizard/Forms.h"
#include "wizard/GroupFields.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/RemoteServerCheck.h"

namespace qen {

namespace {
constexpr int kGroupLeft = 20;
constexpr int kGroupWidth = 440;
constexpr int kGroupGap = 6;
constexpr int kRemoteTop = 46;
constexpr int kRowStep = 27;

}  // namespace

TFormLocalParams::TFormLocalParams(QWidget* parent)
    : TFormServerParams("FormLocalParams", "Prerrequisitos Servidor Tienda", parent) {
  // The central server and the store.
  GroupRemote = new QGroupBox(QString::fromUtf8("Conexión motor de sincronización central"), PanelWorkArea);
  GroupRemote->setObjectName(QStringLiteral("GroupRemote"));
  int top = 22;
  LabelRemoteServer = GroupLabel(GroupRemote, "LabelRemoteServer", "URL Servidor", top);
  EditRemoteServer = GroupEdit(GroupRemote, "EditRemoteServer", kGroupFieldLeft, top, 200);
  LabelRemoteServer->setBuddy(EditRemoteServer);
  top += kRowStep;
  LabelRemotePort = GroupLabel(GroupRemote, "LabelRemotePort", "Puerto", top);
  EditRemotePort = GroupEdit(GroupRemote, "EditRemotePort", kGroupFieldLeft, top, 60);
  LabelRemotePort->setBuddy(EditRemotePort);
  Button1 = new QPushButton(QString::fromUtf8("&Probar Conexión"), GroupRemote);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(kGroupWidth - 12 - 100, top - 2, 100, 25);
  Button1->setAutoDefault(true);
  top += kRowStep;
  LabelStores = GroupLabel(GroupRemote, "LabelStores", "Tienda", top);
  ComboBoxStores = new QComboBox(GroupRemote);
  ComboBoxStores->setObjectName(QStringLiteral("ComboBoxStores"));
  ComboBoxStores->setGeometry(kGroupFieldLeft, top, kGroupWidth - kGroupFieldLeft - 12, 21);
  ComboBoxStores->setEditable(false);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(11);
  ComboBoxStores->setFont(mono);
  LabelStores->setBuddy(ComboBoxStores);
  GroupRemote->setGeometry(kGroupLeft, kRemoteTop, kGroupWidth, top + 21 + 10);

  // The store database.
  GroupDB = new TDatabaseFieldGroup(QString::fromUtf8("Conexión a base de datos Local"),
                                    {StoreEngines(), TDatabaseInConnection::SQLiteFile}, PanelWorkArea);
  GroupDB->move(kGroupLeft, GroupRemote->geometry().bottom() + 1 + kGroupGap);
  ComboBoxDBDriver = GroupDB->ComboBoxDBDriver;
  EditDBServer = GroupDB->EditDBServer;
  EditDBPort = GroupDB->EditDBPort;
  EditDBUser = GroupDB->EditDBUser;
  EditDBPassword = GroupDB->EditDBPassword;
  EditDBDataBase = GroupDB->EditDBDataBase;
  ButtonDBTestConnection = GroupDB->ButtonDBTestConnection;
  // The drive shares the row of the test button.
  const int driveTop = ButtonDBTestConnection->y() + 2;
  LabelTargetDevice = GroupLabel(GroupDB, "LabelTargetDevice", "Unidad destino", driveTop);
  ComboBoxTargetDevice = new QComboBox(GroupDB);
  ComboBoxTargetDevice->setObjectName(QStringLiteral("ComboBoxTargetDevice"));
  ComboBoxTargetDevice->setGeometry(kGroupFieldLeft, driveTop, 60, 21);
  ComboBoxTargetDevice->setEditable(false);
  LabelTargetDevice->setBuddy(ComboBoxTargetDevice);

  // The store service; its port box comes from the shared base.
  GroupService = new QGroupBox(QStringLiteral("Servicio local"), PanelWorkArea);
  GroupService->setObjectName(QStringLiteral("GroupService"));
  GroupService->setGeometry(kGroupLeft, GroupDB->geometry().bottom() + 1 + kGroupGap, kGroupWidth, 53);
  LabelServiceName = GroupLabel(GroupService, "LabelServiceName", "Nombre", 22);
  EditServiceName = GroupEdit(GroupService, "EditServiceName", kGroupFieldLeft, 22, 160);
  EditServiceName->setEnabled(false);
  LabelServicePort->setParent(GroupService);
  LabelServicePort->setText(QStringLiteral("Puerto"));
  LabelServicePort->setGeometry(300, 22, 60, 21);
  LabelServicePort->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  EditServicePort->setParent(GroupService);
  EditServicePort->setGeometry(360, 22, 60, 21);
  LabelServicePort->setBuddy(EditServicePort);
  LabelServicePort->show();
  EditServicePort->show();

  // Stores of another central server must not stay choosable.
  connect(EditRemoteServer, &QLineEdit::textChanged, ComboBoxStores, &QComboBox::clear);
  connect(EditRemotePort, &QLineEdit::textChanged, ComboBoxStores, &QComboBox::clear);
  connect(ComboBoxDBDriver, &QComboBox::currentIndexChanged, this, [this] { ComboBoxDBDriverSelect(); });
  Bind(Button1, [this] { Button1Click(); });
  Bind(btnNext, [this] { btnNextClick(); });
  FormCreate();
}

void TFormLocalParams::FormCreate() {
  LoadDrives(ComboBoxTargetDevice);
  if (ComboBoxTargetDevice->count() > 0) ComboBoxTargetDevice->setCurrentIndex(0);
  ComboBoxDBDriverSelect();
}

void TFormLocalParams::AfterShow() {
  TFormServerParams::AfterShow();
  EditDBDataBase->setText(QString::fromStdString("QEN_Local_" + FormInstallationType->GetIdentifier()));
  EditServiceName->setText(QString::fromStdString(FormInstallationType->GetLocalServiceName()));
  EditRemotePort->setText(QString::fromStdString(FormRemoteParams->ServicePort()));
  if (FormSelecctionModules->RemoteStillToInstall()) {
    // The central engine is elsewhere: the technician names it.
    EditRemoteServer->setEnabled(true);
    EditRemotePort->setEnabled(true);
    EditRemoteServer->clear();
  } else {
    EditRemotePort->setEnabled(false);
    EditRemoteServer->setEnabled(false);
    EditRemoteServer->setText(QStringLiteral("localhost"));
  }
}

void TFormLocalParams::ComboBoxDBDriverSelect() {
  const bool sqlServer = GroupDB->Values().Driver == drMSSQL;
  LabelTargetDevice->setVisible(sqlServer);
  ComboBoxTargetDevice->setVisible(sqlServer);
}

void TFormLocalParams::Button1Click() { LoadStores(true); }

void TFormLocalParams::ButtonDBTestConnectionClick() { TestConnection(true); }

std::unique_ptr<TConnection> TFormLocalParams::CreateConnection() const { return GroupDB->CreateConnection(); }

TStoreID TFormLocalParams::GetStoreID() const {
  if (ComboBoxStores->currentIndex() < 0) return 0;
  return StoreIDFromLine(ComboBoxStores->currentText().toStdString());
}

TLocalParamsValues TFormLocalParams::Values() const {
  TLocalParamsValues v;
  v.ServicePort = ServicePort();
  v.CentralHost = EditRemoteServer->text().toStdString();
  v.CentralPort = EditRemotePort->text().toStdString();
  v.StoreID = GetStoreID();
  v.Database = GroupDB->Values();
  v.DeviceLetter = GetDeviceLetter();
  v.AccessToken = FormSelecctionModules->AccessToken();
  return v;
}

std::string TFormLocalParams::GetDeviceLetter() const {
  const std::string drive = ComboBoxTargetDevice->currentText().toStdString();
  return drive.empty() ? std::string() : drive.substr(0, 1);
}

void TFormLocalParams::LoadStores(bool AShowMessage) {
  RaiseCheckFailure(CheckPort(EditRemotePort->text().toStdString(), PortBoxes::CentralServer));
  if (!AShowMessage) {
    // Only whether the central server answers.
    TestRemoteServer(TRemoteServer::Central, EditRemoteServer->text().toStdString(),
                     EditRemotePort->text().toStdString());
    return;
  }
  const std::vector<std::string> lines =
      FetchFreeStoreLines(EditRemoteServer->text().toStdString(), EditRemotePort->text().toStdString());
  ComboBoxStores->clear();
  for (const std::string& line : lines) ComboBoxStores->addItem(QString::fromStdString(line));
  TUtilVcl::MsgInformationDlg(kCentralConnectionOk, 0, "");
}

void TFormLocalParams::TestConnection(bool AShowMessage) { GroupDB->TestConnection(AShowMessage); }

void TFormLocalParams::LoadDrives(QComboBox* AList) {
  AList->clear();
  for (const std::string& root : LogicalDriveRoots()) AList->addItem(QString::fromStdString(root));
}

void TFormLocalParams::btnNextClick() {
  RaiseCheckFailure(CheckLocalStore(GetStoreID()));
  RaiseCheckFailure(CheckPort(EditRemotePort->text().toStdString(), PortBoxes::CentralServer));
  RaiseCheckFailure(CheckLocalServicePortGiven(EditServicePort->text().toStdString()));
  const TDriverOption driver = GroupDB->Values().Driver;
  if (driver == drMySQL || driver == drMSSQL) {
    TLocalDatabaseServer server;
    {
      std::unique_ptr<TConnection> connection = CreateConnection();
      server = ReadLocalDatabaseServer(*connection);
    }
    if (LocalDatabaseExists(server, EditDBDataBase->text().toStdString()) &&
        TUtilVcl::MsgDlg(LocalDatabaseExistsQuestion(server, GroupDB->Values()), MB_ICONQUESTION + MB_YESNO, "") != IDYES)
      return;
    RaiseCheckFailure(CheckLocalDatabaseVersion(driver, server.Version));
  } else if (driver == drSQLite) {
    // The installation starts the SQLite store database from a new file: an
    // earlier store's data is only given up after the same question.
    const std::string folder = TFormLocalInstall::ServiceFolder(FormInstallationType->GetIdentifier());
    const std::string file = TStoreServerInstaller::SQLiteDatabaseOf(folder, EditDBDataBase->text().toStdString());
    std::error_code ec;
    if (std::filesystem::exists(file, ec) &&
        TUtilVcl::MsgDlg(kLocalDatabaseExistsQuestion, MB_ICONQUESTION + MB_YESNO, "") != IDYES)
      return;
  }
  RaiseCheckFailure(CheckLocalServicePortFree(
      EditServicePort->text().toStdString(), [](uint32_t port) { return TInstallSteps::PortAvailable(port); },
      [](uint32_t port) { return win::TcpPortReserved(port); }));
  FormLocalInstall->SetParams(FormInstallationType->Target(), Values());
  FormMain->ShowForm(FormLocalInstall);
}

}  // namespace qen
