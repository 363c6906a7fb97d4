// The central engine's parameters pages offscreen, without a database
// server: the controls as the technician sees them, the way to use an
// existing database, a database that cannot be reached, and the choice of
// initial data files read from the distribution test server.
#include <QComboBox>
#include <QGroupBox>
#include <QPixmap>

#include <nlohmann/json.hpp>

#include <QTimer>

#include "RemotePagesFixture.h"
#include "support/SilentServer.h"
#include "wizard/Guard.h"
#include "wizard/installation/InstallJournal.h"

namespace qen::test {
namespace {

// Checks the page's captions, groups, driver list and proposed names, the connection built from
// its boxes, and the names proposed again after the installation's name changes.
TEST_F(RemotePagesTest, TheParametersPageShowsItsGroupsAndProposesTheNames) {
  // The space is dropped in the proposed names: "Sucursal 7" gives QEN_Sucursal7 and
  // QEN_Remote_Sucursal7.
  WalkToRemoteParams("Sucursal 7");
  TFormRemoteParams* p = FormRemoteParams;
  EXPECT_EQ(p->PanelTitle->text(), QString::fromUtf8("Prerrequisitos Motor de Sincronización"));
  EXPECT_EQ(p->btnNext->text(), "&Siguiente");
  // Labels are found by object name, so a renamed label fails its row before its text is compared.
  struct Caption {
    const char* object;
    const char* text;
  } captions[] = {
      {"LabelDBDriver", "Motor"},       {"LabelDBServer", "Servidor"},   {"LabelDBPort", "Puerto"},
      {"LabelDBUser", "Usuario"},       {"LabelDBPassword", "Password"}, {"Label5", "Base de Datos"},
      {"LabelServiceName", "Nombre"},   {"LabelServicePort", "Puerto"},
  };
  for (const Caption& c : captions) {
    auto* label = p->findChild<QLabel*>(c.object);
    ASSERT_NE(label, nullptr) << c.object;
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.object;
    EXPECT_TRUE(label->isVisible()) << c.object;
  }
  EXPECT_EQ(p->GroupDB->title(), QString::fromUtf8("Conexión base de datos motor de sincronización central"));
  EXPECT_EQ(p->GroupService->title(), "Servicio sincronizador central");
  // The service port box must sit inside the service group, not the database group.
  EXPECT_EQ(p->EditServicePort->parent(), p->GroupService);
  ASSERT_EQ(p->ComboBoxDBDriver->count(), 2);
  EXPECT_EQ(p->ComboBoxDBDriver->itemText(0), "SQL Server");
  EXPECT_EQ(p->ComboBoxDBDriver->itemText(1), "MySQL");
  EXPECT_EQ(p->ComboBoxDBDriver->currentIndex(), 0);
  EXPECT_FALSE(p->ComboBoxDBDriver->isEditable());
  EXPECT_EQ(p->EditDBPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(p->ButtonDBTestConnection->text(), QString::fromUtf8("&Probar Conexión"));
  EXPECT_EQ(p->EditDBDataBase->text(), "QEN_Sucursal7");
  EXPECT_FALSE(p->EditDBDataBase->isEnabled());
  EXPECT_EQ(p->EditServiceName->text(), "QEN_Remote_Sucursal7");
  EXPECT_FALSE(p->EditServiceName->isEnabled());

  // The connection the central engine's installation gets.
  p->ComboBoxDBDriver->setCurrentIndex(1);
  p->EditDBServer->setText("db.tienda");
  p->EditDBPort->setText("3307");
  p->EditDBUser->setText("qen");
  p->EditDBPassword->setText("clave");
  // Reads the boxes at call time. Driver index 1 gives "MySQL" and port text "3307" gives 3307,
  // and the database stays empty even though the disabled box shows QEN_Sucursal7.
  std::unique_ptr<TConnection> c = p->CreateConnection();
  EXPECT_EQ(c->Driver(), "MySQL");
  EXPECT_EQ(c->Server(), "db.tienda");
  EXPECT_EQ(c->Port(), 3307);
  EXPECT_EQ(c->Username(), "qen");
  EXPECT_EQ(c->Password(), "clave");
  EXPECT_EQ(c->Database(), "");
  p->ComboBoxDBDriver->setCurrentIndex(0);
  p->EditDBPort->setText("x");
  // A port text that is no number raises the warning instead of building a connection.
  EXPECT_THROW(p->CreateConnection(), EWarningException);
  p->EditDBPort->setText("");
  // An empty port is accepted as 0. Index 0 gives the driver "MSSQL", not the caption "SQL
  // Server".
  c = p->CreateConnection();
  EXPECT_EQ(c->Driver(), "MSSQL");
  EXPECT_EQ(c->Port(), 0);

  // Back to the module page, another name, forward: proposed again.
  Click(p->btnBack);
  ASSERT_EQ(Current(), FormSelecctionModules);
  Click(FormSelecctionModules->btnBack);
  FormInstallationType->EditOther->setText("Norte");
  Click(FormInstallationType->btnNext);
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Current(), FormRemoteParams);
  EXPECT_EQ(p->EditDBDataBase->text(), "QEN_Norte");
  EXPECT_EQ(p->EditServiceName->text(), "QEN_Remote_Norte");
}

TEST_F(RemotePagesTest, OnlyCtrlAltAndTheLeftButtonOnTheLabelEnableTheDatabaseBox) {
  WalkToRemoteParams("Centro");
  TFormRemoteParams* p = FormRemoteParams;
  // Order matters: the enabling case comes last, because once enabled the box stays enabled and
  // the later false cases would fail.
  struct Case {
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool enables;
  } cases[] = {
      {Qt::LeftButton, Qt::NoModifier, false},
      {Qt::LeftButton, Qt::ControlModifier, false},
      {Qt::LeftButton, Qt::AltModifier, false},
      {Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, false},
      {Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, true},
  };
  for (const Case& c : cases) {
    // One click per case on the "Base de Datos" label, with the case's button and modifiers.
    QTest::mouseClick(p->Label5, c.button, c.modifiers);
    EXPECT_EQ(p->EditDBDataBase->isEnabled(), c.enables) << c.button << " " << c.modifiers.toInt();
  }
  // It stays enabled for the run, and the name is proposed again.
  Click(p->btnBack);
  Click(FormSelecctionModules->btnNext);
  EXPECT_TRUE(p->EditDBDataBase->isEnabled());
  EXPECT_EQ(p->EditDBDataBase->text(), "QEN_Centro");
}

// A MySQL server on a port where nothing listens: Next must show one error naming the server's
// address and stay on the page.
TEST_F(RemotePagesTest, AnUnreachableDatabaseServerKeepsThePage) {
  WalkToRemoteParams("Centro");
  TFormRemoteParams* p = FormRemoteParams;
  p->ComboBoxDBDriver->setCurrentIndex(1);
  p->EditDBServer->setText("127.0.0.1");
  p->EditDBPort->setText(QString::number(ClosedPort()));
  p->EditDBUser->setText("qen");
  p->EditServicePort->setText("");  // would fail next; the database comes first
  // The database is tried before the service port, so the empty service port never produces a
  // second box.
  Click(p->btnNext);
  EXPECT_EQ(Current(), FormRemoteParams);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Flags, 16);
  EXPECT_NE(Dialogs->Boxes[0].Text.find("127.0.0.1"), std::string::npos) << Dialogs->Boxes[0].Text;
}

// "&Siguiente" first undoes what earlier wizards left, on a worker: the
// page's groups and buttons wait meanwhile (a box the page keeps disabled
// stays so after), its line shows the undo, and a Yes to the close question
// ends a wait on a server that never answers and leaves the page where it
// was, looking for no database.
TEST_F(RemotePagesTest, ACancelDuringTheUndoOfItsNextEndsTheWaitAndGoesNoFurther) {
  // Next first undoes what an earlier wizard left. The test makes that undo wait on a server that
  // never answers and cancels it from a timer.
  WalkToRemoteParams("Centro");
  TFormRemoteParams* p = FormRemoteParams;
  p->ComboBoxDBDriver->setCurrentIndex(1);
  p->EditDBServer->setText("127.0.0.1");
  p->EditDBPort->setText(QString::number(ClosedPort()));
  SilentServer silent;
  {
    // Records one database left by an earlier wizard on the silent server's port. The block ends
    // before Next reads it back.
    TInstallJournal journal("del Motor de Sincronización", "Centro");
    journal.Append({TInstallJournal::Database({drMySQL, "127.0.0.1", silent.Port(), "qen", "clave", "QEN_Centro"})});
  }
  // The timer's slot has to run while Click(btnNext) is still waiting on the undo.
  ScopedMessagePump pump;
  bool waited = false;
  bool pressed = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Does nothing until the undo's line is visible, and nothing after its one press.
    if (pressed || !p->LeftInstallations->isVisible()) return;
    // Captures the waiting state at that moment: both groups, Next and Back disabled, with only
    // Cancel left enabled.
    waited = !p->GroupDB->isEnabled() && !p->GroupService->isEnabled() && !p->btnNext->isEnabled() &&
             !p->btnBack->isEnabled() && p->ButtonCancel->isEnabled();
    // Set before the click, so a timeout that arrives during the click returns at once.
    pressed = true;
    Click(p->ButtonCancel);
  });
  timer.start(10);
  // Queued before Next, so the close question that Cancel raises is answered Yes.
  Answer({mrYes});  // to the close question
  Click(p->btnNext);
  timer.stop();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(waited);
  EXPECT_EQ(Current(), FormRemoteParams);
  // The close question and the database left: no word of the closed port.
  ASSERT_EQ(Dialogs->Boxes.size(), 2u);
  // The second box reports the left database as still there because the wait was canceled, and it
  // mentions no port.
  EXPECT_NE(Dialogs->Boxes[1].Text.find("salvo la base de datos \"QEN_Centro\" (se canceló la espera"),
            std::string::npos)
      << Dialogs->Boxes[1].Text;
  EXPECT_TRUE(p->GroupDB->isEnabled());
  EXPECT_TRUE(p->btnNext->isEnabled());
  // The box the page had disabled before the undo is not re-enabled when the page's controls come
  // back.
  EXPECT_FALSE(p->EditDBDataBase->isEnabled()) << "disabled on its own before the undo";
}

