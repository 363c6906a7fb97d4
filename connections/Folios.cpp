// Business look-ups of the product's document model that its programs share:
// folios (document numbers), default concepts and target statuses, the
// per-store counters of the table "initial" and extra data-type rules.
#include <nlohmann/json.hpp>

#include "common/Util.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace {

// Treats a null field and a value of 0 alike, as "no value".
bool IsZeroOrNull(const TField& f) { return f.IsNull() || TUtil::VarToInt64(f.Value()) == 0; }

// The counter's key as it is stored and looked up: upper-cased, at most
// InitialKeyLength characters.
constexpr size_t InitialKeyLength = 8;

// For example, "store_total_x" becomes "STORE_TO".
std::string InitialKey(const std::string& keyfield) { return Utf8Copy(UpperCase(keyfield), 0, InitialKeyLength); }

}  // namespace

std::string TDataBaseConnection::GetFolio(int AStoreID, const std::string& AWorkstation, int ADocumentTypeID,
                                          int ADocumentConceptID) {
  return GetFolio(AStoreID, AWorkstation, ADocumentTypeID, ADocumentConceptID, false, nullptr);
}

std::string TDataBaseConnection::GetFolio(int AStoreID, const std::string& AWorkstation, int ADocumentTypeID,
                                          int ADocumentConceptID, bool AIgnorePrefix) {
  return GetFolio(AStoreID, AWorkstation, ADocumentTypeID, ADocumentConceptID, AIgnorePrefix, nullptr);
}

// Returns the folio's current number, padded to its length and prefixed, and stores the number
// plus one. The row is saved and then queued for the bookkeeping table. When no folio row matches,
// a new one is added that hands out "1" and stores 2 for the next call.
std::string TDataBaseConnection::GetFolio(int AStoreID, const std::string& AWorkstation, int ADocumentTypeID,
                                          int ADocumentConceptID, bool AIgnorePrefix, std::string* APrefix) {
  // Folios are kept per workstation only when global option 20004 is exactly "1".
  const bool perWorkstation =
      ExecuteScalar("SELECT Val FROM ConfigurationGlobalOption WHERE ConfigurationOptionDefinitionID=20004")
          .ToString() == "1";
  // When folios are not per workstation, the filter compares with '' instead. Through COALESCE
  // this matches rows whose workstation is null or empty.
  const Variant workstation = perWorkstation ? Variant(AWorkstation) : Variant::Null();
  TClientDataSet rows;
  // A row with the requested concept sorts ahead of the generic row with concept 0 (or null), so
  // the specific one wins.
  rows.SetData(Select(std::vector<std::string>{"SELECT *", "FROM Folio", "WHERE", "  StoreID={0} AND",
                                               "  DocumentTypeID={1} AND",
                                               "  COALESCE(DocumentConceptID,0) IN (0, {2}) AND",
                                               "  COALESCE(Workstation,'')={3:s}", "ORDER BY",
                                               "  COALESCE(DocumentConceptID,0) DESC"},
                      std::vector<Variant>{Variant(AStoreID), Variant(ADocumentTypeID), Variant(ADocumentConceptID),
                                           perWorkstation ? workstation : Variant("")}));
  // The override is followed one level only, and the parent row replaces the whole result.
  if (!rows.Eof() && !IsZeroOrNull(rows.FieldByName("OverrideParentID")))
    rows.SetData(GetByID("Folio", TUtil::VarToInt(rows.FieldByName("OverrideParentID").Value())));

  std::string folio;
  if (!rows.Eof()) {
    folio = rows.FieldByName("Number").AsString();
    const int length = TUtil::VarToInt(rows.FieldByName("Length").Value());
    // A length of 0 or less means no padding. For example, Number 42 with Length 6 gives "000042",
    // while Number 1234567 with Length 6 throws.
    if (length > 0) {
      // Padding would keep only the last digits: the folio would repeat one
      // handed out before.
      if (Utf8Length(folio) > static_cast<size_t>(length))
        throw Exception(FormatSQL("El folio {0} del tipo de documento {1} de la tienda {2} tiene más de {3} "
                                  "dígitos; amplíe la longitud del folio (ID {4})",
                                  {Variant(folio), Variant(ADocumentTypeID), Variant(AStoreID), Variant(length),
                                   rows.FieldByName("ID").Value()}));
      folio = TUtil::LPad(folio, length, "0");
    }
    // The prefix is added after padding, so it never counts toward Length.
    if (!AIgnorePrefix) folio = rows.FieldByName("Prefix").AsString() + folio;
    rows.Edit();
    // The folio returned is the number before this increment. The increment is done as a 64-bit
    // value.
    rows.FieldByName("Number").SetValue(Variant(TUtil::VarToInt64(rows.FieldByName("Number").Value()) + 1));
    rows.FieldByName("LastUpdate").SetAsDateTime(Now());
  } else {
    folio = "1";
    rows.Append();
    rows.FieldByName("ID").SetValue(Variant(0));
    rows.FieldByName("UUID").SetAsString(TUtil::NewUUID());
    rows.FieldByName("LastUpdate").SetAsDateTime(Now());
    rows.FieldByName("DocumentTypeID").SetValue(Variant(ADocumentTypeID));
    rows.FieldByName("DocumentConceptID").SetValue(Variant(ADocumentConceptID));
    rows.FieldByName("StoreID").SetValue(Variant(AStoreID));
    rows.FieldByName("Number").SetValue(Variant(2));
    rows.FieldByName("Length").SetValue(Variant(0));
    if (perWorkstation) rows.FieldByName("Workstation").SetAsString(AWorkstation);
    rows.FieldByName("RecordStatusID").SetValue(Variant(1));
  }
  // The prefix is reported even when AIgnorePrefix left it out of the folio.
  if (APrefix) *APrefix = rows.FieldByName("Prefix").AsString();
  rows.Post();
  Save("Folio", rows, false);
  // The changed folio row travels to the other stores like any other change.
  AddToTrov("Folio", rows.FieldByName("UUID").AsString());
  return folio;
}

