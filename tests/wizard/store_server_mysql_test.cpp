// The store server module against the test MariaDB server: from the module
// page through the parameters page and the installation to the done page,
// the stand-in load creating the store database with the values it was
// given; then the same store installed again, where the existing database
// is asked about first.
#include "StorePagesFixture.h"
#include "common/ServiceHelpers.h"
#include "support/MySqlEnv.h"

namespace qen::test {
namespace {

class StoreServerMySqlTest : public StorePagesTest {
protected:
  void SetUp() override {
    Db = db::test::MySqlSettingsFromEnv();
    ASSERT_FALSE(Db.Server.empty() || Db.Port == 0) << "no test MariaDB: run the tests through ./test.sh";
    StorePagesTest::SetUp();
    // The stand-in load makes the store database the way the real one
    // would reach it: with the server, port, user and password it was given.
    LoadAction = [](const TStoreDatabaseLoadParams& p) {
      TConnection connection;
      connection.SetDriver(DriverName(p.Driver));
      connection.SetServer(p.Server);
      connection.SetPort(p.Port);
      connection.SetUsername(p.Username);
      connection.SetPassword(p.Password);
      std::unique_ptr<TDataBaseConnection> db = connection.CreateDBConnection();
      db->Open();
      db->Execute("CREATE DATABASE IF NOT EXISTS `" + p.DatabaseName + "`");
      db->Close();
    };
  }
  void TearDown() override {
    if (!Db.Server.empty()) {
      TConnection connection;
      connection.SetDriver("MySQL");
      connection.SetServer(Db.Server);
      connection.SetPort(Db.Port);
      connection.SetUsername(Db.Username);
      connection.SetPassword(Db.Password);
      std::unique_ptr<TDataBaseConnection> db = connection.CreateDBConnection();
      db->Open();
      db::test::DropTestDatabase([&](const std::string& sql) { db->Execute(sql); }, "QEN_Local_" + Identifier);
      db->Close();
    }
    StorePagesTest::TearDown();
  }

  // The installation type "Otro" named after this run, so that parallel
  // runs name other databases; then the store server's parameters page.
  void WalkToLocalParamsAs(const std::string& name) {
    FormMain->ShowForm(FormSplashScreen);
    Click(FormSplashScreen->btnNext);
    Click(FormLicenseAgreement->btnNext);
    FormInstallationType->RadioGroupInstallationType->SetItemIndex(2);
    FormInstallationType->RadioGroupInstallationTypeClick();
    FormInstallationType->EditOther->setText(QString::fromStdString(name));
    Click(FormInstallationType->btnNext);
    ASSERT_EQ(Current(), FormSelecctionModules);
    FormSelecctionModules->CheckBoxLocal->setChecked(true);
    Click(FormSelecctionModules->btnNext);
    ASSERT_EQ(Current(), FormLocalParams);
  }
  void FillDatabase() {
    TFormLocalParams* p = FormLocalParams;
    p->ComboBoxDBDriver->setCurrentIndex(1);
    p->EditDBServer->setText(QString::fromStdString(Db.Server));
    p->EditDBPort->setText(QString::number(Db.Port));
    p->EditDBUser->setText(QString::fromStdString(Db.Username));
    p->EditDBPassword->setText(QString::fromStdString(Db.Password));
    p->EditServicePort->setText(QString::number(FreeServicePort()));
  }

  db::MySqlSettings Db;
  std::string Identifier = "Tienda" + RandomHex(4);
};

TEST_F(StoreServerMySqlTest, FromTheParametersPageToTheDonePageAndAgainOverTheSameDatabase) {
  WalkToLocalParamsAs(Identifier);
  FillDatabase();
  EXPECT_FALSE(FormLocalParams->ComboBoxTargetDevice->isVisible());
  Click(FormLocalParams->ButtonDBTestConnection);
  EXPECT_EQ(LastBox(), "¡Conexión éxitosa!");
  ChooseStore();
  LastErrorMessage.clear();
  ClearBoxes();
  Click(FormLocalParams->btnNext);
  ASSERT_EQ(LastErrorMessage, "");
  ASSERT_EQ(Current(), FormInstallationDone);
  EXPECT_EQ(Dialogs->Boxes.size(), 0u) << "a new database is not asked about";

  const std::vector<TLoadCall> loads = LoadCalls();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].Params.Driver, drMySQL);
  EXPECT_EQ(loads[0].Params.DatabaseName, "QEN_Local_" + Identifier);
  EXPECT_EQ(loads[0].Params.Port, Db.Port);
  TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString(Identifier, "Driver", ""), "MySQL");
  EXPECT_EQ(ini.ReadString(Identifier, "Server", ""), "[blank]" + Db.Server);
  EXPECT_EQ(ini.ReadString(Identifier, "Port", ""), std::to_string(Db.Port));
  EXPECT_EQ(ini.ReadString(Identifier, "Database", ""), "[blank]QEN_Local_" + Identifier);
  EXPECT_EQ(ini.ReadString("Config Service", "Name", ""), "QEN_Local_" + Identifier);
  EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Local_" + Identifier));

  // The load did not register the store: the central server lists it
  // again, and the database it left is asked about.
  FormSelecctionModules->CheckBoxLocal->setEnabled(true);
  FormMain->ShowForm(FormLocalParams);
  ChooseStore();
  ASSERT_EQ(FormLocalParams->GetStoreID(), 4);
  ClearBoxes();
  AnswerNext(mrNo);
  Click(FormLocalParams->btnNext);
  EXPECT_EQ(Current(), FormLocalParams);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "No stops silently";
  EXPECT_EQ(Dialogs->Boxes[0].Text, "La base de datos ya existe ¿Desea continuar con la instalación?");
  AnswerNext(mrYes);
  Click(FormLocalParams->btnNext);
  EXPECT_EQ(Current(), FormInstallationDone);
  EXPECT_EQ(LoadCalls().size(), 2u);
}

}  // namespace
}  // namespace qen::test
