// The pages' checks as plain functions: each table row is the values a page
// holds and the answer its Next button shows (message and focused control).
#include <gtest/gtest.h>

#include "support/TestFiles.h"
#include "core/Exception.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/ModuleSelectionChecks.h"

namespace qen::test {
namespace {

const char* const kNoIdentifier = "Es necesario especificar un identificador para la instalación";
const char* const kNoFolder = "La ruta predeterminada no existe, favor de verificar";
const char* const kNoVersion = "Seleccione una versión";

TEST(InstallationTypeChecks, FirstFailedCheckNamesItsMessageAndControl) {
  TempDir dir;
  const std::string folder = dir.str();
  WriteFile(dir / "file", "x");
  struct Case {
    const char* name;
    TInstallationTypeValues values;
    TCheckResult expected;
  } cases[] = {
      {"all defaults", {false, "", folder, "Production"}, std::nullopt},
      {"a typed version", {false, "", folder, "MiVersion"}, std::nullopt},
      {"other with a name", {true, "Tienda Norte-1", folder, "Production"}, std::nullopt},
      {"a hidden blank name is not read", {false, "   ", folder, "Production"}, std::nullopt},
      {"other blank", {true, "  \t ", folder, "Production"}, CheckWarning(kNoIdentifier, "EditOther")},
      {"other empty", {true, "", folder, "Production"}, CheckWarning(kNoIdentifier, "EditOther")},
      {"other reduces to nothing", {true, "---", folder, "Production"}, CheckWarning(kNoIdentifier, "EditOther")},
      {"other only accents", {true, "ñÑé", folder, "Production"}, CheckWarning(kNoIdentifier, "EditOther")},
      {"the name comes first", {true, "", "/no/such", " "}, CheckWarning(kNoIdentifier, "EditOther")},
      {"missing folder", {false, "", folder + "/missing", "Production"},
       CheckWarning(kNoFolder, "EditDefaultLocalPath")},
      {"empty folder text", {false, "", "", "Production"}, CheckWarning(kNoFolder, "EditDefaultLocalPath")},
      {"a file is no folder", {false, "", folder + "/file", "Production"},
       CheckWarning(kNoFolder, "EditDefaultLocalPath")},
      {"the folder comes before the version", {false, "", "/no/such", ""},
       CheckWarning(kNoFolder, "EditDefaultLocalPath")},
      {"blank version", {false, "", folder, "  "}, CheckWarning(kNoVersion, "ComboBoxVersions")},
      {"empty version", {false, "", folder, ""}, CheckWarning(kNoVersion, "ComboBoxVersions")},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckInstallationType(c.values), c.expected) << c.name;
}

TEST(InstallationTypeChecks, IdentifierOfEachChoice) {
  struct Case {
    int item;
    const char* other;
    const char* identifier;
  } cases[] = {
      {0, "ignored", "Produccion"}, {1, "ignored", "Pruebas"},    {2, "Tienda Norte-1", "TiendaNorte1"},
      {2, "Sucursal Ñuñoa", "Sucursaluoa"}, {2, "a_b é 9", "a_b9"}, {2, "---", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(InstallationIdentifier(c.item, c.other), c.identifier) << c.other;
  try {
    InstallationIdentifier(-1, "x");
    FAIL() << "no choice gave an identifier";
  } catch (const EWarningException&) {
    FAIL() << "no choice is an error, not a warning";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Identificador de la instalación invalido");
  }
}

TEST(InstallationTypeChecks, ServicePortsOfEachChoice) {
  struct Case {
    int item;
    TServicePortProposal ports;
  } cases[] = {{0, {"212", "216", false}}, {1, {"213", "217", false}}, {2, {"", "", true}}};
  for (const Case& c : cases) {
    const TServicePortProposal p = ProposedServicePorts(c.item);
    EXPECT_EQ(p.Remote, c.ports.Remote) << c.item;
    EXPECT_EQ(p.Local, c.ports.Local) << c.item;
    EXPECT_EQ(p.Editable, c.ports.Editable) << c.item;
  }
}

TEST(ModuleSelectionChecks, AtLeastOneModuleToInstall) {
  const TCheckResult none = CheckWarning("Favor de seleccionar por lo menos un módulo");
  struct Case {
    const char* name;
    std::vector<TModuleBoxState> boxes;
    TCheckResult expected;
  } cases[] = {
      {"nothing checked", {{false, true}, {false, true}, {false, true}, {false, true}, {false, true}}, none},
      {"only installed modules", {{true, false}, {true, false}, {false, true}, {false, true}, {false, true}}, none},
      {"one to install", {{true, false}, {false, true}, {false, true}, {false, true}, {true, true}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckModuleSelection(c.boxes), c.expected) << c.name;
}

}  // namespace
}  // namespace qen::test
