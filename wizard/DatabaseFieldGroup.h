// The database connection fields that the parameters pages of the central
// engine, the store server and the ERP link share: engine, server, port,
// user, password, database and the connection test button. Each page puts
// one group in its work area with its own caption, engines and database
// rule; the group makes the page's connection and runs its test.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "wizard/installation/DatabaseConnectionCheck.h"

namespace qen {

// One item of the engine list: the caption shown and the engine it gives.
struct TDatabaseEngine {
  const char* Caption;
  TDriverOption Driver;
};

struct TDatabaseFieldGroupOptions {
  // The engines offered, first chosen; with one, the choice is not shown.
  std::vector<TDatabaseEngine> Engines;
  // Which database the connection names.
  TDatabaseInConnection Database = TDatabaseInConnection::None;
  // The database as an editable list that the test fills with the server's
  // databases (ERP link); else a box the page fills, disabled at start.
  bool DatabaseList = false;
  // The caption of the database field.
  const char* DatabaseCaption = "Base de Datos";
};

// The engines of the central engine's page, and of the store server's.
std::vector<TDatabaseEngine> ServerEngines();
std::vector<TDatabaseEngine> StoreEngines();

class TDatabaseFieldGroup : public QGroupBox {
  Q_OBJECT
public:
  TDatabaseFieldGroup(const QString& caption, TDatabaseFieldGroupOptions options, QWidget* parent);

  // The fields as typed, and the driver of the chosen engine.
  TDatabaseFieldValues Values() const;
  // New connection parameters from the fields, owned by the caller.
  std::unique_ptr<TConnection> CreateConnection() const;
  // Tests the connection (TestDatabaseConnection); with a database list,
  // its items become the server's databases (the typed text stays). When
  // AShowMessage, a working connection shows "¡Conexión éxitosa!".
  void TestConnection(bool AShowMessage);

  QLabel* LabelDBDriver = nullptr;
  QComboBox* ComboBoxDBDriver = nullptr;
  QLabel* LabelDBServer = nullptr;
  QLineEdit* EditDBServer = nullptr;
  QLabel* LabelDBPort = nullptr;
  QLineEdit* EditDBPort = nullptr;
  QLabel* LabelDBUser = nullptr;
  QLineEdit* EditDBUser = nullptr;
  QLabel* LabelDBPassword = nullptr;
  QLineEdit* EditDBPassword = nullptr;
  QLabel* Label5 = nullptr;                        // "Base de Datos"
  QLineEdit* EditDBDataBase = nullptr;             // without a database list
  QComboBox* ComboBoxDBDataBase = nullptr;         // with a database list
  QPushButton* ButtonDBTestConnection = nullptr;

private:
  QLabel* AddLabel(const char* name, const QString& caption, int top);

  TDatabaseFieldGroupOptions FOptions;
};

}  // namespace qen
