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

  Fill(group, Server, Server.Password + "-wrong");
  QTest::mouseClick(group.ButtonDBTestConnection, Qt::LeftButton);
  ASSERT_EQ(Raised.size(), 1u);
  EXPECT_NE(Raised[0].find("Access denied"), std::string::npos) << Raised[0];
  EXPECT_EQ(Raised[0].rfind("No se pudo conectar con la base de datos MySQL en \"" + Server.Server + ":" +
                                std::to_string(Server.Port) + "\" con el usuario \"" + Server.Username + "\".\r\n",
                            0),
            0u)
      << Raised[0];
  EXPECT_EQ(Dialogs->Boxes.size(), 1u) << "no success box for a failed test";

  group.EditDBPort->setText(QString::number(ClosedPort()));
  group.EditDBPassword->setText(QString::fromStdString(Server.Password));
  EXPECT_THROW(group.TestConnection(true), Exception);
  EXPECT_EQ(Dialogs->Boxes.size(), 1u);
}

TEST_F(DatabaseGroupMySqlTest, TheTestFillsTheDatabaseListAndKeepsTheTypedName) {
  TDatabaseFieldGroup group(QStringLiteral("ERP"),
                            {{{"MySQL", "MySQL"}}, TDatabaseInConnection::Typed, true, "Base de Datos"}, nullptr);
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
