// The registry's HKEY_LOCAL_MACHINE as a file-backed hive. Key and value
// names compare without regard to case and keep the case they were created
// with; key paths use "\" between names (a leading or trailing "\" is
// ignored). Every operation is one locked transaction on the hive file, so
// several processes may use the hive at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qen::win {

enum class RegistryValueType { String = 1, ExpandString = 2, DWord = 4 };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::String;
  std::string text;      // String, ExpandString
  uint32_t number = 0;   // DWord
};

class RegistryKey;

class RegistryHive {
public:
  explicit RegistryHive(std::string file);
  // The machine hive: registry/HKLM.json under the stand-in state folder.
  static std::string DefaultMachineHivePath();
  static RegistryHive LocalMachine();

  const std::string& File() const noexcept { return FFile; }

  bool KeyExists(const std::string& key) const;
  // Opens a key; with create, the key and its missing parents are made.
  // nullopt when the key is missing (and not created) or its path is bad.
  std::optional<RegistryKey> OpenKey(const std::string& key, bool create) const;
  // Deletes the key with everything below it; false when it did not exist.
  bool DeleteKey(const std::string& key) const;

  void WriteValue(const std::string& key, const std::string& name, const RegistryValue& value) const;
  std::optional<RegistryValue> ReadValue(const std::string& key, const std::string& name) const;
  bool DeleteValue(const std::string& key, const std::string& name) const;
  std::vector<std::string> ValueNames(const std::string& key) const;
  std::vector<std::string> SubKeyNames(const std::string& key) const;

private:
  std::string FFile;
};

// An open key: a hive and a key path. Writes create the key when another
// process has deleted it meanwhile.
class RegistryKey {
public:
  RegistryKey(RegistryHive hive, std::string path);
  const std::string& Path() const noexcept { return FPath; }

  void WriteString(const std::string& name, const std::string& value) const;
  void WriteExpandString(const std::string& name, const std::string& value) const;
  void WriteInteger(const std::string& name, int32_t value) const;
  std::optional<std::string> ReadString(const std::string& name) const;
  std::optional<int32_t> ReadInteger(const std::string& name) const;
  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name) const;
  std::vector<std::string> ValueNames() const;
  std::vector<std::string> SubKeyNames() const;

private:
  RegistryHive FHive;
  std::string FPath;
};

// Splits a key path at "\" into names; throws EInvalidOperation for an
// empty name inside the path ("A\\B").
std::vector<std::string> SplitKeyPath(const std::string& key);
// Windows compares registry names case-insensitively.
bool SameRegistryName(const std::string& a, const std::string& b);

}  // namespace qen::win
