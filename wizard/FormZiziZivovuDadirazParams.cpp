#include "wizard/FormZiziZivovuDadirazParams.h"

#include "common/ui/UtilVcl.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/FormZiziZivovuDadirazInstall.h"
#include "wizard/Forms.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/RemoteServerCheck.h"
#include "wizard/PrinterSource.h"

namespace qen {

namespace {
constexpr int kGroupLeft = 16;
constexpr int kGroupWidth = 447;
constexpr int kGroupHeight = 88;
constexpr int kLabelLeft = 12;
constexpr int kLabelWidth = 100;
constexpr int kFieldLeft = 120;
constexpr int kRowTop = 22;
constexpr int kRowStep = 30;

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, int top) {
  auto* group = new QGroupBox(QString::fromUtf8(caption), parent);
  group->setObjectName(QString::fromLatin1(name));
  group->setGeometry(kGroupLeft, top, kGroupWidth, kGroupHeight);
  return group;
}

// Labels are fixed-size and vertically centred on their row.
QLabel* MakeLabel(QGroupBox* group, const char* name, const char* caption, int row) {
  auto* label = new QLabel(QString::fromUtf8(caption), group);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(kLabelLeft, kRowTop + row * kRowStep, kLabelWidth, 21);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QLineEdit* MakeEdit(QGroupBox* group, QLabel* label, const char* name, int row, int width) {
  auto* edit = new QLineEdit(group);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(kFieldLeft, kRowTop + row * kRowStep, width, 21);
  label->setBuddy(edit);
  return edit;
}

QPushButton* MakeTestButton(QGroupBox* group, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8("&Probar Conexión"), group);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(kGroupWidth - 12 - 110, kRowTop + kRowStep - 2, 110, 25);
  button->setAutoDefault(true);
  return button;
}
}  // namespace

TFormZiziZivovuDadirazParams::TFormZiziZivovuDadirazParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormZiziZivovuDadirazParams"));
  SetTitle(QString::fromUtf8("Prerrequisitos ZiziZivovu Dadiraz"));

  GroupBox2 = MakeGroup(PanelWorkArea, "GroupBox2", "Conexión Servidor Tienda (Opcional)", 56);
  Label6 = MakeLabel(GroupBox2, "Label6", "Nombre Servidor", 0);
  EditLocalServer = MakeEdit(GroupBox2, Label6, "EditLocalServer", 0, 200);
  Label7 = MakeLabel(GroupBox2, "Label7", "Puerto", 1);
  EditLocalPort = MakeEdit(GroupBox2, Label7, "EditLocalPort", 1, 60);
  Button1 = MakeTestButton(GroupBox2, "Button1");

  GroupBox1 = MakeGroup(PanelWorkArea, "GroupBox1", "Conexión Servidor Central", 56 + kGroupHeight + 12);
  Label1 = MakeLabel(GroupBox1, "Label1", "Nombre Servidor", 0);
  EditRemoteServer = MakeEdit(GroupBox1, Label1, "EditRemoteServer", 0, 200);
  Label2 = MakeLabel(GroupBox1, "Label2", "Puerto", 1);
  EditRemotePort = MakeEdit(GroupBox1, Label2, "EditRemotePort", 1, 60);
  Button2 = MakeTestButton(GroupBox1, "Button2");

  GroupBox3 = MakeGroup(PanelWorkArea, "GroupBox3", "Parámetros de la estación", 56 + 2 * (kGroupHeight + 12));
  Label3 = MakeLabel(GroupBox3, "Label3", "ID Tienda", 0);
  EditStoreID = MakeEdit(GroupBox3, Label3, "EditStoreID", 0, 60);
  Label5 = MakeLabel(GroupBox3, "Label5", "Impresora", 1);
  ComboBoxPrinters = new QComboBox(GroupBox3);
  ComboBoxPrinters->setObjectName(QStringLiteral("ComboBoxPrinters"));
  ComboBoxPrinters->setGeometry(kFieldLeft, kRowTop + kRowStep, 300, 21);
  Label5->setBuddy(ComboBoxPrinters);

  Bind(Button1, [this] { Button1Click(); });
  Bind(Button2, [this] { Button2Click(); });
  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormZiziZivovuDadirazParams::AfterShow() {
  TFormBase::AfterShow();
  ComboBoxPrinters->clear();
  for (const std::string& name : CurrentPrinterSource()->PrinterNames())
    ComboBoxPrinters->addItem(QString::fromStdString(name));
  ComboBoxPrinters->setCurrentIndex(-1);
  if (FormSelecctionModules->LocalStillToInstall()) {
    // The store server is not on this machine.
    EditLocalServer->setEnabled(true);
  } else {
    EditLocalServer->setText(QStringLiteral("localhost"));
    EditLocalServer->setEnabled(false);
    const std::string port = FormLocalParams->ServicePort();
    EditLocalPort->setText(QString::fromStdString(port));
    EditLocalPort->setEnabled(port.empty());
  }
}