// Opens the initial data page directly. Its lists come from the distribution test server's
// data.json files.
TEST_F(RemotePagesTest, TheDataPageListsOptionalFilesAndKeepsTheChoiceOnReturn) {
  FormMain->ShowForm(FormRemoteDataFiles);
  TFormRemoteDataFiles* d = FormRemoteDataFiles;
  EXPECT_EQ(d->PanelTitle->text(), QString::fromUtf8("Selección de Datos Iniciales"));
  EXPECT_EQ(d->btnNext->text(), "&Instalar");
  EXPECT_EQ(d->LabelMain->text(), "Reportes:");
  EXPECT_TRUE(Dialogs->Boxes.empty());
  // Fixed files are never listed; "True" is not "true".
  const std::vector<std::string> data = {"+Clientes", "Productos", "Precios"};
  // Items read back as text with "+" before a checked entry: only Clientes is checked among the
  // data files.
  const std::vector<std::string> reports = {QString::fromUtf8("+Ventas por día").toStdString()};
  EXPECT_EQ(Items(d->CheckListBoxDataFiles), data);
  EXPECT_EQ(Items(d->CheckListBoxReportFiles), reports);
  ASSERT_TRUE(d->FJsonDataFiles.is_array());
  // Four entries in the JSON against three listed, so one entry is never shown.
  EXPECT_EQ(d->FJsonDataFiles.size(), 4u);

  // The technician's marks survive going back; a name new on the server
  // is added once.
  d->CheckListBoxDataFiles->item(0)->setCheckState(Qt::Unchecked);
  d->CheckListBoxDataFiles->item(2)->setCheckState(Qt::Checked);
  Click(d->btnBack);
  ASSERT_EQ(Current(), FormRemoteParams);
  nlohmann::json more = nlohmann::json::parse(kDataList);
  // The new entry is "selected", so it arrives checked, appended after the kept ones.
  more.push_back({{"name", "Proveedores"}, {"file", "Data/Proveedores.zip"}, {"selected", "true"}});
  Server->AddFile("Production/Data/data.json", more.dump());
  FormMain->ShowForm(FormRemoteDataFiles);
  const std::vector<std::string> again = {"Clientes", "Productos", "+Precios", "+Proveedores"};
  EXPECT_EQ(Items(d->CheckListBoxDataFiles), again);
  EXPECT_EQ(Items(d->CheckListBoxReportFiles), reports);
}

