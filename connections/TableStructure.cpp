// Table structure of TDataBaseConnection from the platform's field
// definitions: column texts, CREATE TABLE and ALTER TABLE ADD, and the
// rebuild of a table whose columns differ (UpdateTable).
#include <algorithm>
#include <cstdio>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/Util.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"

namespace qen {

namespace {

struct DecimalDigits {
  int Precision, Scale;
};

// The digits of a decimal column for a numeric field definition. A BCD or
// FMTBcd definition that gives its precision keeps it and its scale (its
// size), so a column read back into definitions is made again alike. A
// float has no scale, whatever its size holds, and a decimal without a
// precision has neither: they get the schema's own decimal, 20 digits of
// which 6 after the point, or more where the definition asks for more.
DecimalDigits DecimalDigitsOf(const TFieldDef& def) {
  const bool decimal = def.DataType == ftBCD || def.DataType == ftFMTBcd;
  if (decimal && def.Precision > 0) return {def.Precision, def.Size};
  const int scale = decimal && def.Size > 6 ? def.Size : 6;
  return {std::max({def.Precision, scale, 20}), scale};
}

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
    case ftFloat: case ftCurrency: case ftExtended: case ftBCD: case ftFMTBcd: {
      name = pick("DECIMAL", "DECIMAL", "DECIMAL", "NUMERIC");
      if (!name) return {};
      const DecimalDigits d = DecimalDigitsOf(def);
      std::snprintf(buf, sizeof buf, "%s(%d,%d) ", name, d.Precision, d.Scale);
      return buf;
    }
    case ftDate:
      name = pick("DATE", "DATE", "DATE", "DATE");
      // The date group is written for every engine, also an unknown one.
      if (!name) name = "DATE";
      break;
    case ftTime: case ftDateTime: case ftTimeStamp: {
      const bool time = def.DataType == ftTime;
      name = time ? pick("TIME", "TIME", "TIME(7)", "TIME") : pick("DATETIME", "DATETIME", "DATETIME", "DATETIME");
      // MySQL keeps the digits of a second the definition gives (a column
      // read back gives its own: DATETIME stays DATETIME, DATETIME(3)
      // stays so), up to MySQL's six, and milliseconds when it gives none.
      if (driver == drMySQL) {
        const int digits = TDataBaseConnection::ColumnSecondDigits(def.DataType, def.Precision, driver);
        if (digits == 0) break;
        std::snprintf(buf, sizeof buf, "%s(%d) ", name, digits);
        return buf;
      }
      break;
    }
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

// Whether a table's column differs from the definition it should have. On
// MySQL a time's digits of a second count: a rebuild makes the column
// anew from the definition.
bool FieldDefDiffers(const TFieldDef& existing, const TFieldDef& target, bool checkNotNull, TDriverOption driver) {
  if (checkNotNull && existing.Required != target.Required && existing.Name != "ID") return true;
  const std::string a = TDataBaseConnection::GetFieldTypeName(existing.DataType);
  if (!SameText(a, TDataBaseConnection::GetFieldTypeName(target.DataType))) return true;
  if (driver == drMySQL && (a == "time" || a == "datetime"))
    return TDataBaseConnection::ColumnSecondDigits(existing.DataType, existing.Precision, driver) !=
           TDataBaseConnection::ColumnSecondDigits(target.DataType, target.Precision, driver);
  return a == "varchar" && existing.Size != target.Size;
}

void LogNormal(const std::string& text) {
  if (Logger) Logger->Log(text, llNormal);
}

bool IsBookkeepingTable(const std::string& table) {
  const std::string upper = UpperCase(table);
  return upper == "TROV" || upper == "TROVSTANDBY" || upper == "TROV_TMP" || upper == "TROVSTANDBY_TMP";
}

}  // namespace

int TDataBaseConnection::ColumnSecondDigits(TFieldType type, int precision, TDriverOption driver) {
  switch (driver) {
    case drMySQL:
      // The milliseconds every field keeps when the definition gives none.
      return precision == PrecisionNotGiven ? 3 : std::clamp(precision, 0, 6);
    case drMSSQL:
      return type == ftTime ? 6 : 3;
    default:
      return 6;
  }
}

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

bool TDataBaseConnection::UpdateTable(const std::string& ATableName, const TFieldDefs& ATargetFieldDefs,
                                      bool ACheckNotNull) {
  std::vector<std::string> names;
  GetTableNames(names);
  const std::string upper = UpperCase(ATableName);
  bool found = false;
  std::string list;
  for (const std::string& name : names) {
    found = found || UpperCase(name) == upper;
    list += "\r\n" + UpperCase(name);
  }
  if (!found) {
    LogNormal("Table not found: \"" + upper + "\" in:" + list);
    CreateTable(ATableName, ATargetFieldDefs);
    return true;
  }

  auto q = [this](const std::string& name) { return GetPrefix() + name + GetSuffix(); };
  TFieldDefs existing;
  {
    auto query = CreateDBQuery();
    query->SetSQL("SELECT * FROM " + q(ATableName) + " WHERE 1=0");
    query->Open();
    for (const db::FieldInfo& f : query->Fields())
      existing.Add(f.Name, static_cast<TFieldType>(f.Type), f.Size, f.Required).Precision = f.Precision;
  }
  bool matches = existing.Count() == ATargetFieldDefs.Count();
  for (const TFieldDef& target : ATargetFieldDefs) {
    if (!matches) break;
    const TFieldDef* old = existing.Find(target.Name);
    matches = old && !FieldDefDiffers(*old, target, ACheckNotNull, GetDriver());
  }
  if (matches) return false;

  LogNormal("Update schema: " + ATableName);
  auto run = [this](const std::string& statement) {
    Execute(statement);
    LogNormal(GetFixedStatement(statement));
  };
  auto count = [this, &q](const std::string& table) {
    return TUtil::VarToInt64(ExecuteScalar("SELECT COUNT(*) FROM " + q(table)));
  };
  const std::string copy = ATableName + "_tmp";
  std::string oldColumns;
  for (const TFieldDef& def : existing) oldColumns += q(def.Name) + ", ";
  if (oldColumns.size() >= 2) oldColumns.resize(oldColumns.size() - 2);
  const char* copyRows = "INSERT INTO {0}({1:nfq})\r\nSELECT {1:nfq} FROM {2}";
  bool originalDropped = false;
  StartTransaction();
  try {
    if (ExistsTable(copy)) {
      if (count(copy) > 0 && count(ATableName) == 0) throw Exception("\"" + copy + "\" already exists and has data!");
      run("DROP TABLE " + q(copy));
    }
    run(GetSqlCreateTableStatement(copy, existing));
    run(FormatSQL(copyRows, {Variant(q(copy)), Variant(oldColumns), Variant(q(ATableName))}));
    run("DROP TABLE " + q(ATableName));
    originalDropped = true;
    run(GetSqlCreateTableStatement(ATableName, ATargetFieldDefs));
    std::string kept;
    for (const TFieldDef& def : ATargetFieldDefs)
      if (existing.Find(def.Name)) kept += q(def.Name) + ", ";
    if (kept.size() >= 2) kept.resize(kept.size() - 2);
    run(FormatSQL(copyRows, {Variant(q(ATableName)), Variant(kept), Variant(q(copy))}));
    run("DROP TABLE " + q(copy));
    Commit();
  } catch (const std::exception& e) {
    const std::string failure = e.what();
    try {
      Rollback();
    } catch (...) {
    }
    // Engines that commit each DDL statement by themselves (MySQL) keep the
    // copy after the rollback; with the original table gone its rows are
    // put back into the table's old structure rather than left in the copy.
    if (originalDropped && ExistsTable(copy)) {
      try {
        if (ExistsTable(ATableName)) run("DROP TABLE " + q(ATableName));
        run(GetSqlCreateTableStatement(ATableName, existing));
        run(FormatSQL(copyRows, {Variant(q(ATableName)), Variant(oldColumns), Variant(q(copy))}));
        run("DROP TABLE " + q(copy));
      } catch (const std::exception& restore) {
        throw Exception("No se pudo actualizar la estructura de la tabla \"" + ATableName + "\" (" + failure +
                        ") ni restaurarla (" + restore.what() + "); sus datos quedan en la tabla \"" + copy + "\"");
      }
      throw Exception("No se pudo actualizar la estructura de la tabla \"" + ATableName +
                      "\"; se restauró la estructura anterior con sus datos: " + failure);
    }
    throw;
  }
  return true;
}

TFieldType TDataBaseConnection::GetFieldTypeDecimal() { return ftFloat; }

}  // namespace qen
