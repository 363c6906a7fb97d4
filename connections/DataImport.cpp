// The initial data import of TDataBaseConnection: the rows of the XML data
// files in the folder "Data" beside the program, and the address tables'
// SQL scripts, written into the tables of a created or updated database.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/Util.h"
#include "common/xml/XmlElementStream.h"
#include "connections/Connections.h"
#include "connections/SchemaCache.h"
#include "connections/SchemaFiles.h"
#include "core/Base64.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace fs = std::filesystem;

namespace {

const char* const EmptyOnlyTables[] = {"IntelisisTrov", "Updater"};
const char* const AddressTables[] = {"City", "County", "Neighborhood", "State", "ZipCode"};
const char* const EmptiedTables[] = {"Action", "TrovTable"};

template <size_t N>
bool IsOneOf(const std::string& name, const char* const (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* n) { return SameText(n, name); });
}

bool IsOneOf(const std::string& name, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return SameText(n, name); });
}

void Notify(const TCreateUpdateDataBaseEvent& event, int max, int position, const std::string& text) {
  if (event) event(max, position, text);
}

// The items between commas, as written (not trimmed).
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return items;
}

int NumberAt(const std::string& text, size_t from, size_t length) {
  return StrToInt(from < text.size() ? std::string_view(text).substr(from, length) : std::string_view());
}

int64_t Milliseconds(TDateTime value) { return std::llround(value * MSecsPerDay); }

bool IsBase64Field(TFieldType type) {
  switch (type) {
    case ftBlob: case ftGraphic: case ftArray: case ftStream: return true;
    default: return false;
  }
}

// Turns the identity-insert and auto-increment settings back off when one
// table of one file is done, also when a row failed.
class TableImportScope {
public:
  TableImportScope(TDataBaseConnection& db, const std::string& table) : FDb(db), FTable(table) {
    FDb.SetIdentityInsertOn(FTable);
    FOn = true;
  }
  ~TableImportScope() {
    FDb.SetIgnoreAutoIncrement(false);
    if (!FOn) return;
    try {
      FDb.SetIdentityInsertOff(FTable);
    } catch (...) {
      // The failure that ended the import is the one the caller hears of.
    }
  }

private:
  TDataBaseConnection& FDb;
  std::string FTable;
  bool FOn = false;
};

}  // namespace

TDriverOption TDataBaseConnection::GetDriverFromName(const std::string& AName) {
  if (SameText(AName, "mssql")) return drMSSQL;
  if (SameText(AName, "mysql")) return drMySQL;
  if (SameText(AName, "sqlite")) return drSQLite;
  return drUnknow;
}

TDateTime TDataBaseConnection::ParseDate(const std::string& AText) {
  return EncodeDate(NumberAt(AText, 0, 4), NumberAt(AText, 5, 2), NumberAt(AText, 8, 2));
}

