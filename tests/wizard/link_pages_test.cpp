// The ERP link's real pages offscreen: from the module page through the
// link's parameters and installation to the next module, against the
// distribution and central test servers, the recording SQL Server back-end
// and the service stand-in; and the other ERPs' pages.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include <cstdlib>
#include <filesystem>

#include "LinkFixture.h"
#include "WizardFixture.h"
#include "common/ServiceHelpers.h"
#include "support/RecordingBackend.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormLinkValidation.h"
#include "wizard/Guard.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class LinkPagesTest : public WizardTest {
protected:
  void SetUp() override {
    Dist = std::make_unique<LinkDistServer>();
    WizardTest::SetUp();
    DistFiles = new TDistFiles();
    DistFiles->AddBuiltIn();
    Central = std::make_unique<testing::CentralTestServer>(Root + "/central");
    Central->Start();
    FillInitialLoad(*Central, {{1, "ExportArt"}, {2, "ExportCte"}});
    FormRemoteParams->EditServicePort->setText(QString::number(Central->Port()));
  }
  void TearDown() override {
    StopStartedServices();
    Central.reset();
    WizardTest::TearDown();
    delete DistFiles;
    DistFiles = nullptr;
    Dist.reset();
  }

  // From the module page with only the link checked.
  void WalkToParams() {
    WalkToModules();
    auto* m = FormSelecctionModules;
    for (QCheckBox* box : {m->CheckBoxRemote, m->CheckBoxLocal, m->CheckBoxPOS, m->CheckBoxZiziZivovuDadiraz})
      box->setChecked(false);
    m->CheckBoxLink->setChecked(true);
    Click(m->btnNext);
    ASSERT_EQ(Current(), FormLinkParams);
  }
  void FillParams(const std::string& database = "Intelisis_Prod") {
    auto* p = FormLinkParams;
    Type(p->EditDBServer, "sql01");
    Type(p->EditDBPort, "1433");
    Type(p->EditDBUser, "sa");
    Type(p->EditDBPassword, "secreto");
    p->ComboBoxDBDataBase->setEditText(QString::fromStdString(database));
    Type(p->EditRemoteServer, "127.0.0.1");
    Type(p->EditRemotePort, std::to_string(Central->Port()));
  }
  // The validation page's two choices, made there the way its user would.
  static void Choose(const char* name, const char* text) { ChooseOnLinkValidation(name, text); }
  static void Type(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }
  std::string LastBox() const { return Dialogs->Boxes.empty() ? "" : Dialogs->Boxes.back().Text; }
  void AnswerLanguage(const char* language) { Sql->Answer("", {Variant(std::string(language))}); }
  // The connection test of "&Siguiente >", then the companies the validation
  // page lists when it shows.
  void AnswerTestAndCompanies() { AnswerLinkTestAndCompanies(*Sql); }
  // On from the validation page as after a clean run of its checks (the
  // checks themselves are the validation page's own tests).
  static void PastTheValidation() {
    GuardedCall([] { FormLinkValidation->ShowInstallPage(); });
  }

  std::unique_ptr<LinkDistServer> Dist;
  std::unique_ptr<testing::CentralTestServer> Central;
  RecordingBackends Sql;
  ScopedWaits LinkWaits{LinkTestWaits()};
};

