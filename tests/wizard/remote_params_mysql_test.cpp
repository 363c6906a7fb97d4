// The central engine's parameters page against the test MariaDB server:
// from the module page through the parameters and the initial data to the
// installation page, with each check of "&Siguiente" failing on the way
// with its message and the focus on its control.
#include <QComboBox>

#include "RemotePagesFixture.h"
#include "support/MySqlEnv.h"

namespace qen::test {
namespace {

class RemoteParamsMySqlTest : public RemotePagesTest {
protected:
  void SetUp() override {
    Db = db::test::MySqlSettingsFromEnv();
    ASSERT_FALSE(Db.Server.empty() || Db.Port == 0) << "no test MariaDB: run the tests through ./test.sh";
    RemotePagesTest::SetUp();
  }
  void TearDown() override {
    if (!Created.empty()) db::test::DropTestDatabase([&](const std::string& sql) { Execute(sql); }, Created);
    RemotePagesTest::TearDown();
  }

  void Execute(const std::string& statement) {
    TConnection connection;
    connection.SetDriver("MySQL");
    connection.SetServer(Db.Server);
    connection.SetPort(Db.Port);
    connection.SetUsername(Db.Username);
    connection.SetPassword(Db.Password);
    std::unique_ptr<TDataBaseConnection> db = connection.CreateDBConnection();
    db->Open();
    db->Execute(statement);
    db->Close();
  }

  void FillDatabase(const std::string& password) {
    TFormRemoteParams* p = FormRemoteParams;
    p->ComboBoxDBDriver->setCurrentIndex(1);
    p->EditDBServer->setText(QString::fromStdString(Db.Server));
    p->EditDBPort->setText(QString::number(Db.Port));
    p->EditDBUser->setText(QString::fromStdString(Db.Username));
    p->EditDBPassword->setText(QString::fromStdString(password));
  }

  // "&Siguiente" with the focus elsewhere; the one box it showed.
  TScriptedMessageDialog::Shown Next() {
    FormRemoteParams->EditDBServer->setFocus();
    QApplication::processEvents();
    Dialogs->Boxes.clear();
    Click(FormRemoteParams->btnNext);
    EXPECT_EQ(Dialogs->Boxes.size(), 1u);
    return Dialogs->Boxes.empty() ? TScriptedMessageDialog::Shown{} : Dialogs->Boxes.back();
  }

  db::MySqlSettings Db;
  // The identifier of this run, so that parallel runs name other databases.
  std::string Identifier = "Prueba" + RandomHex(4);
  std::string Created;
};

TEST_F(RemoteParamsMySqlTest, FromTheModulePageThroughEveryCheckToTheInstallationPage) {
  WalkToRemoteParams(Identifier);
  TFormRemoteParams* p = FormRemoteParams;
  ASSERT_EQ(p->EditDBDataBase->text().toStdString(), "QEN_" + Identifier);
  FillDatabase(Db.Password);

  // The test button connects.
  Dialogs->Boxes.clear();
  Click(p->ButtonDBTestConnection);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "¡Conexión éxitosa!");

  // A login the server refuses: what failed in Spanish, the server's answer
  // as the details, the page stays.
  FillDatabase(Db.Password + "-mal");
  auto box = Next();
  EXPECT_EQ(box.Text.rfind("No se pudo conectar con la base de datos MySQL en ", 0), 0u) << box.Text;
  EXPECT_NE(box.Details.find("Access denied"), std::string::npos) << box.Details;
  EXPECT_EQ(Current(), FormRemoteParams);
  FillDatabase(Db.Password);

  // The new database exists already (in another case): a plain error.
  Created = "qen_" + Identifier;
  Execute("CREATE DATABASE `" + Created + "`");
  p->EditServicePort->setText("");
  box = Next();
  EXPECT_EQ(box.Text, "La base de datos ya existe");
  EXPECT_EQ(box.Flags, 16);
  EXPECT_EQ(Current(), FormRemoteParams);
  EXPECT_NE(LogText(llError).find("La base de datos ya existe"), std::string::npos);

  // Ctrl+Alt and a left click on "Base de Datos": the existing one is used.
  QTest::mouseClick(p->Label5, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(p->EditDBDataBase->isEnabled());

  // The service port: required, a port, then free.
  // The distribution test server listens on its port.
  const int taken = Server->Port();
  struct Case {
    std::string port;
    const char* message;
  } cases[] = {
      {"", "El puerto del servicio remoto es un valor requerido"},
      {"   ", "El puerto del servicio remoto es un valor requerido"},
      {"abc", "El valor del campo \"Puerto\" del servicio remoto no es un número de puerto: \"abc\". Escriba un "
              "número del 1 al 65535."},
      {std::to_string(taken), "El puerto para el servicio remoto se encuentra ocupado"},
  };
  for (const Case& c : cases) {
    p->EditServicePort->setText(QString::fromStdString(c.port));
    box = Next();
    EXPECT_EQ(box.Text, c.message) << c.port;
    EXPECT_EQ(box.Flags, 48) << c.port;
    EXPECT_EQ(QApplication::focusWidget(), p->EditServicePort) << c.port;
    EXPECT_EQ(Current(), FormRemoteParams);
  }

  // A free port: the initial data page, then the installation page.
  p->EditServicePort->setText(QString::number(ClosedPort()));
  Dialogs->Boxes.clear();
  Click(p->btnNext);
  EXPECT_TRUE(Dialogs->Boxes.empty()) << Dialogs->Boxes[0].Text;
  ASSERT_EQ(Current(), FormRemoteDataFiles);
  EXPECT_EQ(FormRemoteDataFiles->CheckListBoxDataFiles->count(), 3);
  Click(FormRemoteDataFiles->btnNext);
  EXPECT_EQ(Current(), FormRemoteInstall);
  EXPECT_EQ(ListedEntries().size(), 4u);
}

TEST_F(RemoteParamsMySqlTest, ANewDatabaseNamePassesWithTheBoxDisabled) {
  WalkToRemoteParams(Identifier);
  FillDatabase(Db.Password);
  FormRemoteParams->EditServicePort->setText(QString::number(ClosedPort()));
  ASSERT_FALSE(FormRemoteParams->EditDBDataBase->isEnabled());
  Click(FormRemoteParams->btnNext);
  EXPECT_TRUE(Dialogs->Boxes.empty()) << Dialogs->Boxes[0].Text;
  EXPECT_EQ(Current(), FormRemoteDataFiles);
}

}  // namespace
}  // namespace qen::test
