// The module page: numbering, detection of installed modules through the
// service table and the clients' executables once their installation ended
// (their uninstall entries), the undo of what an earlier wizard left half
// done, and its check on Next.
#include "WizardFixture.h"

#include <QTimer>

#include <algorithm>

#include "support/SilentServer.h"
#include "support/RecordingBackend.h"

#include "common/Settings.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallSteps.h"

namespace qen::test {
namespace {

class ModulesTest : public WizardTest {
protected:
  // Registers a service whose executable has an INI file beside it.
  void InstallService(const std::string& name, const std::string& port) {
    const std::string folder = Root + "/services/" + name;
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/Service.exe";
    std::ofstream(exe) << "#!/bin/sh\n";
    if (!port.empty()) std::ofstream(folder + "/Service.ini") << "[Config Service]\r\nPort=" << port << "\r\n";
    win::ServiceRecord record;
    record.name = name;
    record.displayName = name;
    record.binaryPathName = "\"" + exe + "\"";
    win::ServiceTable::System().Create(record);
  }
  // What an installation writes last: its uninstall entry.
  static void EndInstallation(const std::string& name) {
    win::RegistryHive::LocalMachine().OpenKey(UninstallKeyOf(name), true)->WriteString("DisplayName", name);
  }
  void InstallClients() {
    for (const auto& [folder, exe] : {std::pair{"POS", "Trov.QEN.ERP.POS.exe"},
                                      std::pair{"DaroDoveziVido", "Qen.BackOffice.exe"}}) {
      const std::string path = LocalPath + "/QEN/" + folder + "/Produccion";
      std::filesystem::create_directories(path);
      std::ofstream(path + "/" + exe) << "x";
    }
  }
};

TEST_F(ModulesTest, CaptionsAreNumberedInPageOrder) {
  WalkToModules();
  auto* m = FormSelecctionModules;
  struct Case {
    QCheckBox* box;
    const char* caption;
    int top;
  } cases[] = {{m->CheckBoxRemote, "1. &Motor de Sincronización", 80},
               {m->CheckBoxLocal, "2. Servidor &Tienda", 112},
               {m->CheckBoxPOS, "3. &Punto de Venta", 144},
               {m->CheckBoxZiziZivovuDadiraz, "4. &ZiziZivovu Dadiraz", 176},
               {m->CheckBoxLink, "5. &Enlace ERP", 208}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.box->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(c.box->geometry(), QRect(72, c.top, 305, 17));
  }
}

TEST_F(ModulesTest, InstalledServiceIsCheckedDisabledAndGivesItsPort) {
  InstallService("QEN_Remote_Produccion", "4444");
  InstallService("QEN_Local_Produccion", "");
  for (const char* name : {"QEN_Remote_Produccion", "QEN_Packet_Produccion", "QEN_Local_Produccion"})
    EndInstallation(name);
  WalkToModules();
  auto* m = FormSelecctionModules;
  EXPECT_TRUE(m->CheckBoxRemote->isChecked());
  EXPECT_FALSE(m->CheckBoxRemote->isEnabled());
  EXPECT_EQ(FormRemoteParams->EditServicePort->text(), "4444");
  EXPECT_TRUE(m->CheckBoxLocal->isChecked());
  EXPECT_FALSE(m->CheckBoxLocal->isEnabled());
  EXPECT_EQ(FormLocalParams->EditServicePort->text(), "") << "no INI file: the box is emptied";

  // Another identifier: the modules are not installed there.
  Click(m->btnBack);
  FormInstallationType->RadioGroupInstallationType->SetItemIndex(1);
  Click(FormInstallationType->btnNext);
  EXPECT_TRUE(m->CheckBoxRemote->isEnabled());
  EXPECT_TRUE(m->CheckBoxRemote->isChecked()) << "detection never unchecks";
  EXPECT_EQ(FormRemoteParams->EditServicePort->text(), "213");
}

TEST_F(ModulesTest, ClientsAreDetectedByTheirExecutable) {
  InstallClients();
  EndInstallation("QEN_POS_Produccion");
  EndInstallation("QEN_DaroDoveziVido_Produccion");
  WalkToModules();
  EXPECT_FALSE(FormSelecctionModules->CheckBoxPOS->isEnabled());
  EXPECT_FALSE(FormSelecctionModules->CheckBoxZiziZivovuDadiraz->isEnabled());
  EXPECT_TRUE(FormSelecctionModules->CheckBoxRemote->isEnabled());
}

// Files or services without the uninstall entry that ends an installation
// are what a run cut off left: the module is offered again.
TEST_F(ModulesTest, AModuleWhoseInstallationDidNotEndIsOfferedAgain) {
  InstallClients();
  InstallService("QEN_Remote_Produccion", "4444");
  InstallService("QEN_Local_Produccion", "216");
  EndInstallation("QEN_Remote_Produccion");  // the packet service's entry is missing
  WalkToModules();
  for (QCheckBox* box : {FormSelecctionModules->CheckBoxRemote, FormSelecctionModules->CheckBoxLocal,
                         FormSelecctionModules->CheckBoxPOS, FormSelecctionModules->CheckBoxZiziZivovuDadiraz}) {
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_TRUE(box->isEnabled());
  }
}

// A run an earlier wizard left half done (killed, or its machine stopped)
// is undone before the page counts anything, and the technician is told
// which installation it was.
TEST_F(ModulesTest, WhatAnEarlierWizardLeftHalfDoneIsUndoneAndToldFirst) {
  InstallClients();
  const std::string exe = LocalPath + "/QEN/POS/Produccion/Trov.QEN.ERP.POS.exe";
  {
    TInstallJournal journal("del Punto de Venta", "Produccion");
    journal.Append({TInstallJournal::Folder(LocalPath + "/QEN/POS/Produccion")});
  }  // its wizard is gone
  WalkToModules();
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text,
            "La instalación del Punto de Venta (identificador \"Produccion\") no terminó: el instalador se cerró antes "
            "de acabarla. Se deshizo lo que había hecho; el módulo se puede instalar de nuevo.");
  EXPECT_FALSE(std::filesystem::exists(exe));
  EXPECT_TRUE(FormSelecctionModules->CheckBoxPOS->isEnabled());
  // Shown again, the page has nothing more to tell.
  FormMain->ShowForm(FormSelecctionModules);
  EXPECT_EQ(Dialogs->Boxes.size(), 1u);
}

// The start's undo runs on a worker while the window answers. A journal
// whose database is on a server that accepts and never answers keeps it
// waiting: meanwhile a timer fires, the page shows what is being put back
// and repaints it, and its controls wait but "&Cancelar". The close
// question's Yes ends that wait at once (no 30 s time-out: the database is
// told as cancelled, not as a server that did not answer); the rest of the
// undo is done, another journal's too, the database stays in its journal
// for the next start and is told so (not as waiting for the module page,
// which the closing window never shows again), and the window closes once
// it is over.
TEST_F(ModulesTest, TheStartsUndoLeavesTheWindowAnsweringAndACancelEndsItsWaitOnAServer) {
  SilentServer silent;
  const std::string slow = LocalPath + "/QEN/RemoteService/Produccion";
  const std::string quick = LocalPath + "/QEN/POS/Produccion";
  std::filesystem::create_directories(slow);
  std::filesystem::create_directories(quick);
  {
    TInstallJournal journal("del Motor de Sincronización", "Produccion");
    journal.Append({TInstallJournal::Folder(slow),
                    TInstallJournal::Database({drMySQL, "127.0.0.1", silent.Port(), "qen", "clave", "QEN_Lenta"})});
  }
  {
    TInstallJournal journal("del Punto de Venta", "Produccion");
    journal.Append({TInstallJournal::Folder(quick)});
  }
  ScopedMessagePump pump;
  TLeftInstallationsUndo* undo = FormSelecctionModules->LeftInstallations;
  // The journals are undone in the order of their file names, which are
  // random: the point of sale's folder may be shown first, for as long as
  // its worker takes. What is checked waits for the line to name the
  // database, whose server keeps the worker waiting until the cancel.
  const QString waiting = QString::fromUtf8("Deshaciendo la base de datos \"QEN_Lenta\"");
  // The texts the undo's line was painted with, each once in a row, and
  // the paints of the database's.
  std::vector<QString> painted;
  int paints = 0;
  struct TPaints : QObject {
    QLabel& Line;
    const QString& Waiting;
    std::vector<QString>& Painted;
    int& Count;
    TPaints(QLabel& ALine, const QString& AWaiting, std::vector<QString>& APainted, int& ACount)
        : Line(ALine), Waiting(AWaiting), Painted(APainted), Count(ACount) {}
    bool eventFilter(QObject*, QEvent* AEvent) override {
      if (AEvent->type() != QEvent::Paint) return false;
      if (Painted.empty() || Painted.back() != Line.text()) Painted.push_back(Line.text());
      if (Line.text() == Waiting) ++Count;
      return false;
    }
  } counter(*undo->LabelUndo, waiting, painted, paints);
  undo->LabelUndo->installEventFilter(&counter);
  // Ticks of the timer while the line names the database: the window goes
  // on answering while the worker waits on the server.
  int ticks = 0;
  bool pressed = false;
  bool waited = false;  // the page's controls waited, "&Cancelar" did not
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (pressed || !undo->isVisible() || undo->LabelUndo->text() != waiting) return;
    if (++ticks < 3 || paints == 0) return;
    auto* page = FormSelecctionModules;
    waited = !page->btnNext->isEnabled() && !page->btnBack->isEnabled() && !page->CheckBoxPOS->isEnabled() &&
             page->ButtonCancel->isEnabled();
    pressed = true;
    Click(page->ButtonCancel);
  });
  timer.start(10);
  Answer({mrYes});  // to the close question
  WalkToModules();
  timer.stop();

  std::string shown;
  for (const QString& text : painted) shown += "\n  " + text.toStdString();
  EXPECT_TRUE(pressed) << "the window did not answer while the undo waited on the server; the line showed:" << shown;
  EXPECT_TRUE(waited);
  EXPECT_FALSE(undo->isVisible());
  EXPECT_TRUE(FormSelecctionModules->btnNext->isEnabled());
  EXPECT_TRUE(FormSelecctionModules->CheckBoxPOS->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(slow));
  EXPECT_FALSE(std::filesystem::exists(quick));
  // The close question, then both journals told.
  ASSERT_EQ(Dialogs->Boxes.size(), 3u);
  std::vector<std::string> told = {Dialogs->Boxes[1].Text, Dialogs->Boxes[2].Text};
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told[0],
            "La instalación del Motor de Sincronización (identificador \"Produccion\") no terminó: el instalador se "
            "cerró antes de acabarla. Se deshizo lo que había hecho, salvo la base de datos \"QEN_Lenta\" (se canceló "
            "la espera por el servidor MySQL en \"127.0.0.1:" +
                std::to_string(silent.Port()) +
                "\"). Revise lo que se indica. El instalador se cerrará ahora, como pidió; la próxima vez que lo "
                "abra, al llegar a la selección de módulos, intentará de nuevo deshacer lo que falta.");
  EXPECT_EQ(told[1],
            "La instalación del Punto de Venta (identificador \"Produccion\") no terminó: el instalador se cerró antes "
            "de acabarla. Se deshizo lo que había hecho; el módulo se puede instalar de nuevo.");
  // The window closes once the undo is over.
  EXPECT_TRUE(QTest::qWaitFor([] { return !FormMain->isVisible(); }, 60000));

  // The next start drops the database once a server answers.
  RecordingBackends server;
  server->SetDatabaseNames({"qen_lenta"});
  const std::vector<TLeftInstallation> next = UndoLeftInstallations();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(FullyUndone(next[0])) << LeftInstallationText(next[0]);
  const std::vector<std::string>& texts = server->Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "DROP DATABASE `QEN_Lenta`"), 1);
}

