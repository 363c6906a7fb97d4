// Every port box of the wizard's pages, through the buttons that use it:
// one table of texts that are no port, each refused with the message that
// names the box, the box focused, the page kept, and no database
// connection tried with such a port.
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <string>
#include <vector>

#include "WizardFixture.h"
#include "support/RecordingBackend.h"
#include "wizard/FormLinkParams.h"
#include "wizard/FormLinkQENParams.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormPOSParams.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormZiziZivovuDadirazParams.h"
#include "wizard/installation/PortCheck.h"

namespace qen::test {
namespace {

// Texts the pages took as ports, or refused for the wrong reason.
const char* const kNoPorts[] = {" 216", "216 ", "+216", "$D8", "0x10", "-1", "0", "70000", "2147483648"};

// Fixture over the wizard fixture that pairs each port box with the button whose click checks it.
// The table is rebuilt from the global form pointers each time Boxes() is called, so the forms
// must already exist.
class PortBoxesTest : public WizardTest {
protected:
  // One row of the table: the page to show, the port box to fill, the button to click, and the
  // rule that CheckPort takes to produce the expected message for that box.
  struct Box {
    const char* name;
    TFormBase* page;
    QLineEdit* edit;
    QPushButton* button;
    // Passed to CheckPort for the expected text. Its Control field also decides whether the row
    // must leave the recording empty.
    TPortBox rule;
    // Fills the page's other fields so that the checks before the port's pass.
    std::function<void()> arrange;
  };

