#include "wizard/FormRemoteParams.h"

#include <QMouseEvent>

#include "platform/win/TcpPort.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormMain.h"
#include "wizard/FormRemoteDataFiles.h"
#include "wizard/FormRemoteInstall.h"
#include "wizard/Forms.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Guard.h"
#include "wizard/installation/RemoteParamsChecks.h"
#include "wizard/installation/InstallSteps.h"

namespace qen {

namespace {
constexpr int kGroupLeft = 20;
constexpr int kDatabaseTop = 56;
constexpr int kGroupGap = 12;
constexpr int kServiceHeight = 86;
}  // namespace

TFormRemoteParams::TFormRemoteParams(QWidget* parent)
    : TFormServerParams("FormRemoteParams", "Prerrequisitos Motor de Sincronización", parent) {
  btnNext->setText(QStringLiteral("&Siguiente"));

  GroupDB = new TDatabaseFieldGroup(QString::fromUtf8("Conexión base de datos motor de sincronización central"),
                                    {ServerEngines(), TDatabaseInConnection::None}, PanelWorkArea);
  GroupDB->move(kGroupLeft, kDatabaseTop);
  ComboBoxDBDriver = GroupDB->ComboBoxDBDriver;
  EditDBServer = GroupDB->EditDBServer;
  EditDBPort = GroupDB->EditDBPort;
  EditDBUser = GroupDB->EditDBUser;
  EditDBPassword = GroupDB->EditDBPassword;
  Label5 = GroupDB->Label5;
  EditDBDataBase = GroupDB->EditDBDataBase;
  ButtonDBTestConnection = GroupDB->ButtonDBTestConnection;
  Label5->installEventFilter(this);
  LeftInstallations = new TLeftInstallationsUndo(*this);

  // The service's port box comes from the shared base; it moves into this
  // page's service group.
  GroupService = new QGroupBox(QStringLiteral("Servicio sincronizador central"), PanelWorkArea);
  GroupService->setObjectName(QStringLiteral("GroupService"));
  GroupService->setGeometry(kGroupLeft, kDatabaseTop + GroupDB->height() + kGroupGap, GroupDB->width(),
                            kServiceHeight);
  LabelServiceName = new QLabel(QStringLiteral("Nombre"), GroupService);
  LabelServiceName->setObjectName(QStringLiteral("LabelServiceName"));
  LabelServiceName->setGeometry(12, 22, 102, 21);
  EditServiceName = new QLineEdit(GroupService);
  EditServiceName->setObjectName(QStringLiteral("EditServiceName"));
  EditServiceName->setGeometry(120, 22, 200, 21);
  EditServiceName->setEnabled(false);
  LabelServicePort->setParent(GroupService);
  LabelServicePort->setText(QStringLiteral("Puerto"));
  LabelServicePort->setGeometry(12, 49, 102, 21);
  LabelServicePort->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  EditServicePort->setParent(GroupService);
  EditServicePort->setGeometry(120, 49, 60, 21);
  LabelServicePort->setBuddy(EditServicePort);
  LabelServicePort->show();
  EditServicePort->show();

  Bind(btnNext, [this] { btnNextClick(); });
}

void TFormRemoteParams::AfterShow() {
  TFormServerParams::AfterShow();
  EditDBDataBase->setText(QString::fromStdString("QEN_" + FormInstallationType->GetIdentifier()));
  EditServiceName->setText(QString::fromStdString(FormInstallationType->GetRemoteServiceName()));
}

std::unique_ptr<TConnection> TFormRemoteParams::CreateConnection() const { return GroupDB->CreateConnection(); }

TRemoteParamsValues TFormRemoteParams::Values() const {
  return {ServicePort(), GroupDB->Values(), !EditDBDataBase->isEnabled(), FormSelecctionModules->AccessToken()};
}

void TFormRemoteParams::TestConnection(bool AShowMessage) { GroupDB->TestConnection(AShowMessage); }

void TFormRemoteParams::btnNextClick() {
  // A database an earlier run created and could not drop yet (its server
  // was gone) is dropped before it counts as "already there".
  LeftInstallations->UndoAndTell();
  // The technician chose to leave meanwhile.
  FormMain->CheckTerminating();
  {
    std::unique_ptr<TConnection> connection = CreateConnection();
    RaiseCheckFailure(CheckRemoteDatabase(ReadServerDatabaseNames(*connection), EditDBDataBase->text().toStdString(),
                                          EditDBDataBase->isEnabled()));
  }
  RaiseCheckFailure(CheckRemoteServicePort(
      EditServicePort->text().toStdString(), [](uint32_t port) { return TInstallSteps::PortAvailable(port); },
      [](uint32_t port) { return win::TcpPortReserved(port); }));
  const TInstallationTarget target = FormInstallationType->Target();
  FormRemoteInstall->SetParams(target, Values());
  FormRemoteDataFiles->SetDistSource(target.Downloads.Source);
  FormMain->ShowForm(FormRemoteDataFiles);
}

void TFormRemoteParams::EditDBDataBaseMouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AModifiers) {
  if (AButton == Qt::LeftButton && AModifiers.testFlag(Qt::ControlModifier) && AModifiers.testFlag(Qt::AltModifier))
    EditDBDataBase->setEnabled(true);
}

bool TFormRemoteParams::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label5 &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    EditDBDataBaseMouseUp(mouse->button(), mouse->modifiers());
  }
  return TFormServerParams::eventFilter(watched, event);
}

}  // namespace qen
