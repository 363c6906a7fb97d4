// The database field group the server modules' parameters pages share: its
// widgets, the connection made from its fields, and its connection test
// against SQLite (a file in the temporary folder).
#include <QTest>

#include <filesystem>

#include "DatabaseGroupFixture.h"

namespace qen::test {
namespace {

TEST(DatabaseConnection, ParametersFromTheTypedValues) {
  TempDir root("qen-db-params");
  ScopedEnv systemRoot("QEN_SYSTEM_ROOT", root.str());
  const std::string temp = root.str() + "/Temp/";
  struct Case {
    const char* name;
    TDatabaseFieldValues values;
    TDatabaseInConnection mode;
    int port;
    std::string database;
  } cases[] = {
      {"central, SQL Server", {drMSSQL, "srv", "1433", "sa", "pw", "QEN_Produccion"}, TDatabaseInConnection::None,
       1433, ""},
      {"an empty port", {drMySQL, "srv", "", "u", "p", "QEN_X"}, TDatabaseInConnection::None, 0, ""},
      {"store, MySQL names no database", {drMySQL, "srv", "3306", "u", "p", "QEN_Local_X"},
       TDatabaseInConnection::SQLiteFile, 3306, ""},
      {"store, SQLite is a file in the temporary folder", {drSQLite, "", "", "", "", "QEN_Local_X"},
       TDatabaseInConnection::SQLiteFile, 0, temp + "QEN_Local_X.db3"},
      {"ERP link, the typed database", {drMSSQL, "erp", "1433", "sa", "pw", "Intelisis"},
       TDatabaseInConnection::Typed, 1433, "Intelisis"},
      {"ERP link, none typed", {drMSSQL, "erp", "1433", "sa", "pw", ""}, TDatabaseInConnection::Typed, 1433, ""},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TConnection> conn = CreateDatabaseConnection(c.values, c.mode);
    EXPECT_EQ(conn->Driver(), DriverName(c.values.Driver)) << c.name;
    EXPECT_EQ(conn->Server(), c.values.Server) << c.name;
    EXPECT_EQ(conn->Port(), c.port) << c.name;
    EXPECT_EQ(conn->Username(), c.values.User) << c.name;
    EXPECT_EQ(conn->Password(), c.values.Password) << c.name;
    EXPECT_EQ(conn->Database(), c.database) << c.name;
  }
}

TEST(DatabaseConnection, SqlServerLoginsMustBeEnglish) {
  struct Case {
    const char* language;
    const char* message;  // null: passes
  } cases[] = {
      {"us_english", nullptr},
      {"US_ENGLISH", nullptr},
      {"Español", "Error en lenguaje del usuario de la base de datos. Encontrado \"Español\", Requerido \"English\""},
      {"", "Error en lenguaje del usuario de la base de datos. Encontrado \"\", Requerido \"English\""},
      {"it's", "Error en lenguaje del usuario de la base de datos. Encontrado \"it''s\", Requerido \"English\""},
  };
  for (const Case& c : cases) {
    const TCheckResult result = CheckServerLanguage(c.language);
    if (!c.message) {
      EXPECT_FALSE(result) << c.language;
      continue;
    }
    ASSERT_TRUE(result) << c.language;
    EXPECT_EQ(result->Message, c.message);
    EXPECT_TRUE(result->Warning);
  }
}

TEST_F(DatabaseGroupTest, EveryWidgetHasItsNameAndTheEngineChoiceFollowsTheOptions) {
  TDatabaseFieldGroup store(QString::fromUtf8("Conexión a base de datos Local"),
                            {StoreEngines(), TDatabaseInConnection::SQLiteFile}, nullptr);
  for (const char* name : {"LabelDBDriver", "ComboBoxDBDriver", "EditDBServer", "EditDBPort", "EditDBUser",
                           "EditDBPassword", "Label5", "EditDBDataBase", "ButtonDBTestConnection"})
    EXPECT_NE(store.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(store.ComboBoxDBDriver->count(), 3);
  EXPECT_EQ(store.ComboBoxDBDriver->currentText(), "SQL Server");
  EXPECT_EQ(store.Values().Driver, drMSSQL);
  EXPECT_FALSE(store.ComboBoxDBDriver->isHidden());
  EXPECT_FALSE(store.EditDBDataBase->isEnabled()) << "the page proposes the database";
  EXPECT_EQ(store.EditDBPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(store.ButtonDBTestConnection->text(), QString::fromUtf8("&Probar Conexión"));
  EXPECT_EQ(store.Label5->text(), "Base de Datos");

  TDatabaseFieldGroup link(QString::fromUtf8("Conexión base de datos Intelisis"),
                           {{{"SQL Server", drMSSQL}}, TDatabaseInConnection::Typed, true, "Base de Datos Intelisis"},
                           nullptr);
  EXPECT_TRUE(link.ComboBoxDBDriver->isHidden()) << "one engine: no choice";
  EXPECT_EQ(link.EditDBDataBase, nullptr);
  ASSERT_NE(link.findChild<QComboBox*>("ComboBoxDBDataBase"), nullptr);
  EXPECT_TRUE(link.ComboBoxDBDataBase->isEditable());
  EXPECT_EQ(link.Label5->text(), "Base de Datos Intelisis");
  EXPECT_EQ(link.Values().Driver, drMSSQL);
}

TEST_F(DatabaseGroupTest, TestingSqliteMakesTheFileAndSaysSo) {
  TDatabaseFieldGroup group(QString::fromUtf8("Conexión a base de datos Local"),
                            {StoreEngines(), TDatabaseInConnection::SQLiteFile}, nullptr);
  group.ComboBoxDBDriver->setCurrentIndex(2);
  group.EditDBDataBase->setText("QEN_Local_Prueba");
  const std::string file = Root.str() + "/Temp/QEN_Local_Prueba.db3";
  EXPECT_EQ(group.CreateConnection()->Database(), file);

  QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
  EXPECT_TRUE(Raised.empty()) << Raised.front();
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "¡Conexión éxitosa!");
  EXPECT_TRUE(std::filesystem::exists(file));

  // Without the message (the page's own Next), nothing is shown.
  group.TestConnection(false);
  EXPECT_EQ(Dialogs->Boxes.size(), 1u);
}

// A port box that holds no port number is refused, naming the box and what
// it holds, before any connection is tried with another port.
TEST_F(DatabaseGroupTest, APortThatIsNoPortNumberIsRefusedNamingTheBox) {
  TDatabaseFieldGroup group(QString::fromUtf8("Conexión base de datos motor de sincronización central"),
                            {ServerEngines(), TDatabaseInConnection::None}, nullptr);
  group.ComboBoxDBDriver->setCurrentIndex(1);
  group.EditDBServer->setText("127.0.0.1");
  for (const char* bad : {"ab-99999", "33o6", "0", "65536", "-1", "3306 3307", "1e3", "999999", " 3306 ", "+3306"}) {
    SCOPED_TRACE(bad);
    Raised.clear();
    group.EditDBPort->setText(bad);
    QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
    ASSERT_EQ(Raised.size(), 1u);
    EXPECT_EQ(Raised[0], "El valor del campo \"Puerto\" de la conexión de base de datos no es un número de puerto: \"" +
                             std::string(bad) +
                             "\". Escriba un número del 1 al 65535, o deje el campo vacío para usar el puerto "
                             "predeterminado del motor.");
    EXPECT_TRUE(Dialogs->Boxes.empty());
    EXPECT_THROW(CreateDatabaseConnection(group.Values(), TDatabaseInConnection::None), EWarningException);
  }
  for (const char* good : {"", "1", "3306", "65535"}) EXPECT_FALSE(CheckDatabasePort(good)) << good;
}

TEST_F(DatabaseGroupTest, AFailedTestShowsNoSuccessAndReportsTheDatabaseError) {
  TDatabaseFieldGroup group(QString::fromUtf8("Conexión a base de datos Local"),
                            {StoreEngines(), TDatabaseInConnection::SQLiteFile}, nullptr);
  group.ComboBoxDBDriver->setCurrentIndex(2);
  group.EditDBDataBase->setText("no/such/folder/db");
  QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
  ASSERT_EQ(Raised.size(), 1u);
  EXPECT_NE(Raised[0].find("no/such/folder/db.db3"), std::string::npos) << Raised[0];
  EXPECT_TRUE(Dialogs->Boxes.empty());
  EXPECT_THROW(group.TestConnection(true), Exception);
}

// The technician reads what failed in Spanish (engine, where, as whom, what
// to check); the database layer's own answer follows as the details.
TEST_F(DatabaseGroupTest, AFailedConnectionIsExplainedInSpanishWithTheEnginesAnswerBehind) {
  const struct {
    int engine;
    const char* server;
    const char* user;
    const char* database;
    std::string spanish;  // the text's first line
    const char* details;  // part of the engine's own answer
  } cases[] = {
      {0, "", "sa", "", "No se pudo conectar con la base de datos SQL Server (no se indicó el servidor).", "IM007"},
      {2, "", "", "no/such/folder/db",
       "No se pudo abrir la base de datos SQLite \"" + Root.str() + "/Temp/no/such/folder/db.db3\".",
       "no/such/folder/db.db3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spanish);
    Raised.clear();
    TDatabaseFieldGroup group(QString::fromUtf8("Conexión a base de datos Local"),
                              {StoreEngines(), TDatabaseInConnection::SQLiteFile}, nullptr);
    group.ComboBoxDBDriver->setCurrentIndex(c.engine);
    group.EditDBServer->setText(QString::fromUtf8(c.server));
    group.EditDBUser->setText(QString::fromUtf8(c.user));
    group.EditDBDataBase->setText(QString::fromUtf8(c.database));
    QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
    ASSERT_EQ(Raised.size(), 1u);
    EXPECT_EQ(Raised[0].substr(0, Raised[0].find("\r\n")), c.spanish) << Raised[0];
    const size_t details = Raised[0].find('\n', Raised[0].find("\r\n") + 2);
    ASSERT_NE(details, std::string::npos) << "no details: " << Raised[0];
    EXPECT_NE(Raised[0].find(c.details, details), std::string::npos) << Raised[0];
    EXPECT_TRUE(Dialogs->Boxes.empty());
  }
}

}  // namespace
}  // namespace qen::test
