#include "wizard/FormPOSParams.h"

#include <QCheckBox>

#include "common/ui/UtilVcl.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormMain.h"
#include "wizard/FormPOSInstall.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/POSChecks.h"
#include "wizard/PrinterSource.h"

namespace qen {

namespace {

QLabel* GroupLabel(QGroupBox* box, const char* name, const char* caption, int top) {
  auto* label = new QLabel(QString::fromUtf8(caption), box);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(16, top, 100, 21);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption, int top, int height) {
  auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(24, top, 431, height);
  return box;
}

}  // namespace

TFormPOSParams::TFormPOSParams(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormPOSParams"));
  SetTitle(QString::fromUtf8("Prerrequisitos Punto de Venta"));

  GroupBox2 = Group(PanelWorkArea, "GroupBox2", "Conexión Servidor Tienda", 64, 129);
  Label6 = GroupLabel(GroupBox2, "Label6", "Nombre Servidor", 28);
  EditLocalServer = new QLineEdit(GroupBox2);
  EditLocalServer->setObjectName(QStringLiteral("EditLocalServer"));
  EditLocalServer->setGeometry(124, 28, 289, 21);
  Label7 = GroupLabel(GroupBox2, "Label7", "Puerto", 58);
  EditLocalPort = new QLineEdit(GroupBox2);
  EditLocalPort->setObjectName(QStringLiteral("EditLocalPort"));
  EditLocalPort->setGeometry(124, 58, 80, 21);
  Button1 = new QPushButton(QString::fromUtf8("&Probar Conexión"), GroupBox2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(288, 90, 125, 25);

  GroupBox1 = Group(PanelWorkArea, "GroupBox1", "Parámetros de la estación", 209, 129);
  Label2 = GroupLabel(GroupBox1, "Label2", "ID Tienda", 28);
  EditStoreID = new QLineEdit(GroupBox1);
  EditStoreID->setObjectName(QStringLiteral("EditStoreID"));
  EditStoreID->setGeometry(124, 28, 80, 21);
  EditStoreID->setEnabled(false);
  Label3 = GroupLabel(GroupBox1, "Label3", "Estación", 58);
  ComboBoxWorkstation = new QComboBox(GroupBox1);
  ComboBoxWorkstation->setObjectName(QStringLiteral("ComboBoxWorkstation"));
  ComboBoxWorkstation->setGeometry(124, 58, 289, 21);
  ComboBoxWorkstation->setEditable(false);
  Label1 = GroupLabel(GroupBox1, "Label1", "Impresora", 88);
  ComboBoxPrinters = new QComboBox(GroupBox1);
  ComboBoxPrinters->setObjectName(QStringLiteral("ComboBoxPrinters"));
  ComboBoxPrinters->setGeometry(124, 88, 289, 21);
  ComboBoxPrinters->setEditable(false);

  Bind(Button1, [this] { Button1Click(); });
  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormPOSParams::AfterShow() {
  TFormBase::AfterShow();
  EditLocalPort->setText(QString::fromStdString(FormLocalParams->ServicePort()));
  ComboBoxPrinters->clear();
  for (const std::string& name : CurrentPrinterSource()->PrinterNames())
    ComboBoxPrinters->addItem(QString::fromStdString(name));
  ComboBoxPrinters->setCurrentIndex(-1);
  if (FormSelecctionModules->LocalStillToInstall()) {
    // The store server is elsewhere: the user names it.
    EditLocalServer->setEnabled(true);
    EditLocalServer->clear();
  } else {
    EditLocalPort->setEnabled(EditLocalPort->text().isEmpty());
    EditLocalServer->setText(QStringLiteral("localhost"));
    EditLocalServer->setEnabled(false);
  }
}

void TFormPOSParams::Button1Click() { TestLocalConnection(); }

void TFormPOSParams::TestLocalConnection() {
  TPOSStoreInfo info;
  try {
    RaiseCheckFailure(CheckPort(EditLocalPort->text().toStdString(), PortBoxes::StoreServer));
    info = FetchPOSStoreInfo(EditLocalServer->text().toStdString(), EditLocalPort->text().toStdString());
  } catch (...) {
    EditStoreID->clear();
    ComboBoxWorkstation->clear();
    throw;
  }
  EditStoreID->setText(QString::number(info.StoreID));
  ComboBoxWorkstation->clear();
  for (const std::string& w : info.Workstations) ComboBoxWorkstation->addItem(QString::fromStdString(w));
  ComboBoxWorkstation->setCurrentIndex(-1);  // the user picks the workstation
  RaiseCheckFailure(CheckPOSStoreInfo(info));
  TUtilVcl::MsgInformationDlg("¡Conexión al servidor de la tienda éxitosa!", 0, "");
}

void TFormPOSParams::btnNextClick() {
  RaiseCheckFailure(CheckPOSParams({EditStoreID->text().toStdString(), ComboBoxWorkstation->currentText().toStdString(),
                                    EditLocalPort->text().toStdString(), ComboBoxWorkstation->count() == 0}));
  FormPOSInstall->SetParams(FormInstallationType->Target(), Values());
  FormMain->ShowForm(FormPOSInstall);
}

TPOSStationValues TFormPOSParams::Values() const {
  TPOSStationValues v;
  v.HostName = EditLocalServer->text().toStdString();
  v.Port = EditLocalPort->text().toStdString();
  v.StoreID = StoreIDFromText(EditStoreID->text().toStdString()).value_or(0);
  v.Workstation = ComboBoxWorkstation->currentText().toStdString();
  v.TicketPrinter = ComboBoxPrinters->currentText().toStdString();
  return v;
}

void TFormPOSParams::btnBackClick() { FormMain->ShowForm(FormSelecctionModules); }

}  // namespace qen
