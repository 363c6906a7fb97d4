// The page flow of the host window: walking the pages, the close question,
// the exception handler and the order in which modules are installed.
#include "WizardFixture.h"
#include "wizard/installation/InstallRun.h"

#include "core/Codec.h"
#include "core/Exception.h"
#include "wizard/Guard.h"

namespace qen::test {
namespace {

// The whole question, line breaks included, is compared to the box's text in
// CancelAsksAndOnlyYesCloses, so any change to the wizard's wording has to be made here too.
const char* const kCloseQuestion =
    "El instalador no ha terminado. Si sale en éste momento, el programa no se instalará.\r\n"
    "Puede ejecutar el instalador en otro momento para completar la instalación.\r\n"
    "¿Salir del Instalador?";

// The layout is pinned in pixels: a page shown in the host fills the whole 664 by 501 window from
// its corner, with the banner on its left and the title and bottom panels at fixed heights.
TEST_F(WizardTest, WindowAndPageLayout) {
  EXPECT_EQ(FormMain->windowTitle(), "Instalador QEN");
  EXPECT_EQ(FormMain->size(), QSize(664, 501));
  FormMain->ShowForm(FormInstallationType);
  const TFormBase* page = Current();
  EXPECT_EQ(page->geometry(), QRect(0, 0, 664, 501));
  EXPECT_EQ(page->PanelBanner->geometry(), QRect(0, 0, 185, 501));
  EXPECT_EQ(page->PanelTitle->height(), 41);
  EXPECT_EQ(page->PanelBottom->height(), 48);
  struct Button {
    QPushButton* button;
    QRect geometry;
    const char* caption;
  } buttons[] = {{page->btnBack, {220, 11, 75, 25}, "< &Atras"},
                 {page->btnNext, {301, 11, 75, 25}, "&Siguiente >"},
                 {page->ButtonCancel, {390, 11, 75, 25}, "&Cancelar"}};
  // The caption is streamed with the geometry check, so a failing geometry names the button that
  // moved.
  for (const Button& b : buttons) {
    EXPECT_EQ(b.button->geometry(), b.geometry) << b.caption;
    EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
  }
}

// Remote and POS are both checked, so the modules page leads to Remote's parameters page first;
// the rest of the walk then stands in for each installation page finishing.
TEST_F(WizardTest, WalkFromSplashToDone) {
  FormMain->ShowForm(FormSplashScreen);
  EXPECT_FALSE(FormSplashScreen->btnBack->isVisible());
  Click(FormSplashScreen->btnNext);
  ASSERT_EQ(Current(), FormLicenseAgreement);
  EXPECT_TRUE(FormLicenseAgreement->RichEdit1->isReadOnly());
  EXPECT_FALSE(FormLicenseAgreement->RichEdit1->toPlainText().isEmpty());
  EXPECT_EQ(FormLicenseAgreement->btnNext->text(), "&Acepto");
  Click(FormLicenseAgreement->btnNext);
  ASSERT_EQ(Current(), FormInstallationType);
  Click(FormInstallationType->btnNext);
  ASSERT_EQ(Current(), FormSelecctionModules);

  FormSelecctionModules->CheckBoxRemote->setChecked(true);
  FormSelecctionModules->CheckBoxPOS->setChecked(true);
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Current(), FormRemoteParams);

  // An installation page disables its module's box and moves on.
  FormSelecctionModules->CheckBoxRemote->setEnabled(false);
  // The test expects NextModuleToInstall to skip a box that is checked but disabled, so disabling
  // Remote first is what makes POS's page come next.
  FormMain->NextModuleToInstall();
  ASSERT_EQ(Current(), FormPOSParams);
  FormSelecctionModules->CheckBoxPOS->setEnabled(false);
  FormMain->NextModuleToInstall();
  ASSERT_EQ(Current(), FormInstallationDone);
  EXPECT_FALSE(FormInstallationDone->ButtonCancel->isVisible());
  EXPECT_FALSE(FormInstallationDone->btnBack->isVisible());

