// The wizard by keyboard and by click, as a technician uses it: Enter, the
// "&" mnemonics, the focus after a refused Next, the installation-type
// choices, and the title of every page the module order can show.
#include "WizardFixture.h"
#include "wizard/Guard.h"

namespace qen::test {
namespace {

class KeyboardTest : public WizardTest {
protected:
  void SetUp() override {
    WizardTest::SetUp();
    FormMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormMain));
  }

  // Shows a page and puts the focus on one of its controls (none: where the
  // page put it).
  static void ShowWithFocus(TFormBase* page, QWidget* focus = nullptr) {
    FormMain->ShowForm(page);
    if (focus) focus->setFocus();
    QApplication::processEvents();
  }

  // A click on a choice's round mark (Qt takes clicks on the mark and the
  // caption only, not on the blank rest of the button).
  static void ClickChoice(int item) {
    QRadioButton* choice = FormInstallationType->RadioGroupInstallationType->Item(item);
    QTest::mouseClick(choice, Qt::LeftButton, Qt::NoModifier, QPoint(7, choice->height() / 2));
  }

  static void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : static_cast<QWidget*>(FormMain), key, modifiers);
  }
};

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonElseTheNextButton) {
  struct Case {
    const char* name;
    TFormBase* page;
    std::function<QWidget*()> focus;  // null: the page's own focus (its next button)
    TFormBase* expected;
  } cases[] = {
      {"splash, next focused on show", FormSplashScreen, nullptr, FormLicenseAgreement},
      {"licence, the accept button", FormLicenseAgreement, nullptr, FormInstallationType},
      {"type page, in a text box", FormInstallationType, [] { return FormInstallationType->EditDefaultLocalPath; },
       FormSelecctionModules},
      {"type page, the focused back button", FormInstallationType, [] { return FormInstallationType->btnBack; },
       FormLicenseAgreement},
      {"type page, on a choice", FormInstallationType,
       [] { return FormInstallationType->RadioGroupInstallationType->Item(1); }, FormSelecctionModules},
      {"module page, on a check box", FormSelecctionModules, [] { return FormSelecctionModules->CheckBoxPOS; },
       FormPOSParams},
  };
  FormSelecctionModules->CheckBoxPOS->setChecked(true);
  for (const Case& c : cases) {
    ShowWithFocus(c.page, c.focus ? c.focus() : nullptr);
    if (!c.focus) {
      EXPECT_EQ(QApplication::focusWidget(), c.page->btnNext) << c.name;
    }
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Current(), c.expected) << c.name;
    EXPECT_TRUE(Dialogs->Boxes.empty()) << c.name;
  }
  // The keypad's Enter does the same.
  ShowWithFocus(FormInstallationType, FormInstallationType->EditDefaultLocalPath);
  PressKey(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Current(), FormSelecctionModules);
}

TEST_F(KeyboardTest, EnterDoesNothingWhereNoNextButtonIsShown) {
  // Showing the installation page starts the installation; without a
  // distribution-file table it stops at once and the page stays with only
  // Cancel, as after any failed step.
  GuardedCall([] { ShowWithFocus(FormPOSInstall); });
  ASSERT_EQ(Current(), FormPOSInstall);
  Dialogs->Boxes.clear();
  PressKey(Qt::Key_Return);
  EXPECT_EQ(Current(), FormPOSInstall);
  EXPECT_TRUE(Dialogs->Boxes.empty());
}