// The document type must exist, and it must have exactly one default concept. Otherwise an
// exception naming the type is raised.
int TDataBaseConnection::GetDocumentConceptID(int ADocumentTypeID) {
  TClientDataSet type;
  type.SetData(Select("SELECT Name FROM DocumentType WHERE ID={0}", std::vector<Variant>{Variant(ADocumentTypeID)}));
  if (type.Eof()) throw Exception(FormatSQL("No existe el Tipo de documento {0}", {Variant(ADocumentTypeID)}));
  const Variant name(type.FieldByName("Name").AsString());
  TClientDataSet concepts;
  // [Default] is written in brackets. When FParseQueryBeforeRun is set, GetFixedStatement turns
  // them into the engine's own quotes.
  concepts.SetData(Select("SELECT ID FROM DocumentConcept WHERE DocumentTypeID={0} AND [Default]=1",
                          std::vector<Variant>{Variant(ADocumentTypeID)}));
  if (concepts.RecordCount() == 0)
    throw Exception(FormatSQL("No hay un concepto definido para el documento: \"{0}\"", {name}));
  if (concepts.RecordCount() > 1)
    throw Exception(FormatSQL("No hay un único concepto definido para el documento: \"{0}\"", {name}));
  return TUtil::VarToInt(concepts.FieldByName("ID").Value());
}

int TDataBaseConnection::GetDocumentStatusID(int ADocumentConceptID, int ADefaultDocumentStatusID) {
  const int id = TUtil::VarToInt(ExecuteScalar("SELECT TargetDocumentStatusID FROM DocumentConcept WHERE ID={0}",
                                               std::vector<Variant>{Variant(ADocumentConceptID)}));
  // A target of 0 falls back to the caller's default. The same rule holds in GetErpSendStatusID.
  return id != 0 ? id : ADefaultDocumentStatusID;
}

int TDataBaseConnection::GetErpSendStatusID(int ADocumentConceptID, int ADefaultErpStatusID) {
  const int id = TUtil::VarToInt(ExecuteScalar("SELECT TargetErpSendStatusID FROM DocumentConcept WHERE ID={0}",
                                               std::vector<Variant>{Variant(ADocumentConceptID)}));
  return id != 0 ? id : ADefaultErpStatusID;
}