namespace {

// A data file's values are read exactly, as microsecond stamps: the
// TDateTime the Parse functions give carries no microsecond after 2079.
int64_t DateUSecStamp(const std::string& AText) {
  return JoinUSecStamp(static_cast<int64_t>(TDataBaseConnection::ParseDate(AText)), 0);
}

// The microseconds of a time of day written "hh:mm:ss" with an optional
// fraction of a second (read to the microsecond; further digits, as SQL
// Server's seven, are cut). A time of 24 hours or more or a negative one
// (MySQL's TIME holds them) is no time of day: a time field cannot keep it.
int64_t TimeOfDayUSec(const std::string& AText) {
  const auto refuse = [&AText](const char* why) { return EConvertError("'" + AText + "' " + why); };
  const auto digit = [&AText](size_t at) { return at < AText.size() && AText[at] >= '0' && AText[at] <= '9'; };
  const auto number = [&AText](size_t at) { return (AText[at] - '0') * 10 + (AText[at + 1] - '0'); };
  if (!AText.empty() && AText[0] == '-') throw refuse("is a negative time, which no time of day is");
  size_t i = 0;
  int64_t hours = 0;
  for (; digit(i) && i < 9; ++i) hours = hours * 10 + (AText[i] - '0');
  if (i == 0 || i + 6 > AText.size() || AText[i] != ':' || !digit(i + 1) || !digit(i + 2) || AText[i + 3] != ':' ||
      !digit(i + 4) || !digit(i + 5))
    throw refuse("is not a valid time");
  const int64_t minutes = number(i + 1), seconds = number(i + 4);
  size_t p = i + 6;
  int64_t usec = 0;
  if (p < AText.size() && AText[p] == '.' && digit(p + 1))
    for (int64_t scale = 100000; digit(++p); scale /= 10) usec += (AText[p] - '0') * scale;
  if (p != AText.size() || minutes > 59 || seconds > 59) throw refuse("is not a valid time");
  if (hours > 23) throw refuse("is a time of 24 hours or more, which no time of day is");
  return ((hours * 60 + minutes) * 60 + seconds) * 1000000 + usec;
}

int64_t DateTimeUSecStamp(const std::string& AText) {
  const size_t blank = AText.find(' ');
  if (blank == std::string::npos) throw EConvertError("'" + AText + "' is not a valid date and time");
  return DateUSecStamp(AText.substr(0, blank)) + TimeOfDayUSec(AText.substr(blank + 1));
}

}  // namespace

TDateTime TDataBaseConnection::ParseTime(const std::string& AText) { return JoinDateTimeUSec(0, TimeOfDayUSec(AText)); }

TDateTime TDataBaseConnection::ParseDateTime(const std::string& AText) { return USecStampToDateTime(DateTimeUSecStamp(AText)); }

void TDataBaseConnection::SetIdentityInsertOn(const std::string& ATableName) {
  if (GetDriver() != drMSSQL) return;
  Execute(TUtil::ConcatLn({"IF OBJECTPROPERTY(OBJECT_ID('{0}'), 'TableHasIdentity') = 1",
                           "\tSET IDENTITY_INSERT [{0}] ON"}),
          std::vector<Variant>{Variant(ATableName)});
}

void TDataBaseConnection::SetIdentityInsertOff(const std::string& ATableName) {
  if (GetDriver() != drMSSQL) return;
  Execute(TUtil::ConcatLn({"IF OBJECTPROPERTY(OBJECT_ID('{0}'), 'TableHasIdentity') = 1",
                           "\tSET IDENTITY_INSERT [{0}] OFF"}),
          std::vector<Variant>{Variant(ATableName)});
}

namespace {

// What one table's import of one file knows of the table's rows. When the
// table was empty as its rows began (the usual first import), a row looked
// up by a UUID that no row of this import was saved with cannot be there:
// the look-up is answered without asking the database. UUIDs are compared
// upper-cased and without trailing blanks, so the engines' case-insensitive
// comparisons never find a row this misses; a row saved without a UUID
// ends the short cut for the table. Only a hash of each saved UUID is kept:
// a UUID whose hash is known is looked up, so a shared hash costs one query
// and never misses a row.
struct TableRows {
  TClientDataSet NewRecord;  // the table's columns, for new rows
  bool HasUUID = false;
  bool KnownEmptyAtStart = false;
  std::unordered_set<size_t> Saved;

