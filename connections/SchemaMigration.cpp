// Database creation and migration: brings a MySQL or SQL Server database to
// the structure of the schema file in the program's folder, runs the
// migration statements newer than the recorded schema version, records the
// version and imports the initial data.
#include <algorithm>
#include <array>

#include "common/Util.h"
#include "common/xml/LibXml2Object.h"
#include "connections/Connections.h"
#include "connections/ScopedFlag.h"
#include "connections/SchemaFiles.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace {

using Version = std::array<int, 4>;

Version ParseVersion(const std::string& text) {
  Version v{0, 0, 0, 0};
  size_t from = 0;
  for (size_t part = 0; part < v.size(); ++part) {
    const size_t dot = text.find('.', from);
    const std::string item = text.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    int32_t n = 0;
    v[part] = TryStrToInt(item, n) ? n : 0;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return v;
}

// Every name the schema file gives that reaches a statement: tables,
// columns, indexes and the columns of indexes.
void CheckSchemaNames(TXmlObject& doc, const std::string& fileName) {
  const std::string file = "el archivo " + fileName;
  for (const TXmlNode& table : doc.SelectNodes("//table").Item) {
    CheckIdentifier(table.GetAttribute("name"), "tabla", file);
    for (const TXmlNode& field : table.SelectNodes(".//field").Item)
      CheckIdentifier(field.GetAttribute("name"), "campo", file);
    for (const TXmlNode& index : table.SelectNodes(".//index").Item) {
      if (index.HasAttribute("indexName")) CheckIdentifier(index.GetAttribute("indexName"), "índice", file);
      for (const auto& item : TDataBaseConnection::SplitFieldList(index.GetAttribute("fieldName")))
        CheckIdentifier(item, "campo de índice", file);
    }
  }
}

struct Migration {
  std::string Version;
  std::string Statement;
  bool Applies = false;  // newer than the recorded version and meant for this engine
};

// The highest version v for which every applying migration of a version up
// to v has run: what the database may record after `done` of them.
std::string SafeVersion(const std::vector<Migration>& list, size_t done, const std::string& recorded) {
  std::string best = recorded;
  for (size_t i = 0; i < done; ++i) {
    const std::string& v = list[i].Version;
    if (!list[i].Applies || !TDataBaseConnection::IsNewerVersion(v, best)) continue;
    bool pendingAtOrBelow = false;
    for (size_t j = done; j < list.size() && !pendingAtOrBelow; ++j)
      pendingAtOrBelow = list[j].Applies && !TDataBaseConnection::IsNewerVersion(list[j].Version, v);
    if (!pendingAtOrBelow) best = v;
  }
  return best;
}

}  // namespace

bool TDataBaseConnection::IsNewerVersion(const std::string& AVersion, const std::string& AOther) {
  return ParseVersion(AVersion) > ParseVersion(AOther);
}

void TDataBaseConnection::CreateUpdateDataBase(const std::string& ADataBaseName,
                                               const TCreateUpdateDataBaseEvent& AEvent) {
  CreateUpdateDataBase(ADataBaseName, {}, AEvent);
}

namespace {

void AppendVersionRow(TDataBaseConnection& db, const std::string& schema) {
  TClientDataSet row;
  row.SetData(db.Select("SELECT * FROM [Version] WHERE 1=0"));
  row.Append();
  row.FieldByName("ID").SetAsInteger(0);
  row.FieldByName("UUID").SetAsString(TUtil::NewUUID());
  row.FieldByName("CreationUserID").SetAsInteger(0);
  row.FieldByName("LastUpdateUserID").SetAsInteger(0);
  row.FieldByName("LastUpdate").SetAsDateTime(Now());
  row.FieldByName("Schema").SetAsString(schema);
  row.Post();
  db.Insert("Version", row);
}

}  // namespace

void TDataBaseConnection::CreateUpdateDataBase(const std::string& ADataBaseName,
                                               const std::vector<std::string>& ASkipTables,
                                               const TCreateUpdateDataBaseEvent& AEvent) {
  const TDriverOption driver = GetDriver();
  if (driver != drMySQL && driver != drMSSQL) throw Exception("Driver not supported");
  // Names in brackets take the engine's identifier quotes.
  ScopedFlag parse(FParseQueryBeforeRun, true);

  std::vector<std::string> databases;
  GetDatabaseNames(databases);
  const bool exists = std::any_of(databases.begin(), databases.end(),
                                  [&](const std::string& n) { return SameText(n, ADataBaseName); });
  const std::vector<Variant> name{Variant(ADataBaseName)};
  if (!exists) {
    if (driver == drMySQL) {
      Execute("CREATE SCHEMA [{0}] DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci ;", name);
    } else {
      Execute("CREATE DATABASE [{0}] COLLATE Modern_Spanish_CI_AS;", name);
      Execute("ALTER DATABASE [{0}] SET AUTO_CLOSE OFF;", name);
    }
  }
  Execute(driver == drMySQL ? "USE `{0}`;" : "USE [{0}];", name);
  // The session now works in that database: the catalogue queries and the
  // column cache must look there too.
  FConnection->SetDatabase(ADataBaseName);

  const std::string file = ProgramFolder() + SchemaFileName;
  TLibXml2Object doc;
  doc.LoadFromFile(file);
  doc.XPathInit();
  CheckSchemaNames(doc, file);

  std::vector<std::string> currentTables;
  GetTableNames(currentTables);
  std::vector<std::string> importList;
  const TXmlNodeList tables = doc.SelectNodes("//table");
  for (int i = 0; i < tables.Length; ++i) {
    const TXmlNode& table = tables.Item[static_cast<size_t>(i)];
    importList.push_back(table.GetAttribute("name"));
    CreateUpdateTable(table, tables.Length, i, currentTables, AEvent);
  }

  const std::string recorded =
      TUtil::VarToString(ExecuteScalar("SELECT [Schema] FROM [Version] WHERE ID IN (SELECT MAX(ID) FROM [Version])"));
  std::vector<Migration> migrations;
  for (const TXmlNode& node : doc.SelectNodes("//migration").Item) {
    Migration m;
    m.Version = node.GetAttribute("version");
    m.Statement = Trim(node.GetContent());
    const std::string dbms = node.HasAttribute("dbms") ? node.GetAttribute("dbms") : "all";
    m.Applies = IsNewerVersion(m.Version, recorded) && (dbms == "all" || GetDriverFromName(dbms) == driver);
    migrations.push_back(std::move(m));
  }
  // After each migration the version every earlier one is covered by is
  // recorded, so a failure part-way leaves the next run only what did not run.
  std::string progress = recorded;
  for (size_t i = 0; i < migrations.size(); ++i) {
    if (!migrations[i].Applies) continue;
    Execute(migrations[i].Statement);
    const std::string safe = SafeVersion(migrations, i + 1, recorded);
    if (safe != progress) {
      AppendVersionRow(*this, safe);
      progress = safe;
    }
  }

  // A row records a move of the version: a run that leaves it where it was
  // (a second run, a rerun after an interrupted import) adds none, and a
  // schema file older than the migrations that ran does not move it back,
  // which would make the next run repeat them.
  const std::string schema = doc.Root().GetAttribute("version");
  if (IsNewerVersion(schema, progress)) AppendVersionRow(*this, schema);
  ImportDataFiles(importList, ASkipTables, AEvent);
}

}  // namespace qen
