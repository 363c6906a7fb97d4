// Table, column and index statements of TDataBaseConnection: one "table"
// element of the schema file turned into CREATE TABLE, ALTER TABLE, CREATE
// INDEX and the table's synchronisation triggers, one text per engine.
#include "common/Util.h"
#include "common/xml/XmlObject.h"
#include "connections/BackendSupport.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace {

const char* const CRLF = "\r\n";
const char* const TriggerPrefixes[] = {"TR_BI_", "TR_AI_", "TR_AU_", "TR_AD_"};

int SizeOf(const std::string& text) { return TUtil::VarToInt(Variant(text)); }

void Notify(const TCreateUpdateDataBaseEvent& event, int max, int position, const std::string& text) {
  if (event) event(max, position, text);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (SameText(n, name)) return true;
  return false;
}

// The first `max` characters of an identifier, upper-cased.
std::string CutUpper(const std::string& name, uint16_t max) {
  return UpperCase(name.size() > max ? name.substr(0, max) : name);
}

// The existing column a schema field describes: by name, or by the name
// its origin ends with; case ignored.
const TField* FindExistingField(const TDataSet& ds, const std::string& name) {
  if (const TField* f = ds.FindField(name)) return f;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const std::string& origin = ds.Fields(i).Origin();
    const size_t dot = origin.rfind('.');
    if (SameText(dot == std::string::npos ? origin : origin.substr(dot + 1), name)) return &ds.Fields(i);
  }
  return nullptr;
}

}  // namespace

std::string TDataBaseConnection::GetSqlTypeFromSchema(const std::string& AType, const std::string& ASize) {
  const TDriverOption driver = GetDriver();
  auto beforeSql2008 = [&] { return driver == drMSSQL && TUtil::GetMayorFromVersion(ServerVersion()) < 10; };
  if (SameText(AType, "varchar")) return FormatSQL("VARCHAR({0})", {Variant(SizeOf(ASize))});
  if (SameText(AType, "int")) return "INT";
  if (SameText(AType, "longint")) return driver == drSQLite ? "INT" : "BIGINT";
  if (SameText(AType, "decimal")) return "DECIMAL(20,6)";
  if (SameText(AType, "datetime")) return driver == drMySQL ? "DATETIME(3)" : "DATETIME";
  if (SameText(AType, "date")) return beforeSql2008() ? "DATETIME" : "DATE";
  if (SameText(AType, "time")) {
    if (driver == drMySQL) return "TIME(3)";
    return beforeSql2008() ? "DATETIME" : "TIME";
  }
  if (SameText(AType, "blob")) {
    if (driver == drMySQL) return "LONGBLOB";
    return driver == drMSSQL ? "VARBINARY(MAX)" : "BLOB";
  }
  if (SameText(AType, "text")) {
    if (driver == drMSSQL) return "VARCHAR(MAX)";
    if (driver != drMySQL) return "TEXT";
    switch (SizeOf(ASize)) {
      case 8: return "TINYTEXT";
      case 16: return "TEXT";
      case 24: return "MEDIUMTEXT";
      case 32: return "LONGTEXT";
      default: return "TEXT";
    }
  }
  return {};
}

namespace {

// A column definition; `forAlter` leaves out what SQL Server's ALTER COLUMN
// does not take (IDENTITY and DEFAULT).
std::string ColumnDefinition(TDataBaseConnection& db, const TXmlNode& field, bool forAlter) {
  std::string text = FormatSQL("{0}{1}{2} {3}", {Variant(db.Prefix()), Variant(field.GetAttribute("name")),
                                                 Variant(db.Suffix()),
                                                 Variant(db.GetSqlTypeFromSchema(field.GetAttribute("type"),
                                                                                 field.GetAttribute("size")))});
  if (field.GetAttribute("notNull") == "true" || field.HasAttribute("pk")) text += " NOT NULL";
  const bool mssqlAlter = forAlter && db.Driver() == drMSSQL;
  if (field.GetAttribute("autoInc") == "true") {
    if (db.Driver() == drMySQL) text += " AUTO_INCREMENT";
    else if (db.Driver() == drMSSQL && !mssqlAlter) text += " IDENTITY";
  }
  const std::string def = field.GetAttribute("default");
  if (!def.empty() && !mssqlAlter) text += " DEFAULT " + def;
  return text;
}

}  // namespace