TEST_F(KeyboardTest, MnemonicsPressTheirButtonsAndBoxes) {
  struct Case {
    const char* name;
    TFormBase* page;
    Qt::Key key;
    TFormBase* expected;
  } cases[] = {
      {"Alt+A accepts the licence", FormLicenseAgreement, Qt::Key_A, FormInstallationType},
      {"Alt+S is next", FormInstallationType, Qt::Key_S, FormSelecctionModules},
      {"Alt+A is back", FormSelecctionModules, Qt::Key_A, FormInstallationType},
  };
  for (const Case& c : cases) {
    ShowWithFocus(c.page);
    PressKey(c.key, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(Current(), c.expected, 2000);
  }

  ShowWithFocus(FormSelecctionModules);
  struct Box {
    Qt::Key key;
    QCheckBox* box;
  } boxes[] = {{Qt::Key_M, FormSelecctionModules->CheckBoxRemote},
               {Qt::Key_T, FormSelecctionModules->CheckBoxLocal},
               {Qt::Key_P, FormSelecctionModules->CheckBoxPOS},
               {Qt::Key_Z, FormSelecctionModules->CheckBoxZiziZivovuDadiraz},
               {Qt::Key_E, FormSelecctionModules->CheckBoxLink}};
  for (const Box& b : boxes) {
    ASSERT_FALSE(b.box->isChecked()) << b.box->objectName().toStdString();
    PressKey(b.key, Qt::AltModifier);
    QTRY_VERIFY2_WITH_TIMEOUT(b.box->isChecked(), qPrintable(b.box->objectName()), 2000);
  }

  Answer({mrNo});
  PressKey(Qt::Key_C, Qt::AltModifier);
  QTRY_COMPARE_WITH_TIMEOUT(Dialogs->Boxes.size(), size_t(1), 2000);
  EXPECT_EQ(Current(), FormSelecctionModules);
}

TEST_F(KeyboardTest, ARefusedNextLeavesTheFocusOnTheControlConcerned) {
  struct Case {
    int item;
    const char* other;
    const char* localPath;  // null: the test's folder
    const char* version;
    QWidget* focused;
  } cases[] = {
      {2, "  ", nullptr, "Production", FormInstallationType->EditOther},
      {0, "", "/no/such/folder", "Production", FormInstallationType->EditDefaultLocalPath},
      {0, "", nullptr, " ", FormInstallationType->ComboBoxVersions},
  };
  for (const Case& c : cases) {
    ShowWithFocus(FormInstallationType);
    ClickChoice(c.item);
    FormInstallationType->EditOther->setText(QString::fromUtf8(c.other));
    FormInstallationType->EditDefaultLocalPath->setText(
        QString::fromStdString(c.localPath ? c.localPath : LocalPath));
    FormInstallationType->ComboBoxVersions->setCurrentText(QString::fromUtf8(c.version));
    FormInstallationType->btnNext->setFocus();
    Dialogs->Boxes.clear();
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Current(), FormInstallationType);
    ASSERT_EQ(Dialogs->Boxes.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), c.focused) << Dialogs->Boxes[0].Text;
  }
}

// A click on a choice is what shows or hides the name box for "Otra" and
// changes every name built from the identifier.
TEST_F(KeyboardTest, EachInstallationTypeChoiceTakesEffectWhenClicked) {
  ShowWithFocus(FormInstallationType);
  FormInstallationType->EditOther->setText("Tienda 7");
  struct Case {
    int item;
    bool otherShown;
    const char* identifier;
  } cases[] = {{2, true, "Tienda7"}, {1, false, "Pruebas"}, {2, true, "Tienda7"}, {0, false, "Produccion"}};
  for (const Case& c : cases) {
    ClickChoice(c.item);
    EXPECT_EQ(FormInstallationType->EditOther->isVisible(), c.otherShown) << c.item;
    EXPECT_EQ(FormInstallationType->GetIdentifier(), c.identifier) << c.item;
  }
  // By keyboard: the arrow keys move the choice the same way.
  FormInstallationType->RadioGroupInstallationType->Item(0)->setFocus();
  PressKey(Qt::Key_Down);
  PressKey(Qt::Key_Down);
  EXPECT_EQ(FormInstallationType->RadioGroupInstallationType->ItemIndex(), 2);
  EXPECT_TRUE(FormInstallationType->EditOther->isVisible());
}

TEST_F(KeyboardTest, EveryPageTheModuleOrderShowsHasItsTitle) {
  auto* m = FormSelecctionModules;
  struct Case {
    QCheckBox* box;
    TFormBase* page;
    const char* title;
  } cases[] = {
      {m->CheckBoxRemote, FormRemoteParams, "Prerrequisitos Motor de Sincronización"},
      {m->CheckBoxLink, FormLinkParams, "Prerrequisitos Enlace QEN - Intelisis"},
      {m->CheckBoxLocal, FormLocalParams, "Prerrequisitos Servidor Tienda"},
      {m->CheckBoxPOS, FormPOSParams, "Prerrequisitos Punto de Venta"},
      {m->CheckBoxZiziZivovuDadiraz, FormZiziZivovuDadirazParams, "Prerrequisitos ZiziZivovu Dadiraz"},
      {nullptr, FormInstallationDone, "Instalación Finalizada"},
  };
  for (const Case& c : cases) {
    for (QCheckBox* box : {m->CheckBoxRemote, m->CheckBoxLocal, m->CheckBoxPOS, m->CheckBoxZiziZivovuDadiraz,
                           m->CheckBoxLink})
      box->setChecked(box == c.box);
    FormMain->NextModuleToInstall();
    ASSERT_EQ(Current(), c.page) << c.title;
    EXPECT_EQ(c.page->PanelTitle->text().toStdString(), c.title);
    EXPECT_TRUE(c.page->PanelTitle->isVisible()) << c.title;
  }
}

}  // namespace
}  // namespace qen::test
