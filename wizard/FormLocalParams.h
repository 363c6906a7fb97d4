// The store server's parameters page: the central server it belongs to and
// the store it serves (chosen from the stores the central server lists as
// free), the store database's engine and server with the drive for SQL
// Server's files, and the store service's name and port. Its rules are in
// LocalParamsChecks; it also makes the two connections the installation and
// the initial load use.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>
#include <string>

#include "wizard/DatabaseFieldGroup.h"
#include "wizard/FormServerParams.h"
#include "wizard/installation/LocalParamsChecks.h"

namespace qen {

class TFormLocalParams : public TFormServerParams {
  Q_OBJECT
public:
  explicit TFormLocalParams(QWidget* parent = nullptr);

  void FormCreate();
  void AfterShow() override;
  void ComboBoxDBDriverSelect();
  void Button1Click();
  void ButtonDBTestConnectionClick();
  void btnNextClick();

  // New store database parameters, owned by the caller: the chosen engine's
  // driver, server, port (0 when not a number), user and password; for
  // SQLite the page's own check file <temporary folder><database>.db3.
  std::unique_ptr<TConnection> CreateConnection() const;
  // The chosen store's ID (StoreIDFromLine); 0 without a choice.
  TStoreID GetStoreID() const;
  // The first character of the chosen drive; empty without one.
  std::string GetDeviceLetter() const;
  // What the page hands the installation page.
  TLocalParamsValues Values() const;

  // Fills the store list from the central server; a failure leaves the list
  // as it was.
  void LoadStores(bool AShowMessage);
  // Opens and closes the store database connection; SQL Server logins must
  // be English.
  void TestConnection(bool AShowMessage);
  static void LoadDrives(QComboBox* AList);

  QGroupBox* GroupRemote = nullptr;
  QLabel* LabelRemoteServer = nullptr;
  QLineEdit* EditRemoteServer = nullptr;
  QLabel* LabelRemotePort = nullptr;
  QLineEdit* EditRemotePort = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* LabelStores = nullptr;
  QComboBox* ComboBoxStores = nullptr;

  TDatabaseFieldGroup* GroupDB = nullptr;
  QComboBox* ComboBoxDBDriver = nullptr;
  QLineEdit* EditDBServer = nullptr;
  QLineEdit* EditDBPort = nullptr;
  QLineEdit* EditDBUser = nullptr;
  QLineEdit* EditDBPassword = nullptr;
  QLineEdit* EditDBDataBase = nullptr;
  QPushButton* ButtonDBTestConnection = nullptr;
  QLabel* LabelTargetDevice = nullptr;
  QComboBox* ComboBoxTargetDevice = nullptr;

  QGroupBox* GroupService = nullptr;
  QLabel* LabelServiceName = nullptr;
  QLineEdit* EditServiceName = nullptr;
};

}  // namespace qen