std::string TDataBaseConnection::GetSqlColumnFromSchema(const TXmlNode& ANodeField) {
  return ColumnDefinition(*this, ANodeField, false);
}

std::string TDataBaseConnection::GetSqlColumnsFromSchema(const TXmlNode& ANodeTable) {
  std::string columns, keys;
  for (const TXmlNode& field : ANodeTable.SelectNodes(".//field").Item) {
    columns += GetSqlColumnFromSchema(field) + "," + CRLF;
    if (field.HasAttribute("pk"))
      keys += ", " + FormatSQL("{0}{1}{2}", {Variant(Prefix()), Variant(field.GetAttribute("name")), Variant(Suffix())});
  }
  if (!keys.empty()) return columns + "PRIMARY KEY (" + keys.substr(2) + ")" + CRLF;
  if (columns.size() >= 3) columns.resize(columns.size() - 3);
  return columns + CRLF;
}

std::string TDataBaseConnection::GetSqlAlterTableAddColumnStatement(const std::string& ATableName,
                                                                    const TXmlNode& ANodeField) {
  const std::vector<Variant> values{Variant(ATableName), Variant(GetSqlColumnFromSchema(ANodeField))};
  switch (GetDriver()) {
    case drMySQL: case drSQLite: return FormatSQL("ALTER TABLE [{0}] ADD COLUMN {1:nfq}", values);
    case drMSSQL: case drInterbase: return FormatSQL("ALTER TABLE [{0}] ADD {1:nfq}", values);
    default: return {};
  }
}

std::string TDataBaseConnection::GetSqlAlterTableModifyColumnStatement(const std::string& ATableName,
                                                                       const TXmlNode& ANodeField) {
  const std::vector<Variant> values{Variant(ATableName), Variant(ColumnDefinition(*this, ANodeField, true))};
  switch (GetDriver()) {
    case drMySQL: case drSQLite: return FormatSQL("ALTER TABLE [{0}] MODIFY COLUMN {1:nfq}", values);
    case drMSSQL: case drInterbase: return FormatSQL("ALTER TABLE [{0}] ALTER COLUMN {1:nfq}", values);
    default: return {};
  }
}

std::string TDataBaseConnection::GetSqlAlterTableDropColumnStatement(const std::string& tableName,
                                                                     const std::string& fieldName) {
  const std::vector<Variant> values{Variant(Prefix()), Variant(Suffix()), Variant(tableName), Variant(fieldName)};
  switch (GetDriver()) {
    case drInterbase: return FormatSQL("ALTER TABLE {0}{2}{1} DROP {0}{3}{1}", values);
    case drMySQL: case drMSSQL: case drSQLite: return FormatSQL("ALTER TABLE {0}{2}{1} DROP COLUMN {0}{3}{1}", values);
    default: return {};
  }
}