TEST_F(ModulesTest, OnlyInstalledModulesCheckedIsAWarningAndLinkIsNeverDetected) {
  InstallService("QEN_Remote_Produccion", "212");
  EndInstallation("QEN_Remote_Produccion");
  EndInstallation("QEN_Packet_Produccion");
  WalkToModules();
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "Favor de seleccionar por lo menos un módulo");

  FormSelecctionModules->CheckBoxLink->setChecked(true);
  Click(FormSelecctionModules->btnNext);
  EXPECT_EQ(Current(), FormLinkParams);
  // Back on the module page, the link's box is still to install.
  FormMain->ShowForm(FormSelecctionModules);
  EXPECT_TRUE(FormSelecctionModules->CheckBoxLink->isEnabled());
}

// The services' access token is checked once, on this page, before any
// module installs: a bad token stops a selection with a service module and
// names the setting; the clients alone need none.
TEST_F(ModulesTest, ABadAccessTokenStopsTheServiceModulesBeforeAnyInstalls) {
  WalkToModules();
  const std::string message = CheckAccessToken(std::nullopt)->Message;
  for (QCheckBox* box : {FormSelecctionModules->CheckBoxRemote, FormSelecctionModules->CheckBoxLocal,
                         FormSelecctionModules->CheckBoxLink}) {
    for (const char* bad : {"", "abc", "0123456789abcdef", "0123456789ABCDEF0"}) {
      SCOPED_TRACE(box->objectName().toStdString() + " " + bad);
      TSettings::SetOverride(SettingKeys::AccessToken, bad);
      box->setChecked(true);
      Dialogs->Boxes.clear();
      Click(FormSelecctionModules->btnNext);
      ASSERT_EQ(Dialogs->Boxes.size(), 1u);
      EXPECT_EQ(Dialogs->Boxes[0].Text, message);
      EXPECT_EQ(Current(), FormSelecctionModules);
      box->setChecked(false);
    }
  }
  TSettings::SetOverride(SettingKeys::AccessToken, "abc");
  FormSelecctionModules->CheckBoxPOS->setChecked(true);
  Dialogs->Boxes.clear();
  Click(FormSelecctionModules->btnNext);
  EXPECT_TRUE(Dialogs->Boxes.empty());
  EXPECT_EQ(Current(), FormPOSParams);
}

}  // namespace
}  // namespace qen::test
