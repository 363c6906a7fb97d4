// The column checks of the ERP configuration against the test MariaDB
// server, whose information_schema answers DATA_TYPE as SQL Server's does:
// a database of the test's own with the link's tables, some columns of the
// wrong type and some missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/TestSecrets.h"
#include "wizard/installation/LinkValidation.h"

namespace qen::test {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

class LinkValidationMySql : public ::testing::Test {
protected:
  void SetUp() override {
    SetTestMySql(Params);
    ASSERT_FALSE(Params.Server().empty() || Params.Port() == 0) << "no test MariaDB: run the tests through ./test.sh";
    Params.SetDatabase("");
    Db = Params.CreateDBConnection();
    Db->Open();
    Db->Execute("CREATE DATABASE `" + Name + "`");
    Db->Execute("USE `" + Name + "`");
  }
  void TearDown() override {
    if (!Db) return;
    db::test::DropTestDatabase([&](const std::string& sql) { Db->Execute(sql); }, Name);
    Db->Close();
  }

  // The database of this run, so that parallel runs use others.
  std::string Name = "qen_erp_" + RandomHex(4);
  TConnection Params;
  std::unique_ptr<TDataBaseConnection> Db;
};

TEST_F(LinkValidationMySql, ColumnChecksReadTheServersColumnTypes) {
  for (const char* statement : {
           // Right: a row version, every required column of its type.
           "CREATE TABLE Art (SincroID TIMESTAMP, Excento3 BIT, Excento2 BIT, TipoImpuesto1 VARCHAR(10), "
           "TipoImpuesto2 VARCHAR(10), TipoImpuesto3 VARCHAR(10), ContUso VARCHAR(20), ContUso2 VARCHAR(20), "
           "ContUso3 VARCHAR(20))",
           "CREATE TABLE MovTipo (SincroID TIMESTAMP, SubClave VARCHAR(20))",
           "CREATE TABLE EmpresaGral (TipoImpuesto BIT)",
           "CREATE TABLE SaldoU (SubGrupo VARCHAR(50))",  // no SincroID: no line
           "CREATE TABLE ValeSerie (SincroID TIMESTAMP, Empresa VARCHAR(5))",
           "CREATE TABLE VentaD (ContUso VARCHAR(20), ContUso2 VARCHAR(20), ContUso3 VARCHAR(20))",
           // Wrong: a binary row version, a number and a wide text where text is required.
           "CREATE TABLE Venta (SincroID BINARY(8), ContUso VARCHAR(20), ContUso2 INT, ContUso3 VARCHAR(20))",
           "CREATE TABLE Personal (SincroID BIGINT, DireccionNumeroInt TEXT)",
       })
    Db->Execute(statement);

  TErpDatabaseQuery query(*Db);
  Lines lines;
  const TAddResultEvent add = [&lines](const std::string& text, bool passed) { lines.emplace_back(text, passed); };
  CheckSincroIDColumns(query, add);
  CheckRequiredColumns(query, add);
  EXPECT_EQ(lines, (Lines{
                       {"Tipo de dato incorrecto en Personal.SincroID", false},
                       {"Tipo de dato incorrecto en Venta.SincroID", false},
                       {"Personal.DireccionNumeroInt no se encontró o su tipo de dato es incorrecto. (2)", false},
                       {"Personal.DireccionNumero no se encontró o su tipo de dato es incorrecto. (2)", false},
                       {"Venta.ContUso2 no se encontró o su tipo de dato es incorrecto. (2)", false},
                   }));
}

}  // namespace
}  // namespace qen::test
