// The client side of a remote-method call as the proxies see it: a connection
// that makes commands, a command that names one server method, is prepared,
// takes its parameters by ordinal and is executed, and the typed value slot of
// each parameter. The proxies only ever talk to these interfaces, so a
// recording fake can stand in for the network transport in tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Variant.h"

namespace qen {

// The declared type of a parameter or result of a remote method.
enum class ParamType { String, Integer, Int64, Boolean, Double, DateTime, Variant, Callback };

enum class ParamDirection { In, Out, InOut, Result };

// Names as the method catalogues write them ("string", "Integer", "Int64",
// "Boolean", "Double", "TDateTime", "OleVariant", "TDBXCallback").
const char* ParamTypeName(ParamType type);
std::optional<ParamType> ParamTypeFromName(std::string_view name);
const char* ParamDirectionName(ParamDirection dir);  // "in", "out", "var", "result"

struct ParamSpec {
  std::string Name;
  ParamType Type = ParamType::Variant;
  ParamDirection Direction = ParamDirection::In;
};

// A remote method's declared parameters in ordinal order; the result, when
// there is one, is the last entry with direction Result.
struct MethodSignature {
  std::vector<ParamSpec> Params;
  bool HasResult() const { return !Params.empty() && Params.back().Direction == ParamDirection::Result; }
};

// Reads a parameter list written "name: type; out name: type; var name: type"
// (or "none") and a result type ("none" for a procedure). Raises
// EInvalidOperation naming the offending piece when the text is malformed.
MethodSignature ParseSignature(std::string_view parameters, std::string_view result);

// A callback object handed to a remote method; the server may invoke it while
// the method runs. The caller keeps ownership.
class TDBXCallback {
public:
  virtual ~TDBXCallback() = default;
  virtual Variant Execute(const Variant& arg) = 0;
};

// The value slot of one parameter.
class TDBXWritableValue {
public:
  virtual ~TDBXWritableValue() = default;
  virtual void SetWideString(const std::string& value) = 0;
  virtual std::string GetWideString() = 0;
  virtual void SetInt32(int32_t value) = 0;
  virtual int32_t GetInt32() = 0;
  virtual void SetInt64(int64_t value) = 0;
  virtual void SetBoolean(bool value) = 0;
  virtual bool GetBoolean() = 0;
  virtual void SetDouble(double value) = 0;
  virtual double GetDouble() = 0;
  virtual TDateTime AsDateTime() = 0;
  virtual void SetAsVariant(const Variant& value) = 0;
  virtual Variant AsVariant() = 0;
  // Reads a value given back by the server and leaves the slot unassigned, so
  // that a large result (a file piece, a data packet) is handed over instead
  // of copied. A slot that holds no large values may simply copy.
  virtual Variant TakeAsVariant() { return AsVariant(); }
  virtual void SetCallbackValue(TDBXCallback* value) = 0;
};

class TDBXParameter {
public:
  virtual ~TDBXParameter() = default;
  virtual TDBXWritableValue& Value() = 0;
};

class TDBXParameterList {
public:
  virtual ~TDBXParameterList() = default;
  virtual int Count() = 0;
  // Raises EInvalidOperation for an ordinal outside the list.
  virtual TDBXParameter& Parameter(int ordinal) = 0;
};

inline constexpr const char* DataSnapServerMethodCommandType = "DataSnap.ServerMethod";

class TDBXCommand {
public:
  virtual ~TDBXCommand() = default;
  virtual void SetCommandType(const std::string& type) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void Prepare() = 0;
  virtual TDBXParameterList& Parameters() = 0;
  virtual void ExecuteUpdate() = 0;
};

class TDBXConnection {
public:
  virtual ~TDBXConnection() = default;
  virtual std::unique_ptr<TDBXCommand> CreateCommand() = 0;
};

}  // namespace qen
