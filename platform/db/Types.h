// Values shared by every engine: the platform's field-type ordinals, field
// descriptions, named parameters, fetched results and isolation levels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"

namespace qen::db {

// The platform's field-type ordinals (the values data packets and client
// data sets use), so a field type can be handed up unchanged. The
// connections layer checks at compile time that each keeps the number of
// its TFieldType in platform/dataset/DataSet.h.
namespace ft {
enum : int {
  Unknown = 0, String = 1, Smallint = 2, Integer = 3, Word = 4, Boolean = 5,
  Float = 6, Currency = 7, BCD = 8, Date = 9, Time = 10, DateTime = 11,
  Bytes = 12, VarBytes = 13, AutoInc = 14, Blob = 15, Memo = 16, Graphic = 17,
  FmtMemo = 18, FixedChar = 23, WideString = 24, Largeint = 25, DataSet = 29,
  Guid = 35, TimeStamp = 36, FMTBcd = 37, FixedWideChar = 38, WideMemo = 39,
  LongWord = 42, Shortint = 43, Byte = 44, Extended = 45, Single = 51
};
}

// True for the types whose values are written as text (memo included).
bool IsTextFieldType(int type);
// True for the binary types (bytes, blobs, graphics).
bool IsBinaryFieldType(int type);

// The precision of a time or date-time column whose digits of a second the
// engine does not tell (no engine of ours: a SQLite "DATETIME" keeps
// whatever text it is given, and gives six); 0 is a column of whole
// seconds.
inline constexpr int PrecisionNotGiven = -1;

struct FieldInfo {
  std::string Name;
  int Type = ft::Unknown;
  int Size = 0;           // characters for text, bytes for binary, digits after the point for decimals, else 0
  // Digits in all for decimals; digits of a second for times and date-times
  // (PrecisionNotGiven when the engine does not tell); else 0.
  int Precision = 0;
  bool Required = false;  // NOT NULL without a default the engine fills in
  bool AutoIncrement = false;
  std::string Table;      // origin table when the engine tells it
};

// One named parameter of a statement (":name" in the text).
struct Param {
  std::string Name;
  int DataType = ft::Unknown;
  Variant Value;  // Empty means "not bound": it travels as NULL
  int Size = 0;   // characters for text, bytes for binary; 0 when not set
};

// The parameters of a statement in the order they stand in the text. A name
// used twice appears once; every use takes its value.
class Params {
public:
  Params() = default;
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  Param& operator[](size_t i) { return FItems.at(i); }
  const Param& operator[](size_t i) const { return FItems.at(i); }
  // Case-insensitive lookup; null when absent.
  Param* Find(std::string_view name);
  const Param* Find(std::string_view name) const;
  // Raises EDatabaseError "Parameter 'x' not found" when absent.
  Param& ParamByName(std::string_view name);
  // Adds a parameter (or returns the one of that name).
  Param& Add(std::string_view name, int dataType = ft::Unknown, Variant value = {});
  void Clear() { FItems.clear(); }
  std::vector<Param>::iterator begin() { return FItems.begin(); }
  std::vector<Param>::iterator end() { return FItems.end(); }
  std::vector<Param>::const_iterator begin() const { return FItems.begin(); }
  std::vector<Param>::const_iterator end() const { return FItems.end(); }

private:
  std::vector<Param> FItems;
};

using Row = std::vector<Variant>;

// A fully fetched result: field descriptions and every row, in the order the
// engine returned them.
struct ResultSet {
  std::vector<FieldInfo> Fields;
  std::vector<Row> Rows;
  int FieldIndex(std::string_view name) const;  // -1 when absent
};

// Rules that give named result fields another type (and length), applied
// to every result the connection fetches.
struct DataTypeRule {
  std::string FieldName;  // compared without regard to case
  int FieldType = ft::Unknown;
  int FieldLength = -1;   // -1 keeps the length the engine gave
};

class DataTypeMap {
public:
  void AddFieldNameRule(std::string fieldName, int fieldType, int fieldLength = -1);
  const std::vector<DataTypeRule>& Rules() const { return FRules; }
  void Clear() { FRules.clear(); }
  // Retypes the matching fields and converts their values; raises
  // EDatabaseError naming the field when a value cannot be converted.
  void Apply(ResultSet& result) const;

private:
  std::vector<DataTypeRule> FRules;
};

// The platform's isolation levels, same order and ordinals.
enum class IsolationLevel : int {
  ReadCommitted = 0, ReadUncommitted, RepeatableRead, Isolated, Snapshot, Custom
};

}  // namespace qen::db