// Returns the stored counter for the store and key, and stores the counter plus one. For example,
// a keyvalue of 7 returns 7 and stores 8. A missing row is inserted with keyvalue 2, and 1 is
// returned.
int TDataBaseConnection::GetInitial(int store, const std::string& keyfield) {
  const std::string key = InitialKey(keyfield);
  auto query = CreateDBQuery();
  // The key is a literal like every other: a quote in it cannot end it.
  query->SetSQL(FormatSQL("select * from initial where store={0} and keyfld={1:s} ",
                          {Variant(store), Variant(key)}));
  query->Open();
  TClientDataSet row;
  // The one-row set copies the query's columns, so the parameters built from it carry the table's
  // own column names, such as store, keyfld, keyvalue and uuid.
  for (const db::FieldInfo& f : query->Fields())
    row.FieldDefs().Add(f.Name, static_cast<TFieldType>(f.Type), f.Size, false);
  row.CreateDataSet();
  // The row is appended even when nothing was found, so every parameter exists, still null, before
  // the new row's values are set.
  row.Append();
  const bool found = !query->Eof();
  if (found)
    for (int i = 0; i < row.FieldCount(); ++i) row.Fields(i).SetValue(query->DataSet().Value(i));
  row.Post();
  std::unique_ptr<TParams> params = CreateDBParamsFromFields(row);
  // The query is closed before Insert or Update writes to the same table.
  query->Close();
  if (!found) {
    params->ParamByName("store").Value = Variant(store);
    // Stored as it is looked up; the key as given would never be found
    // again when it is longer or not in capitals.
    params->ParamByName("keyfld").Value = Variant(key);
    params->ParamByName("keyvalue").Value = Variant(2);
    params->ParamByName("uuid").Value = Variant(TUtil::NewUUID());
    Insert("initial", *params);
    return 1;
  }
  const int value = TUtil::VarToInt(params->ParamByName("keyvalue").Value);
  params->ParamByName("keyvalue").Value = Variant(value + 1);
  Update("initial", *params);
  return value;
}

// Text that is not valid JSON is ignored silently. Valid JSON that is not an array raises
// EInvalidOperation. Every item must be an object with fieldName and fieldType. fieldLength is
// optional, and a value that is not a number makes nlohmann::json throw.
void TDataBaseConnection::AddDataTypeMapFromJSon(const std::string& AJSonStr) {
  const nlohmann::json doc = nlohmann::json::parse(AJSonStr, nullptr, false);
  if (doc.is_discarded()) return;
  if (!doc.is_array()) throw EInvalidOperation("Invalid class typecast");
  for (const nlohmann::json& item : doc) {
    if (!item.is_object() || !item.contains("fieldName") || !item.contains("fieldType"))
      throw Exception("Regla de tipo de dato inválida (se esperan \"fieldName\" y \"fieldType\"): " + item.dump());
    // A name that is not a string is kept as its JSON text. For example, {"fieldName": 5} gives
    // the name "5".
    const std::string name = item["fieldName"].is_string() ? item["fieldName"].get<std::string>()
                                                           : item["fieldName"].dump();
    const nlohmann::json& type = item["fieldType"];
    int fieldType = 0;
    // fieldType may be an integer or a text that StrToInt accepts. Anything else raises
    // EConvertError.
    if (type.is_number_integer()) fieldType = type.get<int>();
    else if (type.is_string()) fieldType = StrToInt(type.get<std::string>());
    else throw EConvertError("'" + type.dump() + "' is not a valid integer value");
    // On SQLite a rule for ftSingle is stored as ftFloat.
    if (GetDriver() == drSQLite && fieldType == ftSingle) fieldType = ftFloat;
    if (item.contains("fieldLength")) GetDataTypeMap().AddFieldNameRule(name, fieldType, item["fieldLength"].get<int>());
    else GetDataTypeMap().AddFieldNameRule(name, fieldType);
  }
}

}  // namespace qen
