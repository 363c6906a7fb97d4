/*
 * Keeps the registry's keys and values in one JSON hive file, a tree of nested "keys" arrays under
 * a root node. Every public call first splits its key path into names, then makes one pass over
 * the whole hive: ReadHive for lookups and UpdateHive for changes, both parsing the file text
 * through Load. Walk finds each name along the path with the case-folding SameRegistryName and,
 * when writing, adds missing keys. RegistryKey holds only a hive and a path string and forwards
 * every call, so each of its reads and writes is its own pass over the file.
 */
#include "platform/win/Registry.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/win/JsonNumber.h"
#include "platform/win/LockedFile.h"
#include "platform/win/SystemFolders.h"

namespace qen::win {

using nlohmann::json;

namespace {

// Folds ASCII letters only; bytes of other characters, such as the UTF-8 bytes of an accented
// letter, must match exactly.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The hive file: {"keys": [{"name":..., "values":[{"name","type","data"}], "keys":[...]}]}
// Arrays keep the order of creation and the case of each name.
json Load(const LockedFile& file, const std::optional<std::string>& text) {
  // A missing or empty file reads as an empty root, so the first write creates the hive.
  if (!text || text->empty()) return json{{"values", json::array()}, {"keys", json::array()}};
  // Only the root's "keys" array is checked here; a malformed entry deeper in the tree fails
  // later, when a json type error is turned into EInOutError by ReadHive or UpdateHive.
  try {
    json root = json::parse(*text);
    if (!root.is_object() || !root.contains("keys") || !root["keys"].is_array())
      throw EInOutError("Reading the registry hive " + file.Path() + ": not a hive file");
    return root;
  } catch (const json::exception& e) {
    throw EInOutError("Reading the registry hive " + file.Path() + ": " + e.what());
  }
}

// Returns the first child whose name matches without regard to case. The pointer points into the
// parent's array, so adding to that array can make it dangling.
json* FindChild(json& node, const std::string& name) {
  for (auto& k : node["keys"])
    if (SameRegistryName(k["name"].get<std::string>(), name)) return &k;
  return nullptr;
}

// Follows names from the root one level at a time. Without create it gives nullptr at the first
// missing name; with create the missing key is appended and used at once. An empty name list gives
// the root itself. Example: names {"A","B"} on a hive holding only "a" finds "a", then with create
// appends "B" under it.
json* Walk(json& root, const std::vector<std::string>& names, bool create) {
  json* node = &root;
  for (const auto& name : names) {
    json* child = FindChild(*node, name);
    if (!child) {
      if (!create) return nullptr;
      (*node)["keys"].push_back(json{{"name", name}, {"values", json::array()}, {"keys", json::array()}});
      // The new child is taken from the array after push_back, since a pointer taken earlier could
      // be moved with the array.
      child = &(*node)["keys"].back();
    }
    node = child;
  }
  return node;
}

const char* TypeName(RegistryValueType t) {
  switch (t) {
    case RegistryValueType::String: return "REG_SZ";
    case RegistryValueType::ExpandString: return "REG_EXPAND_SZ";
    case RegistryValueType::DWord: return "REG_DWORD";
  }
  // Reached only for a value outside the enum, which is then stored as text.
  return "REG_SZ";
}

// A hive whose content cannot be what this program wrote.
struct DamagedHive : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A missing "type" reads as REG_SZ, and any type name other than REG_DWORD and REG_EXPAND_SZ reads
// as plain text. Data of the wrong kind throws DamagedHive, which the hive passes turn into
// EInOutError naming the file.
RegistryValue FromJson(const json& v) {
  RegistryValue out;
  const std::string type = v.value("type", "REG_SZ");
  if (type == "REG_DWORD") {
    out.type = RegistryValueType::DWord;
    const auto data = v.find("data");
    const auto number = data != v.end() ? JsonIntegerAs<uint32_t>(*data) : std::nullopt;
    if (!number)
      throw DamagedHive("the file is damaged: the REG_DWORD value \"" + v.value("name", std::string()) +
                        "\" holds " + (data != v.end() ? data->dump() : std::string("nothing")) +
                        ", not a whole number from 0 to 4294967295");
    out.number = *number;
  } else {
    out.type = type == "REG_EXPAND_SZ" ? RegistryValueType::ExpandString : RegistryValueType::String;
    // v is const: a missing member must be looked for, not indexed.
    const auto data = v.find("data");
    if (data == v.end() || !data->is_string())
      throw DamagedHive("the file is damaged: the " + type + " value \"" + v.value("name", std::string()) +
                        "\" holds " + (data == v.end() ? std::string("nothing") : data->dump()) + ", not text");
    out.text = data->get<std::string>();
  }
  return out;
}

template <typename Fn>
auto ReadHive(const std::string& path, Fn fn) {
  LockedFile file(path);
  // The result starts default-constructed and is set inside the locked read, since the callback
  // returns nothing to the caller.
  decltype(fn(std::declval<json&>())) result{};
  file.Read([&](const std::optional<std::string>& text) {
    json root = Load(file, text);
    // Load throws its own EInOutError; this try catches only what fn raises, such as a json type
    // error from a name that is not text.
    try {
      result = fn(root);
    } catch (const json::exception& e) {
      throw EInOutError("Reading the registry hive " + file.Path() + ": " + e.what());
    } catch (const DamagedHive& e) {
      throw EInOutError("Reading the registry hive " + file.Path() + ": " + e.what());
    }
  });
  return result;
}

// Runs fn on the loaded hive; the hive is written back when fn returns true.
template <typename Fn>
void UpdateHive(const std::string& path, Fn fn) {
  LockedFile file(path);
  // Returning nullopt leaves the file as it was, so an unchanged hive is not rewritten.
  file.Update([&](const std::optional<std::string>& text) -> std::optional<std::string> {
    json root = Load(file, text);
    try {
      if (!fn(root)) return std::nullopt;
      // Written with a one-space indent and a trailing newline.
      return root.dump(1) + "\n";
    } catch (const json::exception& e) {
      throw EInOutError("Changing the registry hive " + file.Path() + ": " + e.what());
    } catch (const DamagedHive& e) {
      throw EInOutError("Changing the registry hive " + file.Path() + ": " + e.what());
    }
  });
}

// The hive holds UTF-8 text only (as the registry holds UTF-16): a name or
// value in another encoding is refused before anything is written.
void CheckUtf8(const std::string& text, const char* what, const std::string& key, const std::string& name) {
  if (IsValidUtf8(text)) return;
  throw EInvalidOperation(std::string("Writing the registry ") + what + " \"" + name + "\" of key \"" + key +
                          "\": the text is not valid UTF-8");
}

}  // namespace

bool SameRegistryName(const std::string& a, const std::string& b) {
  // Names of different byte lengths never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Leading and trailing backslashes are dropped first, so "\A\B\" gives {"A","B"}, while "" and "\"
// give no names, which means the root.
std::vector<std::string> SplitKeyPath(const std::string& key) {
  std::string_view s(key);
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  std::vector<std::string> names;
  if (s.empty()) return names;
  size_t start = 0;
  while (true) {
    const size_t pos = s.find('\\', start);
    const std::string_view part = s.substr(start, pos == std::string_view::npos ? s.npos : pos - start);
    // Reached for a doubled backslash inside the path, which leaves an empty name between the two.
    if (part.empty()) throw EInvalidOperation("Invalid registry key path \"" + key + "\"");
    names.emplace_back(part);
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return names;
}

RegistryHive::RegistryHive(std::string file) : FFile(std::move(file)) {}

std::string RegistryHive::DefaultMachineHivePath() { return StateFolder() + "/registry/HKLM.json"; }

RegistryHive RegistryHive::LocalMachine() { return RegistryHive(DefaultMachineHivePath()); }

bool RegistryHive::KeyExists(const std::string& key) const {
  const auto names = SplitKeyPath(key);
  return ReadHive(FFile, [&](json& root) { return Walk(root, names, false) != nullptr; });
}

// A bad path makes this return nullopt, whereas the other hive calls let SplitKeyPath throw.
std::optional<RegistryKey> RegistryHive::OpenKey(const std::string& key, bool create) const {
  std::vector<std::string> names;
  try {
    names = SplitKeyPath(key);
  } catch (const EInvalidOperation&) {
    return std::nullopt;
  }
  if (create) {
    // Checking the whole path covers every name in it before anything is written.
    CheckUtf8(key, "key", key, key);
    UpdateHive(FFile, [&](json& root) {
      const bool existed = Walk(root, names, false) != nullptr;
      Walk(root, names, true);
      // The hive is written only when the key did not exist, so opening an existing key with
      // create changes nothing.
      return !existed;
    });
  } else if (!KeyExists(key)) {
    return std::nullopt;
  }
  // The key keeps the path as the caller gave it, not the case stored in the hive.
  return RegistryKey(*this, key);
}

bool RegistryHive::DeleteKey(const std::string& key) const {
  auto names = SplitKeyPath(key);
  // An empty name list would mean the root, which has no parent to remove it from.
  if (names.empty()) throw EInvalidOperation("Deleting the registry's root key is not allowed");
  const std::string last = names.back();
  names.pop_back();
  bool deleted = false;
  UpdateHive(FFile, [&](json& root) {
    json* parent = Walk(root, names, false);
    if (!parent) return false;
    auto& keys = (*parent)["keys"];
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (SameRegistryName((*it)["name"].get<std::string>(), last)) {
        // The key is nested in its parent's array, so erasing it takes every subkey and value
        // below it too.
        keys.erase(it);
        deleted = true;
        return true;
      }
    }
    return false;
  });
  return deleted;
}

void RegistryHive::WriteValue(const std::string& key, const std::string& name,
                              const RegistryValue& value) const {
  const auto names = SplitKeyPath(key);
  CheckUtf8(key, "key", key, key);
  CheckUtf8(name, "value name", key, name);
  // A DWord carries no text, so only text values are checked.
  if (value.type != RegistryValueType::DWord) CheckUtf8(value.text, "value", key, name);
  UpdateHive(FFile, [&](json& root) {
    // Walking with create recreates a key deleted since it was opened.
    json* node = Walk(root, names, true);
    json entry{{"name", name}, {"type", TypeName(value.type)}};
    if (value.type == RegistryValueType::DWord)
      entry["data"] = value.number;
    else
      entry["data"] = value.text;
    for (auto& v : (*node)["values"]) {
      if (SameRegistryName(v["name"].get<std::string>(), name)) {
        entry["name"] = v["name"];  // the first writer's case stays
        // The whole entry is replaced, so a value can change type; a new value is appended at the
        // end of the list instead.
        v = entry;
        return true;
      }
    }
    (*node)["values"].push_back(entry);
    return true;
  });
}

std::optional<RegistryValue> RegistryHive::ReadValue(const std::string& key, const std::string& name) const {
  const auto names = SplitKeyPath(key);
  return ReadHive(FFile, [&](json& root) -> std::optional<RegistryValue> {
    json* node = Walk(root, names, false);
    if (!node) return std::nullopt;
    for (auto& v : (*node)["values"])
      if (SameRegistryName(v["name"].get<std::string>(), name)) return FromJson(v);
    return std::nullopt;
  });
}

bool RegistryHive::DeleteValue(const std::string& key, const std::string& name) const {
  const auto names = SplitKeyPath(key);
  bool deleted = false;
  UpdateHive(FFile, [&](json& root) {
    json* node = Walk(root, names, false);
    if (!node) return false;
    auto& values = (*node)["values"];
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (SameRegistryName((*it)["name"].get<std::string>(), name)) {
        values.erase(it);
        deleted = true;
        return true;
      }
    }
    return false;
  });
  return deleted;
}

std::vector<std::string> RegistryHive::ValueNames(const std::string& key) const {
  const auto names = SplitKeyPath(key);
  return ReadHive(FFile, [&](json& root) {
    std::vector<std::string> out;
    // A missing key gives an empty list; names come in stored order and case.
    if (json* node = Walk(root, names, false))
      for (auto& v : (*node)["values"]) out.push_back(v["name"].get<std::string>());
    return out;
  });
}

std::vector<std::string> RegistryHive::SubKeyNames(const std::string& key) const {
  const auto names = SplitKeyPath(key);
  return ReadHive(FFile, [&](json& root) {
    std::vector<std::string> out;
    if (json* node = Walk(root, names, false))
      for (auto& k : (*node)["keys"]) out.push_back(k["name"].get<std::string>());
    return out;
  });
}

RegistryKey::RegistryKey(RegistryHive hive, std::string path) : FHive(std::move(hive)), FPath(std::move(path)) {}

void RegistryKey::WriteString(const std::string& name, const std::string& value) const {
  FHive.WriteValue(FPath, name, {RegistryValueType::String, value, 0});
}

void RegistryKey::WriteExpandString(const std::string& name, const std::string& value) const {
  FHive.WriteValue(FPath, name, {RegistryValueType::ExpandString, value, 0});
}

void RegistryKey::WriteInteger(const std::string& name, int32_t value) const {
  // Negative numbers keep their bits: -1 is stored as 4294967295, and ReadInteger turns it back
  // into -1.
  FHive.WriteValue(FPath, name, {RegistryValueType::DWord, {}, static_cast<uint32_t>(value)});
}

std::optional<std::string> RegistryKey::ReadString(const std::string& name) const {
  auto v = FHive.ReadValue(FPath, name);
  if (!v) return std::nullopt;
  // Both String and ExpandString values are returned as stored; nothing expands the text.
  if (v->type == RegistryValueType::DWord)
    throw EInvalidOperation("Registry value \"" + name + "\" of key \"" + FPath + "\" is a number, not text");
  return v->text;
}

std::optional<int32_t> RegistryKey::ReadInteger(const std::string& name) const {
  auto v = FHive.ReadValue(FPath, name);
  if (!v) return std::nullopt;
  if (v->type != RegistryValueType::DWord)
    throw EInvalidOperation("Registry value \"" + name + "\" of key \"" + FPath + "\" is text, not a number");
  return static_cast<int32_t>(v->number);
}

// Goes through ReadValue, so a damaged value throws EInOutError instead of giving false.
bool RegistryKey::ValueExists(const std::string& name) const { return FHive.ReadValue(FPath, name).has_value(); }
bool RegistryKey::DeleteValue(const std::string& name) const { return FHive.DeleteValue(FPath, name); }
std::vector<std::string> RegistryKey::ValueNames() const { return FHive.ValueNames(FPath); }
std::vector<std::string> RegistryKey::SubKeyNames() const { return FHive.SubKeyNames(FPath); }

}  // namespace qen::win