TEST_F(LinkPagesTest, TheCentralEngineBoxesFollowWhereTheEngineIs) {
  auto* p = FormLinkParams;
  auto* remote = FormSelecctionModules->CheckBoxRemote;
  struct Case {
    const char* name;
    bool engineElsewhere;
    const char* knownPort;
    const char* host;
    bool hostEnabled;
    bool portEnabled;
  } cases[] = {
      {"engine elsewhere: the host is typed, emptied each time", true, "211", "", true, true},
      {"engine here, port known", false, "211", "localhost", false, false},
      {"engine here, no port known", false, "", "localhost", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remote->setEnabled(c.engineElsewhere);
    FormRemoteParams->EditServicePort->setText(c.knownPort);
    p->EditRemoteServer->setText("central.antes.mx");
    FormMain->ShowForm(p);
    EXPECT_EQ(p->EditRemoteServer->text().toStdString(), c.host);
    EXPECT_EQ(p->EditRemotePort->text().toStdString(), c.knownPort);
    EXPECT_EQ(p->EditRemoteServer->isEnabled(), c.hostEnabled);
    EXPECT_EQ(p->EditRemotePort->isEnabled(), c.portEnabled);
    EXPECT_EQ(p->EditServiceName->text(), "QEN_Link_Produccion");
    EXPECT_FALSE(p->EditServiceName->isEnabled());
  }
}

TEST_F(LinkPagesTest, TheParametersPageTestsBothConnectionsBeforeGoingOn) {
  WalkToParams();
  auto* p = FormLinkParams;
  EXPECT_EQ(p->PanelTitle->text(), "Prerrequisitos Enlace QEN - Intelisis");
  FillParams("   ");

  // A database of blanks stops before any connection is tried.
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "La base de datos es un valor requerido");
  EXPECT_TRUE(Sql->Texts().empty());
  EXPECT_EQ(Current(), p);

  // The test button: the login's language decides, letter case aside; the
  // server's databases reach the list before the language is warned about.
  Sql->SetDatabaseNames({"Intelisis_Prod", "Intelisis_Pruebas"});
  AnswerLanguage("Español");
  Click(p->ButtonDBTestConnection);
  EXPECT_EQ(LastBox(), "Error en lenguaje del usuario de la base de datos. Encontrado \"Español\", Requerido \"English\"");
  ASSERT_EQ(p->ComboBoxDBDataBase->count(), 2);
  EXPECT_EQ(p->ComboBoxDBDataBase->itemText(1), "Intelisis_Pruebas");
  AnswerLanguage("US_ENGLISH");
  Click(p->ButtonDBTestConnection);
  EXPECT_EQ(LastBox(), "¡Conexión éxitosa!");
  const std::vector<std::string> test = {"<connect>", "SET LOCK_TIMEOUT 60000", "<database names>", "SELECT @@LANGUAGE",
                                         "<disconnect>"};
  std::vector<std::string> twice = test;
  twice.insert(twice.end(), test.begin(), test.end());
  EXPECT_EQ(Sql->Texts(), twice);
  Click(p->Button1);
  EXPECT_EQ(LastBox(), "¡Conexión al motor de sincronización éxitosa!");

  // A central server that does not answer keeps the page, with the
  // client's error; then "&Siguiente >" runs both tests without a box.
  p->ComboBoxDBDataBase->setEditText("Intelisis_Prod");
  const size_t boxes = Dialogs->Boxes.size();
  p->EditRemotePort->setText(QString::number(ClosedPort()));
  AnswerLanguage("us_english");
  Click(p->btnNext);
  EXPECT_EQ(Current(), p);
  EXPECT_EQ(Dialogs->Boxes.size(), boxes + 1);
  p->EditRemotePort->setText(QString::number(Central->Port()));
  AnswerTestAndCompanies();
  Click(p->btnNext);
  EXPECT_EQ(Current(), FormLinkValidation);
  EXPECT_EQ(Dialogs->Boxes.size(), boxes + 1) << LastBox();

  // The connection the later pages take: SQL Server, the typed values; a
  // port that is not a number is refused, an empty one gives the default 0.
  p->EditDBPort->setText("mil");
  EXPECT_THROW(p->CreateConnection(), EWarningException);
  p->EditDBPort->setText("");
  auto connection = p->CreateConnection();
  EXPECT_EQ(connection->Driver(), "MSSQL");
  EXPECT_EQ(connection->Server(), "sql01");
  EXPECT_EQ(connection->Port(), 0);
  EXPECT_EQ(connection->Database(), "Intelisis_Prod");

  // Back from the validation page; the central host is emptied again.
  Click(FormLinkValidation->btnBack);
  EXPECT_EQ(Current(), p);
  EXPECT_EQ(p->EditRemoteServer->text(), "");
  Click(p->btnBack);
  EXPECT_EQ(Current(), FormSelecctionModules);
}

