// The ERP configuration checks of the link: each check passing and failing
// over a table of answers, the statements' exact texts as the SQL Server
// back-end sends them, and the company checks against a real SQLite file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "support/RecordingBackend.h"
#include "support/TestFiles.h"
#include "wizard/installation/LinkValidation.h"

namespace qen::test {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

// The ERP database as a table of answers: a statement not in the table
// finds no row. Statements whose text holds FailOn fail.
class FakeErp : public TErpQuery {
public:
  Variant ExecuteScalar(const std::string& statement) override {
    Asked.push_back(statement);
    if (!FailOn.empty() && statement.find(FailOn) != std::string::npos) throw EDatabaseError("Invalid object name");
    auto it = Answers.find(statement);
    return it == Answers.end() ? Variant::Null() : it->second;
  }
  std::vector<std::string> SelectTexts(const std::string& statement, const std::string& field) override {
    Asked.push_back(statement + " -> " + field);
    return Companies;
  }

  std::map<std::string, Variant> Answers;
  std::vector<std::string> Companies;
  std::vector<std::string> Asked;
  std::string FailOn;
};

TAddResultEvent Collect(Lines& lines) {
  return [&lines](const std::string& text, bool passed) { lines.emplace_back(text, passed); };
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string CompanyStatement(const char* field, const char* table, const std::string& company) {
  return std::string("SELECT [") + field + "] FROM [" + table + "] WHERE [Empresa]=" + Quoted(company);
}

std::string ColumnTypeStatement(const std::string& table, const std::string& column) {
  return "SELECT DATA_TYPE FROM information_schema.columns WHERE TABLE_NAME=" + Quoted(table) +
         " AND COLUMN_NAME=" + Quoted(column);
}

const char* const kEntityStatement = "SELECT [object_id] FROM sys.objects WHERE name = 'TipoImpuesto' AND [type] = 'U' ";

// What the company's rows answer; Null where the row or value is missing.
struct CompanyRow {
  Variant found, multiUnits, level, returns, serialReturns, cashiers;
};

CompanyRow Healthy(const std::string& company) {
  return {Variant(company), Variant(true), Variant("Articulo"), Variant(true), Variant(true), Variant(1)};
}

void AnswerCompany(FakeErp& erp, const std::string& company, const CompanyRow& row) {
  const std::pair<std::string, Variant> answers[] = {
      {CompanyStatement("Empresa", "Empresa", company), row.found},
      {CompanyStatement("MultiUnidades", "EmpresaCfg2", company), row.multiUnits},
      {CompanyStatement("NivelFactorMultiUnidad", "EmpresaCfg2", company), row.level},
      {CompanyStatement("VentaDevSinAntecedente", "EmpresaCfg2", company), row.returns},
      {CompanyStatement("VentaDevSeriesSinAntecedente", "EmpresaCfg2", company), row.serialReturns},
      {CompanyStatement("Cajeros", "EmpresaCfg", company), row.cashiers},
  };
  for (const auto& [statement, value] : answers) erp.Answers[statement] = value;
}

const char* const kEmpresa = "Empresa";
const char* const kMulti = "Multi Unidades";
const char* const kLevel = "Nivel Factor Multi Unidades";
const char* const kReturns = "Permitir Devoluciones/Bonificaciones sin Antecedentes";
const char* const kSerialReturns = "Permitir Devoluciones/Bonificaciones sin Antecedentes (Serie/Lote)";
const char* const kCashiers = "Control Cajeros";

TEST(LinkValidationChecks, CompanySettingsPassAndFailOneByOne) {
  struct Case {
    const char* name;
    std::string company;
    std::function<void(CompanyRow&)> change;
    Lines expected;
  } cases[] = {
      {"everything set", "ACME", [](CompanyRow&) {},
       {{kEmpresa, true}, {kMulti, true}, {kLevel, true}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"multi-units null: no level line", "ACME", [](CompanyRow& r) { r.multiUnits = Variant::Null(); },
       {{kEmpresa, true}, {kMulti, false}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"multi-units off: passed, no level line", "ACME", [](CompanyRow& r) { r.multiUnits = Variant(false); },
       {{kEmpresa, true}, {kMulti, true}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"level differing in case only", "ACME", [](CompanyRow& r) { r.level = Variant("articulo"); },
       {{kEmpresa, true}, {kMulti, true}, {kLevel, false}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"level null", "ACME", [](CompanyRow& r) { r.level = Variant::Null(); },
       {{kEmpresa, true}, {kMulti, true}, {kLevel, false}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"returns, serial returns and cashiers off", "ACME",
       [](CompanyRow& r) {
         r.returns = Variant(false);
         r.serialReturns = Variant(0);
         r.cashiers = Variant::Null();
       },
       {{kEmpresa, true}, {kMulti, true}, {kLevel, true}, {kReturns, false}, {kSerialReturns, false}, {kCashiers, false}}},
      {"company name answered in other letter case", "Acme", [](CompanyRow& r) { r.found = Variant("ACME"); },
       {{kEmpresa, false}, {kMulti, true}, {kLevel, true}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"company that does not exist", "NADA", [](CompanyRow& r) { r = CompanyRow{}; },
       {{kEmpresa, false}, {kMulti, false}, {kReturns, false}, {kSerialReturns, false}, {kCashiers, false}}},
      {"no company chosen, even when a row answers", "", [](CompanyRow&) {},
       {{kEmpresa, false}, {kMulti, true}, {kLevel, true}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"quotes in the name reach SQL doubled", "O'Brien 'Hnos'", [](CompanyRow&) {},
       {{kEmpresa, true}, {kMulti, true}, {kLevel, true}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeErp erp;
    CompanyRow row = Healthy(c.company);
    c.change(row);
    AnswerCompany(erp, c.company, row);
    Lines lines;
    CheckCompanySettings(erp, c.company, Collect(lines));
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(LinkValidationChecks, CompanyStatementsAreAskedInOrderWithTheNameQuoted) {
  FakeErp erp;
  const std::string company = "D'Ávila; DROP TABLE Art --";
  AnswerCompany(erp, company, Healthy(company));
  Lines lines;
  CheckCompanySettings(erp, company, Collect(lines));
  const std::string q = "'D''Ávila; DROP TABLE Art --'";
  EXPECT_EQ(erp.Asked, (std::vector<std::string>{
                           "SELECT [Empresa] FROM [Empresa] WHERE [Empresa]=" + q,
                           "SELECT [MultiUnidades] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
                           "SELECT [NivelFactorMultiUnidad] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
                           "SELECT [VentaDevSinAntecedente] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
                           "SELECT [VentaDevSeriesSinAntecedente] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
                           "SELECT [Cajeros] FROM [EmpresaCfg] WHERE [Empresa]=" + q,
                       }));
  EXPECT_EQ(lines.front(), (std::pair<std::string, bool>{"Empresa", true}));
}

TEST(LinkValidationChecks, SincroIDColumnsFailOnlyWhenPresentWithAnotherType) {
  struct Case {
    const char* table;
    Variant type;
    Lines expected;
  } cases[] = {
      {"Art", Variant("timestamp"), {}},
      {"Art", Variant::Null(), {}},  // no such table or column
      {"Art", Variant(""), {}},
      {"Art", Variant("binary"), {{"Tipo de dato incorrecto en Art.SincroID", false}}},
      {"Art", Variant("Timestamp"), {{"Tipo de dato incorrecto en Art.SincroID", false}}},
      {"AnexoCta", Variant("rowversion"), {{"Tipo de dato incorrecto en AnexoCta.SincroID", false}}},
      {"ListaPreciosSubUnidad", Variant("int"), {{"Tipo de dato incorrecto en ListaPreciosSubUnidad.SincroID", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.type.ToString());
    FakeErp erp;
    for (const char* table : kLinkTables) erp.Answers[ColumnTypeStatement(table, "SincroID")] = Variant("timestamp");
    erp.Answers[ColumnTypeStatement(c.table, "SincroID")] = c.type;
    Lines lines;
    CheckSincroIDColumns(erp, Collect(lines));
    EXPECT_EQ(lines, c.expected);
    ASSERT_EQ(erp.Asked.size(), kLinkTables.size()) << "every link table is asked for";
    EXPECT_EQ(erp.Asked.front(), ColumnTypeStatement("AnexoCta", "SincroID"));
    EXPECT_EQ(erp.Asked.back(), ColumnTypeStatement("Art", "SincroID"));
  }
}

TEST(LinkValidationChecks, TipoImpuestoEntityPassesWhenTheTableExists) {
  for (const auto& [answer, passed] : {std::pair{Variant(1234567), true}, std::pair{Variant::Null(), false}}) {
    FakeErp erp;
    erp.Answers[kEntityStatement] = answer;
    Lines lines;
    CheckTipoImpuestoEntity(erp, Collect(lines));
    EXPECT_EQ(lines, (Lines{{"Entidad [TipoImpuesto]", passed}}));
    EXPECT_EQ(erp.Asked, std::vector<std::string>{kEntityStatement});
  }
}

TEST(LinkValidationChecks, RequiredColumnsFailWhenMissingOrOfAnotherType) {
  struct Case {
    const char* table;
    const char* column;
    Variant type;
    bool fails;
  } cases[] = {
      {"EmpresaGral", "TipoImpuesto", Variant("bit"), false},
      {"EmpresaGral", "TipoImpuesto", Variant::Null(), true},
      {"EmpresaGral", "TipoImpuesto", Variant("int"), true},
      {"MovTipo", "SubClave", Variant("nvarchar"), true},
      {"VentaD", "ContUso3", Variant("VARCHAR"), true},
      {"VentaD", "ContUso3", Variant(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column + " " + c.type.ToString());
    FakeErp erp;
    for (const TRequiredColumn& r : kRequiredColumns)
      erp.Answers[ColumnTypeStatement(r.Table, r.Column)] = Variant(r.DataType);
    erp.Answers[ColumnTypeStatement(c.table, c.column)] = c.type;
    Lines lines;
    CheckRequiredColumns(erp, Collect(lines));
    const Lines expected =
        c.fails ? Lines{{std::string(c.table) + "." + c.column + " no se encontró o su tipo de dato es incorrecto. (2)",
                         false}}
                : Lines{};
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(erp.Asked.size(), kRequiredColumns.size());
    EXPECT_EQ(erp.Asked.front(), ColumnTypeStatement("MovTipo", "SubClave"));
    EXPECT_EQ(erp.Asked.back(), ColumnTypeStatement("VentaD", "ContUso3"));
  }
}

// An ERP where nothing the link needs is there: every company line fails,
// no table adds a line, the entity and every required column fail.
TEST(LinkValidationChecks, AnEmptyErpFailsEveryCheckInOrder) {
  FakeErp erp;
  Lines lines;
  CheckErpConfiguration(erp, "ACME", Collect(lines));
  ASSERT_EQ(lines.size(), 5u + 1u + kRequiredColumns.size());
  EXPECT_EQ(lines[0], (std::pair<std::string, bool>{"Empresa", false}));
  EXPECT_EQ(lines[4], (std::pair<std::string, bool>{kCashiers, false}));
  EXPECT_EQ(lines[5], (std::pair<std::string, bool>{"Entidad [TipoImpuesto]", false}));
  EXPECT_EQ(lines[6].first, "MovTipo.SubClave no se encontró o su tipo de dato es incorrecto. (2)");
  for (const auto& line : lines) EXPECT_FALSE(line.second) << line.first;
}

TEST(LinkValidationChecks, AFailingQueryEndsTheRunAndKeepsTheLinesBefore) {
  FakeErp erp;
  AnswerCompany(erp, "ACME", Healthy("ACME"));
  erp.FailOn = "information_schema";
  Lines lines;
  EXPECT_THROW(CheckErpConfiguration(erp, "ACME", Collect(lines)), EDatabaseError);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(erp.Asked.size(), 7u) << "nothing is asked after the failure";
}

TEST(LinkValidationChecks, NextNeedsAVersionThenARunThenNoFailedLine) {
  struct Case {
    std::string version;
    size_t lines;
    bool anyFailed;
    TCheckResult expected;
  } cases[] = {
      {"", 0, false, CheckWarning(kErpVersionRequired, "ComboBoxVersion")},
      {"", 7, true, CheckWarning(kErpVersionRequired, "ComboBoxVersion")},
      {"4600", 0, false, CheckWarning(kErpValidationNotRun, "ButtonValidateCfg")},
      {"4600", 7, true, CheckWarning(kErpConfigurationFailed)},
      {"4600", 7, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckLinkValidationNext(c.version, c.lines, c.anyFailed), c.expected)
        << "'" << c.version << "' " << c.lines << " " << c.anyFailed;
}

// Through the SQL Server back-end on a recording engine: the statements as
// sent, the company as a literal (nothing bound), the answers read back.
TEST(LinkValidationRecorded, TheRunSendsEveryStatementAsTextOverOneSession) {
  RecordingBackends recording;
  TConnection params;
  params.SetDriver("MSSQL");
  std::unique_ptr<TDataBaseConnection> db = params.CreateDBConnection();
  const std::string company = "Comercial O'Higgins";
  const std::string q = "'Comercial O''Higgins'";

  recording->Answer("Empresa", {Variant(company)});
  recording->Answer("MultiUnidades", {Variant(true)});
  recording->Answer("NivelFactorMultiUnidad", {Variant("Articulo")});
  recording->Answer("VentaDevSinAntecedente", {Variant(true)});
  recording->Answer("VentaDevSeriesSinAntecedente", {Variant(false)});
  recording->Answer("Cajeros", {});  // no row
  for (const char* table : kLinkTables)
    recording->Answer("DATA_TYPE", {Variant(std::string(table) == "Venta" ? "binary" : "timestamp")});
  recording->Answer("object_id", {Variant(565577053)});
  for (const TRequiredColumn& c : kRequiredColumns)
    recording->Answer("DATA_TYPE", {Variant(std::string(c.Column) == "SubGrupo" ? "nvarchar" : c.DataType)});

  TErpDatabaseQuery query(*db);
  Lines lines;
  CheckErpConfiguration(query, company, Collect(lines));
  EXPECT_EQ(recording->AnswersLeft(), 0u);

  std::vector<std::string> expected{
      "<connect>",
      "SET LOCK_TIMEOUT 60000",
      "SELECT [Empresa] FROM [Empresa] WHERE [Empresa]=" + q,
      "SELECT [MultiUnidades] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
      "SELECT [NivelFactorMultiUnidad] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
      "SELECT [VentaDevSinAntecedente] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
      "SELECT [VentaDevSeriesSinAntecedente] FROM [EmpresaCfg2] WHERE [Empresa]=" + q,
      "SELECT [Cajeros] FROM [EmpresaCfg] WHERE [Empresa]=" + q,
  };
  for (const char* table : kLinkTables) expected.push_back(ColumnTypeStatement(table, "SincroID"));
  expected.push_back(kEntityStatement);
  for (const TRequiredColumn& c : kRequiredColumns) expected.push_back(ColumnTypeStatement(c.Table, c.Column));
  EXPECT_EQ(recording->Texts(), expected);
  for (const auto& values : recording->Values()) EXPECT_TRUE(values.empty()) << "nothing is bound";

  EXPECT_EQ(lines, (Lines{{kEmpresa, true},
                          {kMulti, true},
                          {kLevel, true},
                          {kReturns, true},
                          {kSerialReturns, false},
                          {kCashiers, false},
                          {"Tipo de dato incorrecto en Venta.SincroID", false},
                          {"Entidad [TipoImpuesto]", true},
                          {"SaldoU.SubGrupo no se encontró o su tipo de dato es incorrecto. (2)", false}}));
}

TEST(LinkValidationRecorded, CompaniesAreReadInTheOrderReturned) {
  RecordingBackends recording;
  TConnection params;
  params.SetDriver("MSSQL");
  std::unique_ptr<TDataBaseConnection> db = params.CreateDBConnection();
  recording->Answer("Empresa", {Variant("ACME"), Variant("D'Ávila"), Variant("ZETA")});
  TErpDatabaseQuery query(*db);
  EXPECT_EQ(LoadCompanies(query), (std::vector<std::string>{"ACME", "D'Ávila", "ZETA"}));
  EXPECT_EQ(recording->Texts().back(), "SELECT [Empresa] FROM [Empresa] ORDER BY [Empresa]");
}

// SQLite reads the bracketed names as SQL Server does, so the company
// checks and the company list run there for real.
TEST(LinkValidationSQLite, CompanyChecksRunOnARealDatabase) {
  TempDir dir("qen-link-validation");
  TConnection params;
  params.SetDriver("SQLite");
  params.SetDatabase(dir.str() + "/erp.db");
  std::unique_ptr<TDataBaseConnection> db = params.CreateDBConnection();
  db->Open();
  for (const char* statement : {
           "CREATE TABLE [Empresa] ([Empresa] VARCHAR(5) PRIMARY KEY)",
           "CREATE TABLE [EmpresaCfg2] ([Empresa] VARCHAR(5), [MultiUnidades] BIT, [NivelFactorMultiUnidad] "
           "VARCHAR(20), [VentaDevSinAntecedente] BIT, [VentaDevSeriesSinAntecedente] BIT)",
           "CREATE TABLE [EmpresaCfg] ([Empresa] VARCHAR(5), [Cajeros] BIT)",
           "INSERT INTO [Empresa] VALUES ('ZETA'), ('ACME'), ('O''B')",
           "INSERT INTO [EmpresaCfg2] VALUES ('ACME', 1, 'Articulo', 1, 1), ('ZETA', NULL, NULL, 0, 1), "
           "('O''B', 1, 'Unidad', 1, 0)",
           "INSERT INTO [EmpresaCfg] VALUES ('ACME', 1), ('ZETA', 1), ('O''B', 0)",
       })
    db->Execute(statement);

  TErpDatabaseQuery query(*db);
  EXPECT_EQ(LoadCompanies(query), (std::vector<std::string>{"ACME", "O'B", "ZETA"}));
  struct Case {
    const char* company;
    Lines expected;
  } cases[] = {
      {"ACME", {{kEmpresa, true}, {kMulti, true}, {kLevel, true}, {kReturns, true}, {kSerialReturns, true}, {kCashiers, true}}},
      {"ZETA", {{kEmpresa, true}, {kMulti, false}, {kReturns, false}, {kSerialReturns, true}, {kCashiers, true}}},
      {"O'B", {{kEmpresa, true}, {kMulti, true}, {kLevel, false}, {kReturns, true}, {kSerialReturns, false}, {kCashiers, false}}},
      {"acme", {{kEmpresa, false}, {kMulti, false}, {kReturns, false}, {kSerialReturns, false}, {kCashiers, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.company);
    Lines lines;
    CheckCompanySettings(query, c.company, Collect(lines));
    EXPECT_EQ(lines, c.expected);
  }
  db->Close();
}

}  // namespace
}  // namespace qen::test
