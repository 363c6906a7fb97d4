// The installation-type page: the identifier, the names built from it, its
// checks and the service ports it proposes.
#include "WizardFixture.h"

namespace qen::test {
namespace {

// Sets the choice and then calls the page's click handler by hand, so the page reacts as it would
// to a click; the "other" text is written after the handler runs.
void Choose(int index, const char* other = "") {
  FormInstallationType->RadioGroupInstallationType->SetItemIndex(index);
  FormInstallationType->RadioGroupInstallationTypeClick();
  FormInstallationType->EditOther->setText(QString::fromUtf8(other));
}

// The identifier keeps only some characters. "Tienda Norte-1" loses its space and hyphen and gives
// "TiendaNorte1". "Sucursal Ñuñoa" loses its space and both non-ASCII letters and gives
// "Sucursaluoa". "a_b é 9" keeps the underscore and gives "a_b9". Each service and installation
// name is a fixed prefix followed by that identifier.
TEST_F(WizardTest, IdentifierAndNames) {
  struct Case {
    int item;
    const char* other;
    const char* identifier;
  } cases[] = {
      {0, "", "Produccion"},
      {1, "", "Pruebas"},
      {2, "Tienda Norte-1", "TiendaNorte1"},
      {2, "Sucursal Ñuñoa", "Sucursaluoa"},
      {2, "a_b é 9", "a_b9"},
  };
  for (const Case& c : cases) {
    Choose(c.item, c.other);
    const std::string id = c.identifier;
    EXPECT_EQ(FormInstallationType->GetIdentifier(), id);
    EXPECT_EQ(FormInstallationType->GetRemoteServiceName(), "QEN_Remote_" + id);
    EXPECT_EQ(FormInstallationType->GetPacketServiceName(), "QEN_Packet_" + id);
    EXPECT_EQ(FormInstallationType->GetLocalServiceName(), "QEN_Local_" + id);
    EXPECT_EQ(FormInstallationType->GetLinkServiceName(), "QEN_Link_" + id);
    EXPECT_EQ(FormInstallationType->GetPOSInstallationName(), "QEN_POS_" + id);
    EXPECT_EQ(FormInstallationType->GetDaroDoveziVidoInstallationName(), "QEN_DaroDoveziVido_" + id);
  }
}

TEST_F(WizardTest, OtherFieldIsShownOnlyForOther) {
  // The page is shown first, because a field on a hidden page never reports itself visible.
  FormMain->ShowForm(FormInstallationType);
  Choose(2, "Uno");
  EXPECT_TRUE(FormInstallationType->EditOther->isVisible());
  Choose(0);
  EXPECT_FALSE(FormInstallationType->EditOther->isVisible());
}

// A refused Next shows exactly one box and stays on the page. A passing Next shows no box and
// moves on to the module page.
TEST_F(WizardTest, ChecksOnNext) {
  struct Case {
    int item;
    const char* other;
    const char* localPath;  // null: the test's existing folder
    const char* version;
    const char* message;    // null: passes
  } cases[] = {
      {2, "   ", nullptr, "Production", "Es necesario especificar un identificador para la instalación"},
      // Only dropped characters would give an empty identifier.
      {2, "---", nullptr, "Production", "Es necesario especificar un identificador para la instalación"},
      {0, "", "/no/such/folder", "Production", "La ruta predeterminada no existe, favor de verificar"},
      {0, "", nullptr, "  ", "Seleccione una versión"},
      {1, "", nullptr, "MiVersion", nullptr},
  };
  for (const Case& c : cases) {
    // The page is shown again for each case, since a passing case leaves it.
    FormMain->ShowForm(FormInstallationType);
    // The boxes are cleared so that only this case's box is counted.
    Dialogs->Boxes.clear();
    Choose(c.item, c.other);
    // A null path falls back to the fixture's existing folder, so only the case meant to fail the
    // path check does.
    FormInstallationType->EditDefaultLocalPath->setText(
        QString::fromStdString(c.localPath ? c.localPath : LocalPath));
    FormInstallationType->ComboBoxVersions->setCurrentText(QString::fromUtf8(c.version));
    Click(FormInstallationType->btnNext);
    if (c.message) {
      ASSERT_EQ(Dialogs->Boxes.size(), 1u) << c.message;
      EXPECT_EQ(Dialogs->Boxes[0].Text, c.message);
      EXPECT_EQ(Current(), FormInstallationType);
    } else {
      EXPECT_TRUE(Dialogs->Boxes.empty());
      EXPECT_EQ(Current(), FormSelecctionModules);
    }
  }
}

// Production and test propose fixed ports and lock both fields. "Otra" empties both fields and
// leaves them editable.
TEST_F(WizardTest, ServicePortsFollowTheType) {
  struct Case {
    int item;
    const char* remote;
    const char* local;
    bool enabled;
  } cases[] = {{0, "212", "216", false}, {1, "213", "217", false}, {2, "", "", true}};
  for (const Case& c : cases) {
    FormMain->ShowForm(FormInstallationType);
    Choose(c.item, "Otra1");
    // This "999" is written before Next, so each case shows that Next replaces it, even with an
    // empty text for choice 2.
    FormRemoteParams->EditServicePort->setText("999");
    Click(FormInstallationType->btnNext);
    // The port checks mean nothing unless Next was accepted, hence ASSERT.
    ASSERT_EQ(Current(), FormSelecctionModules);
    EXPECT_EQ(FormRemoteParams->EditServicePort->text(), c.remote);
    EXPECT_EQ(FormLocalParams->EditServicePort->text(), c.local);
    EXPECT_EQ(FormRemoteParams->EditServicePort->isEnabled(), c.enabled);
    EXPECT_EQ(FormLocalParams->EditServicePort->isEnabled(), c.enabled);
  }
}

// These are the page's defaults, checked without choosing a type or showing the page.
TEST_F(WizardTest, RootFoldersComeFromTheSystemFolders) {
  EXPECT_EQ(FormInstallationType->edtDefaultPath->text().toStdString(),
            TUtilVcl::GetProgramFilesFolderPath() + "/QEN");
  EXPECT_TRUE(FormInstallationType->edtDefaultPath->isReadOnly());
  EXPECT_TRUE(FormInstallationType->CheckBoxForceDownloads->isChecked());
  EXPECT_EQ(FormInstallationType->ComboBoxVersions->currentText(), "Production");
  EXPECT_FALSE(FormInstallationType->EditURL->isVisible());
}

}  // namespace
}  // namespace qen::test