TEST_F(LinkPagesTest, FromTheModulePageThroughTheInstallationToTheNextModule) {
  WalkToParams();
  FormSelecctionModules->CheckBoxPOS->setChecked(false);
  FillParams();
  AnswerTestAndCompanies();
  Click(FormLinkParams->btnNext);
  ASSERT_EQ(Current(), FormLinkValidation) << LastBox();
  Choose("ComboBoxEmpresa", "DEMO01");
  Choose("ComboBoxVersion", "4600");
  Sql->Clear();
  PastTheValidation();
  ASSERT_EQ(Current(), FormInstallationDone) << LastBox();

  EXPECT_FALSE(FormSelecctionModules->CheckBoxLink->isEnabled());
  EXPECT_EQ(FormLinkInstall->LabelMain->text(), "Sincronizando datos...");
  EXPECT_EQ(FormLinkInstall->ProgressBarMain->value(), 11);
  EXPECT_EQ(FormLinkInstall->ProgressBarMain->maximum(), 11);
  EXPECT_EQ(FormLinkInstall->ProgressBarDetail->maximum(), 2);
  EXPECT_EQ(FormLinkInstall->ProgressBarDetail->value(), 2);
  EXPECT_EQ(Sql->Texts().front(), "<connect>");
  EXPECT_EQ(Sql->Texts().back(), "<disconnect>");
  EXPECT_EQ(Sql->Texts().size(), 6u);

  const std::string base = Root + "/Program Files/QEN";
  const std::string ini = ReadFile(base + "/LinkService/Produccion/Trov.QEN.ERP.Link.Service.ini");
  EXPECT_NE(ini.find("Company=DEMO01"), std::string::npos) << ini;
  EXPECT_NE(ini.find("IntelisisVersion=4600"), std::string::npos) << ini;
  EXPECT_NE(ini.find(std::string("AccessToken=") + kLinkToken), std::string::npos) << ini;
  EXPECT_NE(ini.find("HostName=127.0.0.1"), std::string::npos) << ini;
  EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Link_Produccion"));
}

// A failing step: the page stays on it, the module stays to install, and
// the error box names the step.
TEST_F(LinkPagesTest, AFailedInstallationStaysOnItsStep) {
  WalkToParams();
  FillParams();
  AnswerTestAndCompanies();
  Click(FormLinkParams->btnNext);
  ASSERT_EQ(Current(), FormLinkValidation) << LastBox();
  Choose("ComboBoxEmpresa", "DEMO01");
  Choose("ComboBoxVersion", "4600");
  Sql->FailOn("CREATE TRIGGER", "Permiso denegado");
  PastTheValidation();
  EXPECT_EQ(Current(), FormLinkInstall);
  EXPECT_EQ(FormLinkInstall->LabelMain->text(), "Creando desencadenadores...");
  EXPECT_NE(LastBox().find("\"Creando desencadenadores...\""), std::string::npos) << LastBox();
  // The engine's words are in the box's details, not its text.
  EXPECT_NE(LastBox().find("la base de datos no aceptó una de sus instrucciones"), std::string::npos) << LastBox();
  EXPECT_NE(Dialogs->Boxes.back().Details.find("Permiso denegado"), std::string::npos) << Dialogs->Boxes.back().Details;
  EXPECT_TRUE(FormSelecctionModules->CheckBoxLink->isEnabled());
  EXPECT_FALSE(FormLinkInstall->btnNext->isVisible());
  EXPECT_FALSE(fs::exists(Root + "/Program Files/QEN/LinkService"));
}

