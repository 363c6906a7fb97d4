// A table's indexes as a list (one record per index, its columns merged)
// and the re-creation of the indexes of such a list that a table lacks:
// the index side of rebuilding a table from field definitions.
#include "common/Globals.h"
#include "common/Logger.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

Variant TDataBaseConnection::GetIndexesSchema(const std::string& ATableName, bool AWithCompoundIndexes) {
  TClientDataSet raw;
  raw.SetData(Select(GetSQLStatementIndexSchema(ATableName)));

  TClientDataSet merged;
  for (const TFieldDef& def : raw.FieldDefs()) {
    TFieldDef& copy = merged.FieldDefs().Add(def.Name, def.DataType, def.Size);
    copy.Precision = def.Precision;
  }
  // The merged column list outgrows the width of one column name.
  if (TFieldDef* columns = merged.FieldDefs().Find("Column_name")) {
    columns->DataType = ftWideMemo;
    columns->Size = 0;
  }
  if (!merged.FieldDefs().Find("is_primary_key")) merged.FieldDefs().Add("is_primary_key", ftBoolean);
  merged.FieldDefs().Add("IsCompound", ftInteger);
  merged.CreateDataSet();

  const bool mysql = GetDriver() == drMySQL;
  for (raw.First(); !raw.Eof(); raw.Next()) {
    const std::string key = raw.FieldByName("Key_name").AsString();
    const std::string column = raw.FieldByName("Column_name").AsString();
    if (merged.Locate("Key_name", Variant(key), loCaseInsensitive)) {
      merged.Edit();
      TField& columns = merged.FieldByName("Column_name");
      columns.SetAsString(columns.AsString() + "," + column);
      merged.FieldByName("IsCompound").SetAsInteger(1);
    } else {
      merged.Append();
      for (int i = 0; i < raw.FieldCount(); ++i) {
        const TField& source = raw.Fields(i);
        if (TField* target = merged.FindField(source.FieldName())) target->SetValue(source.Value());
      }
      merged.FieldByName("IsCompound").SetAsInteger(0);
      if (mysql) merged.FieldByName("is_primary_key").SetAsBoolean(key == "PRIMARY");
    }
    merged.Post();
  }

  if (!AWithCompoundIndexes) {
    for (int i = merged.RecordCount(); i >= 1; --i) {
      merged.SetRecNo(i);
      if (merged.FieldByName("IsCompound").AsInteger() == 1) merged.Delete();
    }
  }
  merged.MergeChangeLog();
  return merged.Data();
}

void TDataBaseConnection::UpdateIndexes(const std::string& tableName, TDataSet& dsIndexDefs) {
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  for (; !dsIndexDefs.Eof(); dsIndexDefs.Next()) {
    const std::string column = dsIndexDefs.FieldByName("Column_name").AsString();
    if (UpperCase(column) == "UUID") continue;
    const std::string key = dsIndexDefs.FieldByName("Key_name").AsString();
    const TField* primaryField = dsIndexDefs.FindField("is_primary_key");
    const bool primary = primaryField && !primaryField->IsNull() && primaryField->AsBoolean();
    std::string name;
    if (!SameText(key, GetIndexName("", column)) && !primary) {
      name = "IX_" + tableName + "_" + key;
      if (name.size() > IdentifierMaxLength()) name.resize(IdentifierMaxLength());
      name = UpperCase(name);
    } else {
      name = GetIndexName(tableName, column);
    }
    try {
      query->SetSQL(GetSQLStatementCheckIndex(tableName, name));
      query->Open();
      const bool exists = !query->Eof();
      query->Close();
      if (exists) continue;
      const bool unique =
          dsIndexDefs.FieldByName("Non_unique").AsString() == "0" && !primary && UpperCase(column) != "ID";
      Execute(GetSqlCreateIndexStatement(tableName, name, column, unique, true));
    } catch (const std::exception& e) {
      if (Logger) Logger->Log(std::string("[UpdateIndexes] ") + e.what(), llWarning);
    }
  }
}

}  // namespace qen