  // The done page hides the window without asking, unlike Cancel on the other pages, so Dialogs
  // must stay empty.
  Click(FormInstallationDone->btnNext);
  EXPECT_FALSE(FormMain->isVisible());
  EXPECT_TRUE(Dialogs->Boxes.empty()) << "the done page closes without asking";
}

// The pages do not follow the order in which the boxes are checked: for example, Local then Link
// gives Link's page before Local's, and ZiziZivovuDadiraz comes after POS and Local.
TEST_F(WizardTest, ModuleOrderPutsTheLinkBeforeTheStoreServer) {
  struct Case {
    std::vector<QCheckBox*> checked;
    std::vector<TFormBase*> expected;
  };
  auto* m = FormSelecctionModules;
  const Case cases[] = {
      {{m->CheckBoxPOS, m->CheckBoxRemote}, {FormRemoteParams, FormPOSParams}},
      {{m->CheckBoxLocal, m->CheckBoxLink}, {FormLinkParams, FormLocalParams}},
      {{m->CheckBoxZiziZivovuDadiraz, m->CheckBoxPOS, m->CheckBoxLocal},
       {FormLocalParams, FormPOSParams, FormZiziZivovuDadirazParams}},
  };
  for (const Case& c : cases) {
    // Each case starts from all five boxes unchecked and enabled, since the case before it left
    // its boxes disabled as installed.
    for (QCheckBox* box : {m->CheckBoxRemote, m->CheckBoxLocal, m->CheckBoxPOS, m->CheckBoxZiziZivovuDadiraz,
                           m->CheckBoxLink}) {
      box->setChecked(false);
      box->setEnabled(true);
    }
    for (QCheckBox* box : c.checked) box->setChecked(true);
    // This list must be in the same order as the wizard's pages, so that the box disabled after
    // each page is the one whose page just showed; with another order the next expectation would
    // fail.
    std::vector<QCheckBox*> order = {m->CheckBoxRemote, m->CheckBoxLink, m->CheckBoxLocal, m->CheckBoxPOS,
                                     m->CheckBoxZiziZivovuDadiraz};
    for (TFormBase* expected : c.expected) {
      FormMain->NextModuleToInstall();
      EXPECT_EQ(Current(), expected) << expected->objectName().toStdString();
      // "Install" the first box still to do.
      for (QCheckBox* box : order)
        if (box->isChecked() && box->isEnabled()) {
          box->setEnabled(false);
          break;
        }
    }
    // Once every checked box is disabled, no module is left and the flow ends on the done page.
    FormMain->NextModuleToInstall();
    EXPECT_EQ(Current(), FormInstallationDone);
  }
}

// Answer queues the reply to the next box. After No, the window, its page and the terminating
// state are all as before; only Yes hides the window and sets Terminating.
TEST_F(WizardTest, CancelAsksAndOnlyYesCloses) {
  FormMain->ShowForm(FormSplashScreen);
  Answer({mrNo});
  Click(FormSplashScreen->ButtonCancel);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, kCloseQuestion);
  EXPECT_EQ(Dialogs->Boxes[0].Flags, 36);
  EXPECT_EQ(Dialogs->Boxes[0].Caption, "");
  EXPECT_TRUE(FormMain->isVisible());
  EXPECT_EQ(Current(), FormSplashScreen);
  EXPECT_FALSE(FormMain->Terminating());

  Answer({mrYes});
  Click(FormSplashScreen->ButtonCancel);
  EXPECT_EQ(Dialogs->Boxes.size(), 2u);
  EXPECT_FALSE(FormMain->isVisible());
  EXPECT_TRUE(FormMain->Terminating());
}

// close() returns false when the close question is answered No, so the close is refused; the
// second close takes the queued Yes.
TEST_F(WizardTest, CloseBoxOfTheWindowAsksLikeCancel) {
  FormMain->ShowForm(FormLicenseAgreement);
  Answer({mrNo, mrYes});
  EXPECT_FALSE(FormMain->close());
  EXPECT_TRUE(FormMain->isVisible());
  EXPECT_TRUE(FormMain->close());
  EXPECT_EQ(Dialogs->Boxes.size(), 2u);
}

