// The central engine's parameters and initial-data rules as plain code:
// each table row is what the page holds and what its button answers.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "wizard/installation/RemoteDataFileLists.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/RemoteParamsChecks.h"

namespace qen::test {
namespace {

TEST(RemoteParamsChecks, AnExistingDatabaseBlocksOnlyWhileItsBoxIsDisabled) {
  const std::vector<std::string> server = {"information_schema", "QEN_Produccion", "mysql"};
  const TCheckFailure exists{"La base de datos ya existe", "", false};
  struct Case {
    const char* name;
    std::string database;
    bool enabled;
    TCheckResult expected;
  } cases[] = {
      {"a new name", "QEN_Sucursal7", false, std::nullopt},
      {"an existing name", "QEN_Produccion", false, exists},
      {"whatever its case", "qen_PRODUCCION", false, exists},
      {"an enabled box uses the existing one", "QEN_Produccion", true, std::nullopt},
      {"a longer name is another", "QEN_Produccion2", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckRemoteDatabase(server, c.database, c.enabled), c.expected) << c.name;
  EXPECT_EQ(CheckRemoteDatabase({}, "QEN_Produccion", false), std::nullopt) << "an empty server";
}

TEST(RemoteParamsChecks, TheServicePortIsRequiredThenAPortThenFree) {
  const TCheckResult required = CheckWarning("El puerto del servicio remoto es un valor requerido", "EditServicePort");
  const TCheckResult taken = CheckWarning("El puerto para el servicio remoto se encuentra ocupado", "EditServicePort");
  const auto noPort = [](const char* text) {
    return CheckWarning(std::string("El valor del campo \"Puerto\" del servicio remoto no es un número de puerto: \"") +
                            text + "\". Escriba un número del 1 al 65535.",
                        "EditServicePort");
  };
  struct Case {
    const char* port;
    bool free;
    TCheckResult expected;
  } cases[] = {
      {"211", true, std::nullopt}, {"", true, required},         {" ", true, required},
      {"abc", true, noPort("abc")}, {"0", true, noPort("0")},    {"21 1", true, noPort("21 1")},
      {"2.5", true, noPort("2.5")}, {"211", false, taken},       {"0", false, noPort("0")},
      {"-5", false, noPort("-5")}, {"70000", false, noPort("70000")},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> asked;
    const auto available = [&](uint32_t p) {
      asked.push_back(p);
      return c.free;
    };
    EXPECT_EQ(CheckRemoteServicePort(c.port, available), c.expected) << "\"" << c.port << "\"";
    if (c.expected && c.expected->Message.find("ocupado") == std::string::npos) {
      EXPECT_TRUE(asked.empty()) << "only a port is probed: " << c.port;
    }
  }
}

// A port only the administrator may open is not "taken": the technician is
// told to run the installer as the administrator. Either service's check.
TEST(ServicePortChecks, AReservedPortAsksForTheAdministrator) {
  const auto taken = [](uint32_t) { return false; };
  const auto free = [](uint32_t) { return true; };
  const auto reserved = [](uint32_t port) { return port < 1024; };
  const struct {
    const char* port;
    std::function<bool(uint32_t)> available;
    TCheckResult remote, local;
  } cases[] = {
      {"212", taken,
       CheckWarning("El puerto 212 para el servicio remoto está reservado al administrador del sistema: ejecute el "
                    "instalador como administrador (root).",
                    "EditServicePort"),
       CheckWarning("El puerto 212 para el servicio local está reservado al administrador del sistema: ejecute el "
                    "instalador como administrador (root).",
                    "EditServicePort")},
      {"2120", taken, CheckWarning(kRemoteServicePortTaken, "EditServicePort"),
       CheckWarning(kLocalServicePortTaken, "EditServicePort")},
      {"212", free, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRemoteServicePort(c.port, c.available, reserved), c.remote) << c.port;
    EXPECT_EQ(CheckLocalServicePortFree(c.port, c.available, reserved), c.local) << c.port;
  }
}

nlohmann::json List() {
  return nlohmann::json::parse(R"([
    {"name":"Clientes","file":"Data/Clientes.zip","fixed":"false","selected":"true"},
    {"name":"Básicos","file":"Data/Basicos.zip","fixed":"true","selected":"false"},
    {"name":"Productos","file":"Data/Productos.zip","fixed":"True","selected":"TRUE"},
    {"name":"Precios","file":"Data/Precios.zip","fixed":false,"selected":true},
    {"name":"Clientes","file":"Data/Otro.zip","fixed":"false","selected":"false"},
    {"name":"Suelto","file":"Suelto.zip"},
    "no es un objeto"
  ])");
}

TEST(RemoteDataFileLists, OnlyTheExactTextTrueCounts) {
  struct Case {
    const char* element;
    const char* text;
  } cases[] = {
      {R"({"fixed":"true"})", "true"}, {R"({"fixed":true})", "true"}, {R"({"fixed":"True"})", "True"},
      {R"({"fixed":false})", "false"}, {R"({"fixed":1})", "1"},       {R"({"fixed":null})", ""},
      {R"({})", ""},                   {R"(["fixed"])", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ListMemberText(nlohmann::json::parse(c.element), "fixed"), c.text) << c.element;
}

TEST(RemoteDataFileLists, FillingListsEveryUnfixedNameOnceAndKeepsCheckMarks) {
  std::vector<TListedItem> list;
  FillCheckList(List(), list);
  const std::vector<TListedItem> first = {{"Clientes", true}, {"Productos", false}, {"Precios", true}, {"Suelto", false}};
  EXPECT_EQ(list, first);

  // Shown again: the technician's marks stay, only new names are added.
  list[0].Checked = false;
  list[1].Checked = true;
  nlohmann::json again = List();
  again.push_back({{"name", "Nuevo"}, {"file", "Data/Nuevo.zip"}, {"selected", "true"}});
  FillCheckList(again, list);
  const std::vector<TListedItem> second = {
      {"Clientes", false}, {"Productos", true}, {"Precios", true}, {"Suelto", false}, {"Nuevo", true}};
  EXPECT_EQ(list, second);
  FillCheckList(nlohmann::json::object(), list);
  EXPECT_EQ(list.size(), 5u) << "a body that is no list adds nothing";
}

TEST(RemoteDataFileLists, FixedAndCheckedFilesBecomeEntriesWithTheirRemoteFolder) {
  std::vector<TListedItem> list = {{"Clientes", true}, {"Productos", false}, {"Precios", false}, {"Suelto", true}};
  TDistFiles table;
  AddSelectedFiles(List(), list, dftReport, table);
  struct Expected {
    const char* id;
    const char* name;
    const char* folder;
  } expected[] = {
      {"Clientes", "Clientes.zip", "Data/"},
      {"Básicos", "Basicos.zip", "Data/"},
      // The second element named Clientes is checked through the same item.
      {"Clientes", "Otro.zip", "Data/"},
      {"Suelto", "Suelto.zip", ""},
  };
  ASSERT_EQ(table.Count(), 4);
  for (int i = 0; i < table.Count(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(table.Items(i)->ID, expected[i].id);
    EXPECT_EQ(table.Items(i)->Name, expected[i].name);
    EXPECT_EQ(table.Items(i)->RemoteFolder, expected[i].folder);
    EXPECT_EQ(table.Items(i)->FileType, dftReport);
    EXPECT_EQ(table.Items(i)->Plataform, dfpNone);
  }
}

}  // namespace
}  // namespace qen::test
