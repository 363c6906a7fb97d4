// The database field group against the test MariaDB server: the test
// button's success and failure, and the database list it fills.
#include <QTest>

#include "DatabaseGroupFixture.h"
#include "support/MySqlEnv.h"

namespace qen::test {
namespace {

class DatabaseGroupMySqlTest : public DatabaseGroupTest {
protected:
  void SetUp() override {
    DatabaseGroupTest::SetUp();
    Server = db::test::MySqlSettingsFromEnv();
    ASSERT_FALSE(Server.Server.empty() || Server.Port == 0) << "no test MariaDB: run the tests through ./test.sh";
  }

  static void Fill(TDatabaseFieldGroup& group, const db::MySqlSettings& s, const std::string& password) {
    group.EditDBServer->setText(QString::fromStdString(s.Server));
    group.EditDBPort->setText(QString::number(s.Port));
    group.EditDBUser->setText(QString::fromStdString(s.Username));
    group.EditDBPassword->setText(QString::fromStdString(password));
  }

  db::MySqlSettings Server;
};

TEST_F(DatabaseGroupMySqlTest, TheTestButtonConnectsOrReportsWhy) {
  TDatabaseFieldGroup group(QString::fromUtf8("Conexión base de datos motor de sincronización central"),
                            {ServerEngines(), TDatabaseInConnection::None}, nullptr);
  group.ComboBoxDBDriver->setCurrentIndex(1);
  group.EditDBDataBase->setText("QEN_Produccion");
  Fill(group, Server, Server.Password);
  EXPECT_EQ(group.CreateConnection()->Database(), "") << "the central engine's test names no database";

  QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
  EXPECT_TRUE(Raised.empty()) << Raised.front();
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "¡Conexión éxitosa!");

  // A refused login, a port where no server answers: each says which, with
  // the engine's own words behind it.
  const std::string where = "No se pudo conectar con la base de datos MySQL en \"" + Server.Server + ":";
  const std::string user = "\" con el usuario \"" + Server.Username + "\": ";
  const std::string closed = std::to_string(ClosedPort());
  const struct {
    const char* name;
    std::string port;
    std::string password;
    std::string message;
    const char* details;
  } cases[] = {
      {"a wrong password", std::to_string(Server.Port), Server.Password + "-wrong",
       where + std::to_string(Server.Port) + user + "el servidor rechazó el usuario o la contraseña.\r\n",
       "Access denied"},
      {"a port where no server answers", closed, Server.Password,
       where + closed + user + "el servidor no responde en esa dirección y puerto.\r\n", "Can't connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raised.clear();
    group.EditDBPort->setText(QString::fromStdString(c.port));
    group.EditDBPassword->setText(QString::fromStdString(c.password));
    QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
    ASSERT_EQ(Raised.size(), 1u);
    EXPECT_EQ(Raised[0].rfind(c.message, 0), 0u) << Raised[0];
    EXPECT_NE(Raised[0].find(c.details), std::string::npos) << Raised[0];
    EXPECT_EQ(Dialogs->Boxes.size(), 1u) << "no success box for a failed test";
  }
}

TEST_F(DatabaseGroupMySqlTest, TheTestFillsTheDatabaseListAndKeepsTheTypedName) {
  TDatabaseFieldGroup group(QStringLiteral("ERP"),
                            {{{"MySQL", drMySQL}}, TDatabaseInConnection::Typed, true, "Base de Datos"}, nullptr);
  Fill(group, Server, Server.Password);
  group.ComboBoxDBDataBase->setCurrentText("");
  group.TestConnection(false);
  EXPECT_TRUE(Dialogs->Boxes.empty());
  EXPECT_GE(group.ComboBoxDBDataBase->findText(QString::fromStdString(Server.Database)), 0);
  EXPECT_EQ(group.ComboBoxDBDataBase->currentText(), "");

  group.ComboBoxDBDataBase->setCurrentText(QString::fromStdString(Server.Database));
  EXPECT_EQ(group.CreateConnection()->Database(), Server.Database);
  group.TestConnection(true);
  EXPECT_EQ(group.ComboBoxDBDataBase->currentText().toStdString(), Server.Database);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
}

}  // namespace
}  // namespace qen::test