  std::vector<Box> Boxes() {
    // The store server page's Next checks the central server, its port and the chosen store. This
    // fills all three with valid values and one selected store, so only the service port can be
    // refused.
    const auto chooseStore = [] {
      TFormLocalParams* p = FormLocalParams;
      p->EditRemoteServer->setText("central");
      p->EditRemotePort->setText("212");
      p->ComboBoxStores->clear();
      p->ComboBoxStores->addItem(QString::fromUtf8("ID: 4 | Número: 004 | Nombre: Tienda"));
      p->ComboBoxStores->setCurrentIndex(0);
    };
    // clear() before addItem keeps one workstation, selected at index 0, however many times the
    // row's texts run.
    const auto station = [] {
      TFormPOSParams* p = FormPOSParams;
      p->EditLocalServer->setText("tienda");
      p->EditStoreID->setText("2");
      p->ComboBoxWorkstation->clear();
      p->ComboBoxWorkstation->addItem("CAJA01");
      p->ComboBoxWorkstation->setCurrentIndex(0);
    };
    // Sets both of the page's port boxes. The tested one is overwritten afterwards, because
    // arrange runs before the text goes in.
    const auto backOffice = [] {
      TFormZiziZivovuDadirazParams* p = FormZiziZivovuDadirazParams;
      p->EditStoreID->setText("7");
      p->EditRemoteServer->setText("central");
      p->EditRemotePort->setText("212");
      p->EditLocalPort->setText("");
    };
    // Fourteen rows. A box can appear twice when two buttons check it, as the point of sale's
    // store server port does through its test and its Next, each with its own rule. An empty
    // arrange leaves the page's other fields as they are.
    return {
        {"central engine, service port", FormRemoteParams, FormRemoteParams->EditServicePort,
         FormRemoteParams->btnNext, PortBoxes::RemoteService, [] {}},
        {"central engine, database port", FormRemoteParams, FormRemoteParams->EditDBPort,
         FormRemoteParams->ButtonDBTestConnection, PortBoxes::Database, [] {}},
        {"store server, central port (test)", FormLocalParams, FormLocalParams->EditRemotePort, FormLocalParams->Button1,
         PortBoxes::CentralServer, [] {}},
        {"store server, service port", FormLocalParams, FormLocalParams->EditServicePort, FormLocalParams->btnNext,
         PortBoxes::LocalService, chooseStore},
        {"store server, database port", FormLocalParams, FormLocalParams->EditDBPort,
         FormLocalParams->ButtonDBTestConnection, PortBoxes::Database, [] {}},
        {"point of sale, store server port (test)", FormPOSParams, FormPOSParams->EditLocalPort, FormPOSParams->Button1,
         PortBoxes::StoreServer, [] {}},
        {"point of sale, store server port", FormPOSParams, FormPOSParams->EditLocalPort, FormPOSParams->btnNext,
         PortBoxes::StoreServer, station},
        {"back office, store server port (test)", FormZiziZivovuDadirazParams,
         FormZiziZivovuDadirazParams->EditLocalPort, FormZiziZivovuDadirazParams->Button1, PortBoxes::StoreServer,
         [] { FormZiziZivovuDadirazParams->EditLocalServer->setText("tienda"); }},
        {"back office, store server port", FormZiziZivovuDadirazParams, FormZiziZivovuDadirazParams->EditLocalPort,
         FormZiziZivovuDadirazParams->btnNext, PortBoxes::BackOfficeLocal, backOffice},
        {"back office, central port (test)", FormZiziZivovuDadirazParams, FormZiziZivovuDadirazParams->EditRemotePort,
         FormZiziZivovuDadirazParams->Button2, PortBoxes::BackOfficeRemote, backOffice},
        {"back office, central port", FormZiziZivovuDadirazParams, FormZiziZivovuDadirazParams->EditRemotePort,
         FormZiziZivovuDadirazParams->btnNext, PortBoxes::BackOfficeRemote, backOffice},
        {"ERP link, central port (test)", FormLinkParams, FormLinkParams->EditRemotePort, FormLinkParams->Button1,
         PortBoxes::CentralServer, [] { FormLinkParams->EditRemoteServer->setText("central"); }},
        {"ERP link, database port", FormLinkParams, FormLinkParams->EditDBPort, FormLinkParams->ButtonDBTestConnection,
         PortBoxes::Database, [] {}},
        {"other ERPs' link, database port", FormLinkQENParams, FormLinkQENParams->EditDBPort,
         FormLinkQENParams->ButtonDBTestConnection, PortBoxes::Database,
         [] { FormLinkQENParams->ComboBoxERPName->setCurrentIndex(1); }},
    };
  }
};

// Each row is tried with every text of kNoPorts: nine clicks per box.
TEST_F(PortBoxesTest, EveryPortBoxRefusesWhatIsNoPortNamingTheBox) {
  WalkToModules();
  // The central engine's database answers from a recording: a connection
  // made with a refused port would show there.
  RecordingBackends recording;
  recording->SetDatabaseNames({"master"});
  for (const Box& b : Boxes()) {
    SCOPED_TRACE(b.name);
    // Pages are shown directly rather than walked to. The assert stops at the first page that does
    // not become current.
    FormMain->ShowForm(b.page);
    ASSERT_EQ(Current(), b.page);
    // A disabled widget cannot take focus, and some pages disable their port box. Without this,
    // the focus check would fail for a reason other than the refusal.
    b.edit->setEnabled(true);
    for (const char* text : kNoPorts) {
      SCOPED_TRACE(text);
      // Runs before setText. Otherwise arrange's own port values, such as "212" on the back office
      // page, would replace the text under test.
      b.arrange();
      b.edit->setText(QString::fromUtf8(text));
      // Both records are cleared per click, so the counts below cover this click alone.
      Dialogs->Boxes.clear();
      recording->Clear();
      Click(b.button);
      // Exactly one box: the refusal, with no later connection error behind it.
      ASSERT_EQ(Dialogs->Boxes.size(), 1u);
      // The expected wording comes from CheckPort with the same text and rule, so the message is
      // named once, in the check itself.
      EXPECT_EQ(Dialogs->Boxes[0].Text, CheckPort(text, b.rule)->Message);
      EXPECT_EQ(Dialogs->Boxes[0].Flags, 48) << "a warning";
      EXPECT_EQ(QApplication::focusWidget(), b.edit);
      EXPECT_EQ(Current(), b.page);
      // Only the database port rows carry this control name. Those buttons test a database
      // connection, which is what the recording would capture.
      if (std::string(b.rule.Control) == "EditDBPort") {
        EXPECT_TRUE(recording->Texts().empty()) << "no connection with a refused port";
      }
    }
  }
}

}  // namespace
}  // namespace qen::test