TEST_F(RemotePagesTest, InstallRebuildsTheListedEntriesFromTheChoice) {
  // Counts the built-in entries before any install, so the final count shows what the installs
  // added.
  const int builtIn = DistFiles->Count();
  FormMain->ShowForm(FormRemoteDataFiles);
  TFormRemoteDataFiles* d = FormRemoteDataFiles;
  Click(d->btnNext);
  EXPECT_EQ(Current(), FormRemoteInstall);
  // Entries are "name=file". Datos básicos and Inventario appear without being in the lists,
  // alongside the checked Clientes and Ventas por día.
  const std::vector<std::string> first = {
      QString::fromUtf8("Datos básicos=Data/Basicos.zip").toStdString(), "Clientes=Data/Clientes.zip",
      QString::fromUtf8("Ventas por día=Reports/Ventas.zip").toStdString(), "Inventario=Reports/Inventario.zip"};
  EXPECT_EQ(ListedEntries(), first);
  EXPECT_EQ(DistFiles->GetByID("Clientes")->FileType, dftData);
  EXPECT_EQ(DistFiles->GetByID("Inventario")->FileType, dftReport);

  // Back, another choice, install again: each chosen file once.
  FormMain->ShowForm(FormRemoteDataFiles);
  d->CheckListBoxDataFiles->item(0)->setCheckState(Qt::Unchecked);
  d->CheckListBoxDataFiles->item(1)->setCheckState(Qt::Checked);
  d->CheckListBoxReportFiles->item(0)->setCheckState(Qt::Unchecked);
  Click(d->btnNext);
  const std::vector<std::string> second = {QString::fromUtf8("Datos básicos=Data/Basicos.zip").toStdString(),
                                           "Productos=Data/Productos.zip", "Inventario=Reports/Inventario.zip"};
  EXPECT_EQ(ListedEntries(), second);
  // Only three above the built-in count: the first install's four entries are replaced, not added
  // to.
  EXPECT_EQ(DistFiles->Count(), builtIn + 3) << "the built-in entries stay";
}