  static size_t Normal(const std::string& uuid) {
    return std::hash<std::string>{}(UpperCase(TrimRight(uuid)));
  }
  bool CertainlyAbsent(const std::string& uuid) const {
    return KnownEmptyAtStart && HasUUID && !Saved.count(Normal(uuid));
  }
  void NoteInserted(const TDataSet& record) {
    if (!KnownEmptyAtStart || !HasUUID) return;
    const TField& uuid = record.FieldByName("UUID");
    if (uuid.IsNull() || uuid.AsString().empty()) KnownEmptyAtStart = false;
    else Saved.insert(Normal(uuid.AsString()));
  }
};

struct ImportContext {
  TDataBaseConnection& Db;
  const std::string& Table;
  const std::vector<std::string>& EntryKeys;  // key fields the caller gave for the table
  const std::string& File;
  const TCreateUpdateDataBaseEvent& Event;
  TableRows& Rows;
  int RowInFile = 0;  // the row being imported, counted among all rows of the file from 1
};

// A row's attribute by name (whatever its namespace), empty when absent.
std::string AttributeOf(const TXmlStreamElement& row, std::string_view name) {
  const std::string* value = row.Find(name);
  return value ? *value : std::string();
}

// The name of the table a row belongs to: its attribute "tableName" (in no
// namespace), as written; null when it has none.
const std::string* TableNameOf(const TXmlStreamElement& row) {
  for (const TXmlAttribute& a : row.Attributes)
    if (a.Name == "tableName") return &a.Value;
  return nullptr;
}

// Whether name, with the letters A to Z turned into a to z, is lowered.
bool IsLowerCaseOf(const std::string& lowered, const std::string& name) {
  if (name.size() != lowered.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    if (c != lowered[i]) return false;
  }
  return true;
}

// What a date or time column's value must be, for the technician.
const char* DateTimeForm(TFieldType type) {
  switch (type) {
    case ftDate: return "una fecha (aaaa-mm-dd)";
    case ftTime: return "una hora del día (hh:mm:ss, de 00:00:00 a 23:59:59.999999)";
    default: return "una fecha y hora (aaaa-mm-dd hh:mm:ss)";
  }
}

void AssignAttribute(const ImportContext& c, TField& field, const std::string& value) {
  int64_t (*parse)(const std::string&) = nullptr;
  switch (field.DataType()) {
    case ftDate: parse = DateUSecStamp; break;
    case ftTime: parse = TimeOfDayUSec; break;
    case ftDateTime: case ftTimeStamp: parse = DateTimeUSecStamp; break;
    default:
      if (IsBase64Field(field.DataType())) field.SetAsBytes(Base64Decode(value));
      else field.SetAsString(value);
      return;
  }
  try {
    field.SetValue(Variant::FromUSecStamp(parse(value)));
  } catch (const EConvertError& e) {
    if (Logger)
      Logger->Log("Data file \"" + c.File + "\", row " + std::to_string(c.RowInFile) + " (table " + c.Table +
                      "), column " + field.FieldName() + ": " + e.Message(),
                  llError);
    throw Exception("El archivo de datos \"" + c.File + "\" tiene en su fila " + std::to_string(c.RowInFile) +
                    " (tabla " + c.Table + "), columna \"" + field.FieldName() + "\", el valor \"" + value +
                    "\", que no es " + DateTimeForm(field.DataType()) +
                    ".\r\nCorrija ese valor en el archivo y vuelva a intentar la instalación.");
  }
}

// Writes one row of a data file. A new row without a UUID leaves the
// column out of its INSERT, so that the engine gives it one: SQL Server's
// column default (newid()) fills only a column an INSERT does not name, and
// an explicit NULL there left the row without a UUID, never synchronised.
// (MySQL's before-insert trigger fills a missing UUID either way.)
void SaveRow(TDataBaseConnection& db, const std::string& table, const TClientDataSet& record, bool isNew) {
  const TField* uuid = record.FindField("UUID");
  if (!isNew || !uuid || !uuid->IsNull()) return db.Save(table, record, false);
  const std::unique_ptr<TParams> fields = TDataBaseConnection::CreateDBParamsFromFields(record);
  TParams params;
  for (const TParam& p : *fields)
    if (!SameText(p.Name, uuid->FieldName())) params.Add(p.Name, p.DataType, p.Value).Size = p.Size;
  db.Insert(table, params);
}

// One row of a data file: found by its key fields or UUID and updated when
// newer, or inserted.
void ImportRow(ImportContext& c, const TXmlStreamElement& row, int k, int m) {
  TDataBaseConnection& db = c.Db;
  const std::string& t = c.Table;
  const std::vector<Variant> counts{Variant(k), Variant(m), Variant(t)};
  const std::string* dbms = row.Find("dbms");
  if (dbms && TDataBaseConnection::GetDriverFromName(*dbms) != db.Driver()) {
    Notify(c.Event, m, k, FormatSQL("Skip row (dbms) {0} of {1} from table: {2}", counts));
    return;
  }

  std::vector<std::string> keys = c.EntryKeys;
  const std::string* keyFields = row.Find("keyFields");
  if (keys.empty() && keyFields) {
    keys = SplitAtCommas(*keyFields);
    for (const auto& key : keys) CheckIdentifier(key, "campo llave", "el archivo " + c.File);
  }
  // The stored row when one is found; else a new record of the table's
  // layout, made once for the table.
  TClientDataSet stored;
  bool asked = true;
  if (!keys.empty()) {
    std::string condition = "WHERE 1=1";
    for (const auto& key : keys) {
      if (key == t) continue;
      condition += " AND " + FormatSQL("{1}{0}{2} = {3:sn}", {Variant(key), Variant(db.Prefix()),
                                                              Variant(db.Suffix()), Variant(AttributeOf(row, key))});
    }
    stored.SetData(db.Select("SELECT * FROM [{0}] {1:nfq}", std::vector<Variant>{Variant(t), Variant(condition)}));
  } else if (const std::string* uuid = row.Find("UUID"); uuid && !c.Rows.CertainlyAbsent(*uuid)) {
    stored.SetData(db.GetByUUID(t, *uuid));
  } else {
    asked = false;
  }

  const bool found = asked && !stored.IsEmpty();
  TClientDataSet& record = found ? stored : c.Rows.NewRecord;
  std::string storedUUID;
  bool hasStoredUUID = false;
  // A stored row keeps its key: a file's different ID would make the update
  // look for (and change) another row.
  std::vector<std::pair<TField*, Variant>> storedKeys;
  if (found) {
    record.First();
    TField* lastUpdate = record.FindField("LastUpdate");
    const std::string* rowUpdate = row.Find("LastUpdate");
    if (rowUpdate && lastUpdate) {
      const TDateTime storedAt = lastUpdate->IsNull() ? 0.0 : lastUpdate->AsDateTime();
      if (Milliseconds(TDataBaseConnection::ParseDateTime(*rowUpdate)) <= Milliseconds(storedAt)) {
        Notify(c.Event, m, k, FormatSQL("Skip row (LastUpdate) {0} of {1} from table: {2}", counts));
        return;
      }
    }
    record.Edit();
    if (TField* uuid = record.FindField("UUID")) {
      storedUUID = uuid->AsString();
      hasStoredUUID = true;
    }
    const TDBTablePtr columns = db.Schema().Tables().GetSafeTable(t, *db.Params());
    for (const TDBColumn& column : columns->Columns())
      if (column.IsPrimaryKey())
        if (TField* key = record.FindField(column.Name())) storedKeys.emplace_back(key, key->Value());
  } else {
    record.EmptyDataSet();
    record.Append();
  }

  const std::vector<TXmlAttribute>& attributes = row.Attributes;
  for (size_t i = 1; i < attributes.size(); ++i)
    if (TField* field = record.FindField(attributes[i].Name)) AssignAttribute(c, *field, attributes[i].Value);

  if (!row.Find("ID") && !found)
    if (TField* id = record.FindField("ID"))
      id->SetAsInteger(TUtil::VarToInt(db.ExecuteScalar("SELECT MAX(ID) FROM [{0}]", std::vector<Variant>{Variant(t)})) + 1);
  if (hasStoredUUID && record.FieldByName("UUID").AsString() != storedUUID)
    record.FieldByName("UUID").SetAsString(storedUUID);
  for (auto& [field, value] : storedKeys) field->SetValue(value);

  record.Post();
  SaveRow(db, t, record, !found);
  if (!found) c.Rows.NoteInserted(record);
  Notify(c.Event, m, k, FormatSQL("Update row {0} of {1} from table: {2}", counts));
}

}  // namespace

