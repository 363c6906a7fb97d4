// A DBX connection that runs nothing and records every step a proxy takes:
// commands made, their type and text, preparation, each value set or read by
// ordinal with the accessor used, and execution. Reads return scripted values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "platform/remote/Dbx.h"

namespace qen::testing {

// One shared record that the connection, its commands and their values all write to by reference,
// so the connection must outlive every command it makes.
struct Recording {
  std::vector<std::string> Events;  // "create", "type ...", "text ...", "prepare", "0 SetWideString=...", "execute", ...
  // Raised by each RecordingCommand constructor and lowered by its destructor, so it counts the
  // commands still alive.
  int LiveCommands = 0;
  int FailPrepares = 0;  // the next n preparations fail
  bool FailExecute = false;
  std::map<int, Variant> Replies;  // values read back, by ordinal

  // Joins the events with " | ": {"create", "prepare"} gives "create | prepare", the form that
  // tests compare against.
  std::string Trace() const {
    std::string out;
    for (const auto& e : Events) {
      if (!out.empty()) out += " | ";
      out += e;
    }
    return out;
  }
};

// Serves as both the parameter and its writable value: Value() returns the object itself, so every
// set or read lands in the same ordinal's log.
class RecordingValue final : public TDBXParameter, public TDBXWritableValue {
public:
  RecordingValue(Recording& rec, int ordinal) : R(rec), Ordinal(ordinal) {}
  TDBXWritableValue& Value() override { return *this; }

  void SetWideString(const std::string& v) override { Set("SetWideString", v); }
  void SetInt32(int32_t v) override { Set("SetInt32", std::to_string(v)); }
  void SetInt64(int64_t v) override { Set("SetInt64", std::to_string(v)); }
  void SetBoolean(bool v) override { Set("SetBoolean", v ? "true" : "false"); }
  // std::to_string prints six decimals, so 45000.5 is logged as 45000.500000.
  void SetDouble(double v) override { Set("SetDouble", std::to_string(v)); }
  void SetAsVariant(const Variant& v) override { Set("SetAsVariant", v.IsClear() ? "<clear>" : v.ToString()); }
  void SetCallbackValue(TDBXCallback*) override { Set("SetCallbackValue", "cb"); }

  std::string GetWideString() override { return Get("GetWideString", Variant("text")).ToString(); }
  int32_t GetInt32() override { return Get("GetInt32", Variant(42)).ToInt(); }
  bool GetBoolean() override { return Get("GetBoolean", Variant(true)).ToBool(); }
  double GetDouble() override { return Get("GetDouble", Variant(2.5)).ToDouble(); }
  // The date is carried as a double; without a scripted reply it is 45000.25.
  TDateTime AsDateTime() override { return Get("AsDateTime", Variant::FromDate(45000.25)).ToDouble(); }
  Variant AsVariant() override { return Get("AsVariant", Variant("packet")); }

private:
  void Set(const char* setter, const std::string& value) {
    R.Events.push_back(std::to_string(Ordinal) + " " + setter + "=" + value);
  }
  // Logs the read, then returns the scripted reply for this ordinal if there is one; otherwise it
  // returns the accessor's own fallback, so a reply applies to whichever accessor reads that
  // ordinal.
  Variant Get(const char* getter, Variant fallback) {
    R.Events.push_back(std::to_string(Ordinal) + " " + getter);
    auto it = R.Replies.find(Ordinal);
    return it == R.Replies.end() ? fallback : it->second;
  }

  Recording& R;
  int Ordinal;
};

class RecordingCommand final : public TDBXCommand, public TDBXParameterList {
public:
  explicit RecordingCommand(Recording& rec) : R(rec) { ++R.LiveCommands; }
  // Logs "free" when a command is destroyed, so a test can see when a proxy releases its commands.
  ~RecordingCommand() override {
    --R.LiveCommands;
    R.Events.push_back("free");
  }
  void SetCommandType(const std::string& type) override { R.Events.push_back("type " + type); }
  void SetText(const std::string& text) override { R.Events.push_back("text " + text); }
  void Prepare() override {
    R.Events.push_back("prepare");
    // The failure is logged before it is thrown, and the counter drops, so with FailPrepares at 1
    // only the first preparation fails.
    if (R.FailPrepares > 0) {
      --R.FailPrepares;
      throw Exception("preparation failed");
    }
  }
  TDBXParameterList& Parameters() override { return *this; }
  int Count() override { return static_cast<int>(Values.size()); }
  // Values are created on demand up to the ordinal asked for, each numbered by its position:
  // asking for ordinal 3 on an empty list creates values 0 to 3. Each is held by unique_ptr, so
  // references already handed out stay valid as the vector grows.
  TDBXParameter& Parameter(int ordinal) override {
    while (static_cast<int>(Values.size()) <= ordinal)
      Values.push_back(std::make_unique<RecordingValue>(R, static_cast<int>(Values.size())));
    return *Values[ordinal];
  }
  void ExecuteUpdate() override {
    R.Events.push_back("execute");
    // "execute" is logged even when the call then fails.
    if (R.FailExecute) throw Exception("execution failed");
  }

private:
  Recording& R;
  std::vector<std::unique_ptr<RecordingValue>> Values;
};

class RecordingConnection final : public TDBXConnection {
public:
  // Each command gets a reference to R, not a copy, so everything it does shows up in this
  // connection's record.
  std::unique_ptr<TDBXCommand> CreateCommand() override {
    R.Events.push_back("create");
    return std::make_unique<RecordingCommand>(R);
  }
  Recording R;
};

}  // namespace qen::testing
