// The central engine's parameters page: the central database server (its
// engine, address, login and the name of the database to create) and the
// remote service's name and TCP port. Its "&Siguiente" checks that the new
// database does not exist yet and that the port is free, then shows the
// choice of initial data files.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

#include "wizard/DatabaseFieldGroup.h"
#include "wizard/FormServerParams.h"
#include "wizard/LeftInstallationsUndo.h"
#include "wizard/installation/RemoteParamsChecks.h"

namespace qen {

class TFormRemoteParams : public TFormServerParams {
  Q_OBJECT
public:
  explicit TFormRemoteParams(QWidget* parent = nullptr);

  void AfterShow() override;
  void btnNextClick();

  // New connection parameters from the fields, owned by the caller: the
  // chosen engine's driver, server, port (0 when not a number), user and
  // password; no database.
  std::unique_ptr<TConnection> CreateConnection() const;
  // What the page hands the installation page.
  TRemoteParamsValues Values() const;
  // Opens and closes the connection; SQL Server logins must be English.
  // AShowMessage shows "¡Conexión éxitosa!" when it works.
  void TestConnection(bool AShowMessage);

  // Ctrl+Alt with the left button on the label "Base de Datos": the
  // database box becomes editable, which means an existing database of
  // that name is used. Nothing disables it again.
  void EditDBDataBaseMouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AModifiers);

  TDatabaseFieldGroup* GroupDB = nullptr;
  QComboBox* ComboBoxDBDriver = nullptr;
  QLineEdit* EditDBServer = nullptr;
  QLineEdit* EditDBPort = nullptr;
  QLineEdit* EditDBUser = nullptr;
  QLineEdit* EditDBPassword = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* EditDBDataBase = nullptr;
  QPushButton* ButtonDBTestConnection = nullptr;

  QGroupBox* GroupService = nullptr;
  QLabel* LabelServiceName = nullptr;
  QLineEdit* EditServiceName = nullptr;
  // Shows the undo of what earlier wizards left, which "&Siguiente" runs
  // before it looks for the database.
  TLeftInstallationsUndo* LeftInstallations = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qen