std::vector<std::string> TDataBaseConnection::SplitFieldList(const std::string& AText) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = AText.find(',', from);
    items.push_back(Trim(AText.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return items;
}

std::string TDataBaseConnection::GetSqlCreateIndexStatement(const std::string& tableName,
                                                            const std::string& indexName,
                                                            const std::string& fieldList, bool unique, bool asc) {
  const bool mssql = GetDriver() == drMSSQL;
  const bool filtered = unique && mssql && TUtil::GetMayorFromVersion(ServerVersion()) >= 10;
  const std::string uniqueWord = unique && (!mssql || filtered) ? "UNIQUE" : "";
  const std::string direction = asc ? "ASC" : "DESC";
  const std::string prefix = Prefix();
  const std::string suffix = Suffix();
  const std::vector<std::string> items = SplitFieldList(fieldList);
  std::string columns;
  for (const auto& item : items) {
    if (!columns.empty()) columns += ", ";
    columns += Trim(FormatSQL("{0}{2}{1} {3}", {Variant(prefix), Variant(suffix), Variant(item), Variant(direction)}));
  }
  std::string text = FormatSQL("CREATE {5} INDEX {0}{2}{1} ON {0}{3}{1}( {4} )",
                               {Variant(prefix), Variant(suffix), Variant(indexName), Variant(tableName),
                                Variant(columns), Variant(uniqueWord)});
  if (filtered) {
    text += std::string(CRLF) + "WHERE";
    for (const auto& item : items)
      text += FormatSQL(" ({0}{2}{1} IS NOT NULL) AND", {Variant(prefix), Variant(suffix), Variant(item)});
    text.resize(text.size() - 4);
  }
  return text;
}

std::string TDataBaseConnection::GetIndexName(const std::string& ATable, const std::string& AField) {
  std::string name = "IX";
  if (!ATable.empty()) name += "_" + ATable;
  for (const auto& item : SplitFieldList(AField)) name += "_" + item;
  return CutUpper(name, IdentifierMaxLength());
}

std::string TDataBaseConnection::GetFieldTypeName(TFieldType AType) {
  switch (AType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      return "varchar";
    // An auto-increment column is an integer column the engine numbers.
    case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftShortint: case ftByte: case ftAutoInc:
      return "int";
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
      return "decimal";
    case ftDate: return "date";
    case ftTime: return "time";
    case ftDateTime: case ftTimeStamp: return "datetime";
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: return "blob";
    case ftMemo: case ftWideMemo: return "text";
    case ftLargeint: case ftLongWord: return "longint";
    default: return {};
  }
}

bool TDataBaseConnection::FieldDiffersFromSchema(const TField& AField, const TXmlNode& ANodeField) {
  if (AField.FieldName() == "ID") return false;
  // The engines never report an auto-increment column as required.
  const bool required = (ANodeField.GetAttribute("notNull") == "true" || ANodeField.GetAttribute("pk") == "true") &&
                        ANodeField.GetAttribute("autoInc") != "true";
  if (AField.Required() != required) return true;
  std::string type = ANodeField.GetAttribute("type");
  // SQL Server before 2008 has no DATE and TIME: those columns were made
  // DATETIME and read back as such.
  if ((SameText(type, "date") || SameText(type, "time")) &&
      GetSqlTypeFromSchema(type, ANodeField.GetAttribute("size")) == "DATETIME")
    type = "datetime";
  if (!SameText(GetFieldTypeName(AField.DataType()), type)) return true;
  if (SameText(type, "varchar") && SizeOf(ANodeField.GetAttribute("size")) != AField.Size()) return true;
  return false;
}

namespace {

// The name of an index element: "indexName" cut to the engine's length and
// upper-cased, or `fallback` when the element has none.
std::string IndexNameOf(const TXmlNode& index, uint16_t max, const std::string& fallback) {
  if (!index.HasAttribute("indexName")) return fallback;
  return CutUpper(index.GetAttribute("indexName"), max);
}

}  // namespace

void TDataBaseConnection::DropFieldIndexes(const TXmlNode& ANodeTable, const std::string& ATableName,
                                           const std::string& AFieldName) {
  for (const TXmlNode& index : ANodeTable.SelectNodes(".//index").Item) {
    for (const auto& item : SplitFieldList(index.GetAttribute("fieldName"))) {
      if (UpperCase(item) != UpperCase(AFieldName)) continue;
      // The name the index step made it under: over two columns without
      // "indexName" that joins both, and SQL Server refuses to alter a
      // column an index still uses.
      const std::string name =
          IndexNameOf(index, IdentifierMaxLength(), GetIndexName("", index.GetAttribute("fieldName")));
      if (!backend::PacketHasRows(Select(GetSQLStatementCheckIndex(ATableName, name)))) continue;
      Execute("DROP INDEX [{0}] ON [{1}]", std::vector<Variant>{Variant(name), Variant(ATableName)});
    }
  }
}

void TDataBaseConnection::CreateUpdateTable(const TXmlNode& ANodeTable, int AMax, int APosition,
                                            const std::vector<std::string>& ACurrentTables,
                                            const TCreateUpdateDataBaseEvent& AEvent) {
  const std::string t = ANodeTable.GetAttribute("name");
  const bool isNew = !Contains(ACurrentTables, t);
  Notify(AEvent, AMax, APosition, "Check table: " + t);

  for (const char* prefix : TriggerPrefixes) {
    const std::string trigger = prefix + t;
    if (backend::PacketHasRows(Select(GetSQLStatementCheckTrigger(t, trigger))))
      Execute("DROP TRIGGER [{0}];", std::vector<Variant>{Variant(trigger)});
  }

  if (isNew) {
    Notify(AEvent, AMax, APosition, "Creating table " + t);
    Execute("CREATE TABLE [{0}] (\r\n{1:nfq}){2};",
            std::vector<Variant>{Variant(t), Variant(GetSqlColumnsFromSchema(ANodeTable)),
                                 Variant(GetDriver() == drMySQL ? "ENGINE=InnoDB" : "")});
  } else {
    TClientDataSet existing;
    existing.SetData(Select("SELECT * FROM [{0}] WHERE 1=0", std::vector<Variant>{Variant(t)}));
    for (const TXmlNode& field : ANodeTable.SelectNodes(".//field").Item) {
      const std::string f = field.GetAttribute("name");
      const TField* column = FindExistingField(existing, f);
      if (!column) {
        Notify(AEvent, AMax, APosition, "Updating table " + t + ". Add field: " + f);
        Execute(GetSqlAlterTableAddColumnStatement(t, field));
      } else if (FieldDiffersFromSchema(*column, field)) {
        Notify(AEvent, AMax, APosition, "Updating table " + t + ". Alter field: " + f);
        DropFieldIndexes(ANodeTable, t, f);
        Execute(GetSqlAlterTableModifyColumnStatement(t, field));
      }
    }
  }

  for (const TXmlNode& index : ANodeTable.SelectNodes(".//index").Item) {
    const std::string fields = index.GetAttribute("fieldName");
    const std::string name = IndexNameOf(index, IdentifierMaxLength(), GetIndexName("", fields));
    if (backend::PacketHasRows(Select(GetSQLStatementCheckIndex(t, name)))) continue;
    Execute(GetSqlCreateIndexStatement(t, name, fields, index.GetAttribute("unique") == "true", true));
  }

  const bool trov = ANodeTable.GetAttribute("trov") == "true";
  const bool replication = ANodeTable.GetAttribute("trovReplication") == "true" &&
                           FConnection->UserParamValue("TrovReplication") == "True";
  if (!trov && !replication) return;
  for (int kind = 0; kind <= 3; ++kind) {
    if (kind == 0 && GetDriver() == drMSSQL) {
      const Variant found = Select(std::vector<std::string>{"SELECT 1", "FROM sys.objects o",
                                                            "INNER JOIN sys.objects t on t.object_id = o.parent_object_id",
                                                            "WHERE o.object_id = OBJECT_ID('[DF_{0}_UUID]')",
                                                            "AND t.object_id = OBJECT_ID('[{0}]')"},
                                   std::vector<Variant>{Variant(t)});
      if (!backend::PacketHasRows(found))
        Execute(TUtil::ConcatLn({"ALTER TABLE [dbo].[{0}] ADD CONSTRAINT [DF_{0}_UUID] ", "DEFAULT (newid()) FOR [UUID]"}),
                std::vector<Variant>{Variant(t)});
      continue;
    }
    Execute(GetTriggerStatement(t, kind, trov, replication));
  }
}

}  // namespace qen