void TDataBaseConnection::ImportDataFiles(const std::vector<std::string>& ATables,
                                          const std::vector<std::string>& ASkipTables,
                                          const TCreateUpdateDataBaseEvent& AEvent) {
  const fs::path folder = fs::path(ProgramFolder()) / DataFolderName;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && SameText(entry.path().extension().string(), ".xml")) files.push_back(entry.path());
  // One order on every machine: by name.
  std::sort(files.begin(), files.end());

  // The table list's names reach statements.
  struct Entry {
    std::string Table;
    std::vector<std::string> Keys;
  };
  std::vector<Entry> entries;
  for (const auto& text : ATables) {
    std::vector<std::string> items = SplitAtCommas(text);
    for (const auto& item : items) CheckIdentifier(item, "tabla o campo llave", "la lista de tablas");
    entries.push_back(Entry{items.front(), std::vector<std::string>(items.begin() + 1, items.end())});
  }
  // The rows of each listed table in the current file, by the table's name
  // in small letters.
  std::unordered_map<std::string, int> counts;
  for (const Entry& entry : entries) counts.emplace(LowerCase(entry.Table), 0);

  for (const fs::path& path : files) {
    const std::string file = path.string();
    // The file is read as a stream, never held whole. A first reading checks
    // all of it, so a file that is not well-formed fails before any of its
    // rows is written, and counts each table's rows for the progress; each
    // table that has rows then reads the file again for them.
    TXmlElementStream rows(file, "rows", "row");
    for (auto& [table, count] : counts) count = 0;
    rows.Read([&](const TXmlStreamElement& row) {
      if (const std::string* name = TableNameOf(row)) {
        const auto counted = counts.find(LowerCase(*name));
        if (counted != counts.end()) ++counted->second;
      }
      return true;
    });
    for (const Entry& entry : entries) {
      const std::string& t = entry.Table;
      if (IsOneOf(t, ASkipTables)) continue;
      const std::vector<Variant> table{Variant(t)};
      if (IsOneOf(t, EmptyOnlyTables) && TUtil::VarToInt(ExecuteScalar("SELECT COUNT(*) FROM [{0}]", table)) > 0)
        continue;
      if (IsOneOf(t, AddressTables)) {
        const fs::path script = folder / (t + ".sql");
        if (TUtil::VarToInt(ExecuteScalar("SELECT COUNT(*) FROM [{0}]", table)) == 0 && fs::exists(script)) {
          TableImportScope scope(*this, t);
          Notify(AEvent, 2, 1, "Executing script for table: " + t);
          ExecuteScript(script.string());
        }
      }
      Notify(AEvent, 1, 0, "Search data for " + t);
      const std::string lowered = LowerCase(t);
      const int m = counts.at(lowered);
      if (m == 0) continue;
      TableImportScope scope(*this, t);
      if (IsOneOf(t, EmptiedTables)) Execute("TRUNCATE TABLE [{0}]", table);
      SetIgnoreAutoIncrement(true);
      TableRows known;
      known.NewRecord.SetData(Select("SELECT * FROM [{0}] WHERE 1=0", table));
      known.HasUUID = known.NewRecord.FindField("UUID") != nullptr;
      known.KnownEmptyAtStart = TUtil::VarToInt(ExecuteScalar("SELECT COUNT(*) FROM [{0}]", table)) == 0;
      ImportContext context{*this, t, entry.Keys, file, AEvent, known};
      int k = 0;
      rows.Read([&](const TXmlStreamElement& row) {
        ++context.RowInFile;
        const std::string* name = TableNameOf(row);
        if (name == nullptr || !IsLowerCaseOf(lowered, *name)) return true;
        ImportRow(context, row, ++k, m);
        return k < m;
      });
    }
  }
}

}  // namespace qen
