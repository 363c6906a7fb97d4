// Table structure of TDataBaseConnection from the platform's field
// definitions: column texts, CREATE TABLE and ALTER TABLE ADD, and the
// rebuild of a table whose columns differ (UpdateTable).
#include <cstdio>

#include "common/Util.h"
#include "connections/Connections.h"
#include "core/SysUtils.h"

namespace qen {

namespace {

// The column type with its trailing blank; empty when the engine has none.
std::string ColumnType(const TFieldDef& def, TDriverOption driver) {
  char buf[64];
  auto pick = [driver](const char* interbase, const char* mysql, const char* mssql, const char* sqlite) {
    switch (driver) {
      case drInterbase: return interbase;
      case drMySQL: return mysql;
      case drMSSQL: return mssql;
      case drSQLite: return sqlite;
      default: return static_cast<const char*>(nullptr);
    }
  };
  const char* name = nullptr;
  switch (def.DataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      std::snprintf(buf, sizeof buf, "%s(%d) ", "VARCHAR", def.Size);
      return buf;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
      name = pick("INTEGER", "INT", "INT", "INTEGER");
      break;
    case ftFloat: case ftCurrency: case ftExtended: case ftBCD: case ftFMTBcd:
      name = pick("DECIMAL", "DECIMAL", "DECIMAL", "NUMERIC");
      if (!name) return {};
      std::snprintf(buf, sizeof buf, "%s(%d,%d) ", name, def.Precision > 20 ? def.Precision : 20,
                    def.Size > 6 ? def.Size : 6);
      return buf;
    case ftDate:
      name = pick("DATE", "DATE", "DATE", "DATE");
      // The date group is written for every engine, also an unknown one.
      if (!name) name = "DATE";
      break;
    case ftTime:
      name = pick("TIME", "TIME(3)", "TIME(7)", "TIME");
      break;
    case ftDateTime: case ftTimeStamp:
      name = pick("DATETIME", "DATETIME(3)", "DATETIME", "DATETIME");
      break;
    case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftVariant:
      name = pick("LONGBLOB", "LONGBLOB", "VARBINARY(MAX)", "BLOB");
      break;
    case ftMemo: case ftWideMemo:
      name = pick("LONGTEXT", "LONGTEXT", "VARCHAR(MAX)", "TEXT");
      break;
    case ftLargeint: case ftLongWord:
      // Like texts and dates, written for every engine.
      return "BIGINT ";
    case ftBoolean:
      // Without a type MySQL and SQL Server refuse the column, and a table
      // rebuild would stop after dropping the table.
      name = pick("SMALLINT", "TINYINT(1)", "BIT", "BOOLEAN");
      break;
    default:
      return {};
  }
  if (!name) return {};
  return std::string(name) + " ";
}

bool IsBookkeepingTable(const std::string& table) {
  const std::string upper = UpperCase(table);
  return upper == "TROV" || upper == "TROVSTANDBY" || upper == "TROV_TMP" || upper == "TROVSTANDBY_TMP";
}

}  // namespace

std::string TDataBaseConnection::GetFieldDefStatement(const TFieldDef& fieldDef) {
  const char* nullability = "NULL";
  if ((fieldDef.Required && fieldDef.Name != "ID") || fieldDef.Name == "UUID") nullability = "NOT NULL";
  return GetPrefix() + fieldDef.Name + GetSuffix() + " " + ColumnType(fieldDef, GetDriver()) + nullability;
}

std::string TDataBaseConnection::GetSqlCreateTableStatement(const std::string& ATableName,
                                                            const TFieldDefs& AFieldDefs) {
  std::string columns;
  for (const TFieldDef& def : AFieldDefs) columns += GetFieldDefStatement(def) + ",\r\n";
  if (columns.size() >= 3) columns.resize(columns.size() - 3);
  columns += "\r\n";
  if (AFieldDefs.Find("UUID") && !IsBookkeepingTable(ATableName)) columns += ", PRIMARY KEY (UUID)\r\n";
  const std::string engine = GetDriver() == drMySQL ? " ENGINE=InnoDB" : "";
  return "CREATE TABLE " + GetPrefix() + ATableName + GetSuffix() + " (\r\n" + columns + ")" + engine;
}

std::string TDataBaseConnection::GetSqlAlterTableAddColumnStatement(const std::string& ATableName,
                                                                    const TFieldDef& AFieldDef) {
  // An added column is always nullable: existing rows have no value for it.
  const std::string column = StringReplace(GetFieldDefStatement(AFieldDef), "NOT NULL", "", true);
  const std::string table = GetPrefix() + ATableName + GetSuffix();
  switch (GetDriver()) {
    case drInterbase: case drMSSQL: return "ALTER TABLE " + table + " ADD " + column;
    case drMySQL: case drSQLite: return "ALTER TABLE " + table + " ADD COLUMN " + column;
    default: return {};
  }
}

void TDataBaseConnection::CreateTable(const std::string& tableName, const TFieldDefs& fieldDefs) {
  Execute(GetSqlCreateTableStatement(tableName, fieldDefs));
}

TFieldType TDataBaseConnection::GetFieldTypeDecimal() { return ftFloat; }

}  // namespace qen
