#include "wizard/installation/PendingTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/Util.h"
#include "common/crypto/Hash.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "core/TempFile.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/ExplainedError.h"

namespace qen {

namespace fs = std::filesystem;

namespace {

std::string SystemText(int AError) { return std::error_code(AError, std::generic_category()).message(); }

// A name of the file that only this database gets: the first 16 bytes of the
// SHA-256 of its engine and name, lower-cased (a database's name is
// compared without regard to case).
std::string FileNameOf(const TPendingTablesDatabase& ADatabase) {
  const std::string identity = LowerCase(std::string(DriverName(ADatabase.Driver)) + "\n" + ADatabase.Name);
  TSHA256 hash;
  std::vector<uint8_t> digest(static_cast<size_t>(hash.HashSize() / 8));
  hash.Init();
  hash.Update(identity.data(), static_cast<uint32_t>(identity.size()));
  hash.Final(digest.data());
  digest.resize(16);
  return LowerCase(BytesToHexString(digest)) + ".pending-tables";
}

// Flushes a folder, so that the names just made or renamed in it survive a
// power cut.
void FlushFolder(const fs::path& AFolder) {
  const int fd = ::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!ok) throw EInOutError("Cannot flush the folder \"" + AFolder.string() + "\": " + SystemText(error));
}

// Makes the folder (closed to other users) and its missing parents, each
// flushed into the folder above it.
void MakeFolder(const fs::path& AFolder, unsigned AMode) {
  std::error_code ec;
  if (fs::is_directory(AFolder, ec)) return;
  const fs::path parent = AFolder.parent_path();
  if (!parent.empty() && parent != AFolder) MakeFolder(parent, 0777);
  if (::mkdir(AFolder.c_str(), AMode) != 0) {
    if (errno == EEXIST && fs::is_directory(AFolder, ec)) return;
    // Something else than a folder stands there.
    const int error = errno == EEXIST ? ENOTDIR : errno;
    throw EInOutError("Cannot create the folder \"" + AFolder.string() + "\": " + SystemText(error));
  }
  if (!parent.empty()) FlushFolder(parent);
}

}  // namespace

TPendingTables::TPendingTables(fs::path AFolder, TPendingTablesDatabase ADatabase)
    : FFolder(std::move(AFolder)), FDatabase(std::move(ADatabase)), FFile(FFolder / FileNameOf(FDatabase)) {}

std::vector<std::string> TPendingTables::Names() const {
  std::error_code ec;
  if (!fs::exists(FFile, ec) && !ec) return {};
  const auto unreadable = [&](const std::string& ADetails) {
    return EExplainedError("El archivo \"" + FFile.string() +
                               "\", que anota las tablas de la base de datos local cuya carga no terminó, no se pudo "
                               "leer.\r\nPara empezar la carga de cero, borre la base de datos local y ese archivo; "
                               "los detalles dicen qué falló.",
                           "Reading the store load's note \"" + FFile.string() + "\": " + ADetails);
  };
  std::ifstream in(FFile, std::ios::binary);
  if (!in) throw unreadable(SystemText(errno));
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> names;
  try {
    const nlohmann::json note = nlohmann::json::parse(text.str());
    for (const nlohmann::json& table : note.at("tables")) names.push_back(table.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw unreadable(e.what());
  }
  return names;
}

bool TPendingTables::Holds(const std::string& ATable) const {
  const std::vector<std::string> names = Names();
  return std::any_of(names.begin(), names.end(), [&](const std::string& AName) { return SameText(AName, ATable); });
}

void TPendingTables::Add(const std::string& ATable) {
  std::vector<std::string> names = Names();
  if (std::any_of(names.begin(), names.end(), [&](const std::string& AName) { return SameText(AName, ATable); }))
    return;
  names.push_back(ATable);
  Write(names);
}

void TPendingTables::Remove(const std::string& ATable) {
  std::vector<std::string> names = Names();
  if (std::erase_if(names, [&](const std::string& AName) { return SameText(AName, ATable); }) == 0) return;
  Write(names);
}

void TPendingTables::Write(const std::vector<std::string>& ANames) {
  // A write cut off (the wizard killed, the power lost) left its temporary
  // file and the note as it was before.
  RemoveStaleTempFiles(FFile);
  if (ANames.empty()) {
    std::error_code ec;
    fs::remove(FFile, ec);
    if (ec) throw EInOutError("Cannot remove the store load's note \"" + FFile.string() + "\": " + ec.message());
    return;
  }
  MakeFolder(FFolder, 0700);
  // The database is named for whoever looks at the folder.
  const nlohmann::json note = {
      {"driver", DriverName(FDatabase.Driver)}, {"database", FDatabase.Name}, {"tables", ANames}};
  WriteFileAtomically(FFile, note.dump() + "\n", 0600);
  FlushFolder(FFolder);
}

std::string StoreLoadStateFolder() {
  return win::CurrentSpecialFolders()->FolderPath(win::csidl::CommonAppData) + "/QEN/StoreLoad";
}

}  // namespace qen