TEST_F(LinkPagesTest, TheOtherERPsPagesChooseTheERPAndInstallItsService) {
  auto* p = FormLinkQENParams;
  FormMain->ShowForm(p);
  FormMain->ShowForm(p);
  ASSERT_EQ(p->ComboBoxERPName->count(), 3) << "shown twice, listed once";
  EXPECT_EQ(p->ComboBoxERPName->itemText(1), "SAP B1");
  EXPECT_EQ(p->ComboBoxERPName->currentText(), "");
  EXPECT_FALSE(p->GroupDB->isVisible());
  EXPECT_FALSE(p->GroupService->isVisible());

  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "El ERP es un valor requerido");
  p->ComboBoxERPName->setCurrentIndex(1);
  EXPECT_TRUE(p->GroupDB->isVisible());
  EXPECT_TRUE(p->GroupDB->isEnabled());
  EXPECT_EQ(p->PanelTitle->text(), "Prerrequisitos Enlace QEN - SAP B1");
  EXPECT_EQ(p->GroupDB->title(), "Conexión base de datos SAP B1");
  p->ComboBoxERPName->setEditText("");
  EXPECT_FALSE(p->GroupDB->isVisible());
  EXPECT_EQ(p->PanelTitle->text(), "Prerrequisitos Enlace QEN");
  p->ComboBoxERPName->setCurrentIndex(1);

  p->ComboBoxDBDataBase->setEditText("SBO_Demo");
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "Los datos de conexión son requeridos");
  Type(p->EditDBServer, "sql02");
  Type(p->EditDBUser, "manager");
  Type(p->EditDBPassword, "B1");
  Dist->SetNetPackages("SAP B1__api_qen-central_mx");
  AnswerLanguage("us_english");
  Click(p->btnNext);
  ASSERT_EQ(Current(), FormInstallationDone) << LastBox();
  EXPECT_FALSE(FormSelecctionModules->CheckBoxLink->isEnabled());
  EXPECT_EQ(FormLinkQENInstall->LabelMain->text(), "Iniciando servicio...");
  EXPECT_TRUE(ServiceExists("127.0.0.1", "LinkServiceQEN__SAP B1__api_qen-central_mx__Produccion"));

  // The empty validation step leads to the same installation page.
  FormMain->ShowForm(FormLinkQENValidation);
  EXPECT_EQ(FormLinkQENValidation->PanelTitle->text(), "Título");
}

// Pictures of the new pages for the documentation (QEN_SCREENSHOT_DIR, else
// the test's folder).
TEST_F(LinkPagesTest, PagesRenderToPictures) {
  const std::string folder = ScreenshotFolder(Root);
  auto save = [&](QWidget* w, const char* file) {
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString::fromStdString(folder + "/" + file), "PNG")) << file;
  };
  WalkToParams();
  FillParams();
  save(FormMain, "10a-enlace-parametros.png");
  AnswerTestAndCompanies();
  Click(FormLinkParams->btnNext);
  Choose("ComboBoxEmpresa", "DEMO01");
  Choose("ComboBoxVersion", "4600");
  PastTheValidation();
  ASSERT_EQ(Current(), FormInstallationDone) << LastBox();
  save(FormLinkInstall, "10b-enlace-instalacion.png");

  auto* q = FormLinkQENParams;
  FormMain->ShowForm(q);
  q->ComboBoxERPName->setCurrentIndex(1);
  save(FormMain, "11a-enlace-otro-erp-parametros.png");
  // The two pages that only lead on, as they stand before they run.
  FormLinkQENValidation->setGeometry(0, 0, 664, 501);
  save(FormLinkQENValidation, "11b-enlace-otro-erp-validacion.png");
  FormLinkQENInstall->setGeometry(0, 0, 664, 501);
  save(FormLinkQENInstall, "11c-enlace-otro-erp-instalacion.png");
}

}  // namespace
}  // namespace qen::test