// Each case breaks one folder's list. Showing the page must give one box and leave both lists as
// they were.
TEST_F(RemotePagesTest, AListThatCannotBeReadLeavesThePageWithWhatItHeld) {
  FormMain->ShowForm(FormRemoteDataFiles);
  TFormRemoteDataFiles* d = FormRemoteDataFiles;
  const std::vector<std::string> data = Items(d->CheckListBoxDataFiles);
  const std::vector<std::string> reports = Items(d->CheckListBoxReportFiles);
  struct Case {
    const char* name;
    const char* folder;
    const char* body;
  } cases[] = {
      {"not JSON", "Data", "no es json"},
      {"not a list", "Reports", R"({"name":"x"})"},
      {"a path out of the folder", "Data", R"([{"name":"x","file":"../../secreto.zip"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the list of one folder only; the other keeps its good list.
    Server->AddFile(std::string("Production/") + c.folder + "/data.json", c.body);
    Dialogs->Boxes.clear();
    // Showing is wrapped in GuardedCall; the page must still be current afterwards.
    GuardedCall([] { FormMain->ShowForm(FormRemoteDataFiles); });
    EXPECT_EQ(Current(), FormRemoteDataFiles);
    ASSERT_EQ(Dialogs->Boxes.size(), 1u);
    EXPECT_EQ(Dialogs->Boxes[0].Flags, 16);
    EXPECT_EQ(Items(d->CheckListBoxDataFiles), data);
    EXPECT_EQ(Items(d->CheckListBoxReportFiles), reports);
    // Restores the good list so the next case fails on its own file alone.
    Server->AddFile(std::string("Production/") + c.folder + "/data.json", c.folder == std::string("Data") ? kDataList
                                                                                                          : kReportList);
  }
}

// The pictures of the two pages, for docs/screenshots when
// QEN_SCREENSHOT_DIR names it.
TEST_F(RemotePagesTest, BothPagesRenderToPictures) {
  const std::string folder = ScreenshotFolder(Root);
  // Fills the page with plausible values so the picture shows a filled form.
  WalkToRemoteParams("Produccion");
  FormRemoteParams->EditDBServer->setText("localhost");
  FormRemoteParams->EditDBPort->setText("1433");
  FormRemoteParams->EditDBUser->setText("sa");
  FormRemoteParams->EditServicePort->setText("211");
  struct Shot {
    TFormBase* page;
    const char* file;
  } shots[] = {
      {FormRemoteParams, "05a-motor-parametros-llenos.png"},
      {FormRemoteDataFiles, "05b-motor-datos-iniciales.png"},
  };
  for (const Shot& s : shots) {
    FormMain->ShowForm(s.page);
    // Lets the shown page lay itself out before the window is grabbed.
    QApplication::processEvents();
    const QPixmap picture = FormMain->grab();
    const std::string path = folder + "/" + s.file;
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
    // A saved file of more than 1000 bytes, beyond a save that merely succeeded.
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }
}

}  // namespace
}  // namespace qen::test
