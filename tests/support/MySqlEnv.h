// The test MariaDB server's settings, as scripts/services/mariadb.sh exports
// them (QEN_MYSQL_HOST, _PORT, _USER, _PASSWORD, _DATABASE). Server empty or
// port 0 means the server was not started.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/db/MariaDbConnection.h"

namespace qen::db::test {

inline std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// APrefix "QEN_MYSQL2" reads the second test server's (scripts/services/
// mariadb-second.sh), whose database names differ by case.
inline MySqlSettings MySqlSettingsFromEnv(const std::string& APrefix = "QEN_MYSQL") {
  MySqlSettings s;
  s.Server = EnvText((APrefix + "_HOST").c_str());
  s.Port = std::atoi(EnvText((APrefix + "_PORT").c_str()).c_str());
  s.Username = EnvText((APrefix + "_USER").c_str());
  s.Password = EnvText((APrefix + "_PASSWORD").c_str());
  s.Database = EnvText((APrefix + "_DATABASE").c_str());
  return s;
}

// The database's folder in the test server's data folder (QEN_MYSQL_DATADIR;
// the server folds names to lower case); empty when it is not found there.
inline std::filesystem::path TestDatabaseFolder(const std::string& name) {
  const std::string data = EnvText("QEN_MYSQL_DATADIR");
  if (data.empty()) return {};
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& folder : {lower, name}) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(data) / folder, ec))
      return std::filesystem::path(data) / folder;
  }
  return {};
}

// Writes `text` to the file `file` in the test server's folder of the
// database `name` as a file of the server's own: owned by the folder's owner
// (the server runs as another system user when the tests run as root) with
// `mode`, so the server may rewrite or remove it as it would its own. Its
// path; empty when the folder is not found.
inline std::filesystem::path PlaceInTestDatabaseFolder(const std::string& name, const std::string& file,
                                                       const std::string& text, mode_t mode = 0660) {
  const std::filesystem::path folder = TestDatabaseFolder(name);
  if (folder.empty()) return {};
  const std::filesystem::path path = folder / file;
  std::ofstream(path) << text;
  struct stat owner {};
  if (::stat(folder.c_str(), &owner) != 0 || ::chown(path.c_str(), owner.st_uid, owner.st_gid) != 0 ||
      ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("could not give " + path.string() + " to the owner of its folder");
  return path;
}

// Drops a database of the test server through `execute`.
//
// MariaDB (10.6 and later) can leave the backup copy of a trigger file,
// <table>.TRG- (or <trigger>.TRN-), in a database's folder: a CREATE TRIGGER
// on a table that has triggers copies the table's .TRG file first and deletes
// the copy at its end only when the statement's DDL-log entry is no longer
// active, which it tells by the entry's slot; a DDL statement of another
// connection may have taken that slot in between. The tests run many at a
// time against one server, and the central database has four triggers a
// table, so under load a copy stays now and then, and DROP DATABASE then fails
// with error 1010 ("Directory not empty") however often it is tried. Such a
// copy is garbage the server never reads again: it is removed from the
// server's data folder and the drop tried once more. Any other file left
// there fails the drop, with the files named.
inline void DropTestDatabase(const std::function<void(const std::string&)>& execute, const std::string& name) {
  const std::string drop = "DROP DATABASE IF EXISTS `" + name + "`";
  try {
    execute(drop);
    return;
  } catch (const std::exception& e) {
    if (std::string(e.what()).find("error 1010") == std::string::npos) throw;
    const std::filesystem::path folder = TestDatabaseFolder(name);
    if (folder.empty())
      throw std::runtime_error(std::string(e.what()) + "; the folder of `" + name +
                               "` is not in the test server's data folder (QEN_MYSQL_DATADIR=\"" +
                               EnvText("QEN_MYSQL_DATADIR") + "\")");
    std::string others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.ends_with(".TRG-") || file.ends_with(".TRN-")) std::filesystem::remove(entry.path());
      else others += (others.empty() ? "" : ", ") + file;
    }
    if (!others.empty())
      throw std::runtime_error(std::string(e.what()) + "; left in " + folder.string() + ": " + others);
  }
  execute(drop);
}

}  // namespace qen::db::test
