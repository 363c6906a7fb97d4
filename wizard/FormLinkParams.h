// The ERP link's parameters page: the Intelisis SQL Server database and its
// test (which fills the list of the server's databases), the central engine
// the link services talk to and its test, and the name the link service will
// get. The later link pages take their connections from here. Its rule
// before going on is in LinkChecks.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

#include "wizard/DatabaseFieldGroup.h"
#include "wizard/FormBase.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

class TFormLinkParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormLinkParams(QWidget* parent = nullptr);

  void AfterShow() override;

  // New SQL Server connection parameters from the database fields, owned by
  // the caller; nothing is opened. A port that is not a number gives 0.
  std::unique_ptr<TConnection> CreateConnection() const;
  // Opens and closes the ERP connection, fills the database list, and
  // requires an English login; AShowMessage shows "¡Conexión éxitosa!".
  void TestConnection(bool AShowMessage);
  // Opens and closes the central connection; AShowMessage shows
  // "¡Conexión al motor de sincronización éxitosa!".
  void TestRemoteConnection(bool AShowMessage);
  // What the page hands the validation page (no company or version yet).
  TLinkParamsValues Values() const;

  void btnNextClick();
  void btnBackClick();
  void ButtonDBTestConnectionClick();
  void Button1Click();

  TDatabaseFieldGroup* GroupDB = nullptr;
  QLineEdit* EditDBServer = nullptr;
  QLineEdit* EditDBPort = nullptr;
  QLineEdit* EditDBUser = nullptr;
  QLineEdit* EditDBPassword = nullptr;
  QComboBox* ComboBoxDBDataBase = nullptr;
  QPushButton* ButtonDBTestConnection = nullptr;

  QGroupBox* GroupRemote = nullptr;
  QLabel* LabelRemoteServer = nullptr;
  QLineEdit* EditRemoteServer = nullptr;
  QLabel* LabelRemotePort = nullptr;
  QLineEdit* EditRemotePort = nullptr;
  QPushButton* Button1 = nullptr;

  QGroupBox* GroupService = nullptr;
  QLabel* LabelServiceName = nullptr;
  QLineEdit* EditServiceName = nullptr;
};

// The group of the ERP's SQL Server database that both link parameters
// pages show: one engine, the typed database, the list the test fills.
TDatabaseFieldGroup* NewLinkDatabaseGroup(const QString& ACaption, const char* ADatabaseCaption, QWidget* AParent);

}  // namespace qen