void TFormZiziZivovuDadirazParams::SetSupplied(QLineEdit* AEdit, const std::string& AValue) {
  AEdit->setText(QString::fromStdString(AValue));
  AEdit->setEnabled(AValue.empty());
}

void TFormZiziZivovuDadirazParams::TestLocalConnection() {
  try {
    RaiseCheckFailure(CheckPort(EditLocalPort->text().toStdString(), PortBoxes::StoreServer));
    const TStoreServerSettings settings =
        FetchStoreServerSettings(EditLocalServer->text().toStdString(), EditLocalPort->text().toStdString());
    SetSupplied(EditStoreID, std::to_string(settings.StoreID));
    SetSupplied(EditRemoteServer, settings.RemoteHost);
    SetSupplied(EditRemotePort, std::to_string(settings.RemotePort));
    FSuppliedByStore = true;
    TUtilVcl::MsgInformationDlg("¡Conexión al servidor de la tienda éxitosa!", 0, "");
  } catch (...) {
    // What an earlier store server supplied belongs to that store: cleared
    // and open to typing again, so it cannot be installed by mistake.
    if (FSuppliedByStore) {
      for (QLineEdit* edit : {EditStoreID, EditRemoteServer, EditRemotePort}) {
        edit->clear();
        edit->setEnabled(true);
      }
      FSuppliedByStore = false;
    }
    throw;
  }
}

void TFormZiziZivovuDadirazParams::TestRemoteConnection() {
  RaiseCheckFailure(CheckPort(EditRemotePort->text().toStdString(), PortBoxes::BackOfficeRemote));
  TestRemoteServer(TRemoteServer::Central, EditRemoteServer->text().toStdString(),
                   EditRemotePort->text().toStdString());
  TUtilVcl::MsgInformationDlg("¡Conexión al motor de sincronización éxitosa!", 0, "");
}

TZiziZivovuDadirazValues TFormZiziZivovuDadirazParams::Values() const {
  TZiziZivovuDadirazValues v;
  v.LocalServer = EditLocalServer->text().toStdString();
  v.LocalPort = EditLocalPort->text().toStdString();
  v.RemoteServer = EditRemoteServer->text().toStdString();
  v.RemotePort = EditRemotePort->text().toStdString();
  v.StoreID = EditStoreID->text().toStdString();
  if (ComboBoxPrinters->currentIndex() >= 0) v.Printer = ComboBoxPrinters->currentText().toStdString();
  return v;
}

void TFormZiziZivovuDadirazParams::btnNextClick() {
  RaiseCheckFailure(CheckZiziZivovuDadirazParams(Values()));
  TestRemoteConnection();
  FormZiziZivovuDadirazInstall->SetParams(FormInstallationType->Target(), Values());
  FormMain->ShowForm(FormZiziZivovuDadirazInstall);
}

void TFormZiziZivovuDadirazParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