// The Yes is given before the run starts and reaches TInstallRun through the window's cancel flag,
// so Execute throws EAbort instead of running its step, and the folder is never made.
TEST_F(WizardTest, YesDuringAnInstallationStopsBeforeTheNextStep) {
  Answer({mrYes});
  FormMain->ShowForm(FormSplashScreen);
  Click(FormSplashScreen->ButtonCancel);
  const std::string folder = Root + "/never";
  const auto install = [&] {
    TInstallRun run("de Prueba", "Produccion", FormMain->CancelFlag(), false);
    run.Execute({{"Creando estructura de directorios...", [&] { run.CreateDirectory(folder); }}});
  };
  EXPECT_THROW(install(), EAbort);
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The silent abort reaches no box and no log entry.
  GuardedCall(install);
  // The count is still 1, the close question alone, because GuardedCall shows nothing for the
  // abort.
  EXPECT_EQ(Dialogs->Boxes.size(), 1u);
}

TEST_F(WizardTest, WarningsAndErrorsReachTheHandler) {
  // LastErrorMessage is seeded so that the test can show a warning leaves it alone while an error
  // replaces it.
  LastErrorMessage = "previous";
  GuardedCall([] { throw EWarningException("Falta el servidor"); });
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "Falta el servidor");
  EXPECT_EQ(Dialogs->Boxes[0].Flags, 48);  // warning icon
  EXPECT_EQ(LastErrorMessage, "previous");
  EXPECT_NE(LogText(llWarning).find("Falta el servidor"), std::string::npos);

  GuardedCall([] { throw Exception("Sin conexión"); });
  ASSERT_EQ(Dialogs->Boxes.size(), 2u);
  EXPECT_EQ(Dialogs->Boxes[1].Text, "Sin conexión");
  EXPECT_EQ(Dialogs->Boxes[1].Flags, 16);  // stop icon
  EXPECT_EQ(LastErrorMessage, "Sin conexión");
  const std::string errors = LogText(llError);
  // The error log holds the message converted by Utf8ToAnsi after "Exception: ", so the search
  // string is converted the same way.
  EXPECT_NE(errors.find("Exception: " + Utf8ToAnsi("Sin conexión")), std::string::npos) << errors;

  // Something thrown that is not an exception is still an error.
  GuardedCall([] { throw 42; });
  EXPECT_EQ(Dialogs->Boxes.size(), 3u);
  EXPECT_EQ(Dialogs->Boxes[2].Flags, 16);
}

// WalkToModules reaches the modules page with no box checked, so Next is refused with a box and
// the page stays.
TEST_F(WizardTest, ValidationErrorFromAPageKeepsThePage) {
  WalkToModules();
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "Favor de seleccionar por lo menos un módulo");
  EXPECT_EQ(Current(), FormSelecctionModules);
}

TEST_F(WizardTest, ValuesAreKeptGoingBackAndForth) {
  WalkToModules();
  Click(FormSelecctionModules->btnBack);
  ASSERT_EQ(Current(), FormInstallationType);
  // The click handler is called after SetItemIndex, and coming back later must find EditOther
  // still visible and filled.
  FormInstallationType->RadioGroupInstallationType->SetItemIndex(2);
  FormInstallationType->RadioGroupInstallationTypeClick();
  FormInstallationType->EditOther->setText("Sucursal 7");
  FormInstallationType->ComboBoxVersions->setCurrentText("Develop");
  Click(FormInstallationType->btnNext);
  FormSelecctionModules->CheckBoxLink->setChecked(true);
  Click(FormSelecctionModules->btnBack);
  Click(FormInstallationType->btnBack);
  ASSERT_EQ(Current(), FormLicenseAgreement);
  Click(FormLicenseAgreement->btnNext);
  EXPECT_EQ(FormInstallationType->EditOther->text(), "Sucursal 7");
  EXPECT_TRUE(FormInstallationType->EditOther->isVisible());
  EXPECT_EQ(FormInstallationType->ComboBoxVersions->currentText(), "Develop");
  // The identifier drops the space of the edited text: "Sucursal 7" gives "Sucursal7".
  EXPECT_EQ(FormInstallationType->GetIdentifier(), "Sucursal7");
  Click(FormInstallationType->btnNext);
  EXPECT_TRUE(FormSelecctionModules->CheckBoxLink->isChecked());
}

}  // namespace
}  // namespace qen::test
