#include "wizard/installation/StoreLoadNotes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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
#include "wizard/installation/OwnFolder.h"

namespace qen {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotesSuffix = ".store-load";
constexpr const char* kEarlierSuffix = ".pending-tables";

std::string Quoted(const std::string& AText) { return "\"" + AText + "\""; }

// The first 16 bytes of the SHA-256 of a text, as lower-case hexadecimal.
std::string HashName(const std::string& AText) {
  TSHA256 hash;
  std::vector<uint8_t> digest(static_cast<size_t>(hash.HashSize() / 8));
  hash.Init();
  hash.Update(AText.data(), static_cast<uint32_t>(AText.size()));
  hash.Final(digest.data());
  digest.resize(16);
  return LowerCase(BytesToHexString(digest));
}

// A database's name as its server compares it.
std::string ComparedName(const TStoreLoadDatabase& ADatabase) {
  return ADatabase.Server.CaseSensitiveNames ? ADatabase.Name : LowerCase(ADatabase.Name);
}

bool SameTable(const std::string& A, const std::string& B) { return SameText(A, B); }

std::string Dump(const nlohmann::json& AValue) {
  return AValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A text as JSON keeps it: bytes that are no UTF-8 replaced.
std::string AsJsonText(const std::string& AText) { return nlohmann::json::parse(Dump(AText)).get<std::string>(); }

// Closes a descriptor when it goes.
class TDescriptor {
public:
  explicit TDescriptor(int AFd) : FFd(AFd) {}
  ~TDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

// The notes' folder refused, in Spanish.
EExplainedError FolderRefused(const fs::path& AFolder, const std::string& AReason) {
  return EExplainedError("La carpeta " + Quoted(AFolder.string()) +
                             ", donde el instalador anota la carga de la base de datos local, no se puede usar: " +
                             AReason +
                             ".\r\nRevise esa carpeta: debe ser una carpeta del usuario que ejecuta el instalador, "
                             "cerrada a los demás usuarios.",
                         "The store load's notes folder \"" + AFolder.string() + "\": " + AReason);
}

// A notes file refused, in Spanish.
EExplainedError FileRefused(const fs::path& AFile, const std::string& AReason, const std::string& ADetails) {
  return EExplainedError("El archivo " + Quoted(AFile.string()) +
                             ", donde el instalador anota la carga de la base de datos local, no se puede usar: " +
                             AReason +
                             ".\r\nDebe ser un archivo común del usuario que ejecuta el instalador, escrito por él. "
                             "Para empezar la carga de cero, borre la base de datos local y ese archivo.",
                         "The store load's notes \"" + AFile.string() + "\": " + ADetails);
}

// The notes' folder opened as the wizard's own (closed to others when it is
// this user's); -1 when it is not there.
int OpenNotesFolder(const fs::path& AFolder) {
  std::string why;
  const int fd = OpenOwnFolder(AFolder.string(), why, true);
  if (fd < 0 && !why.empty()) throw FolderRefused(AFolder, why);
  return fd;
}

// The text of the file AFile, in the folder ADir (or AT_FDCWD): opened
// without following a link and without waiting (a FIFO never holds the
// load), only when it is a plain file (with AOwn, of this user's, that
// nobody else may read or write), and never more than
// kStoreLoadNotesMaxBytes of it. Nothing when it is not there.
std::optional<std::string> ReadNotesFile(int ADir, const fs::path& AFile, bool AOwn = true) {
  const std::string name = ADir == AT_FDCWD ? AFile.string() : AFile.filename().string();
  const int fd = ::openat(ADir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) throw FileRefused(AFile, "es un enlace simbólico", "a symbolic link");
    throw FileRefused(AFile, "no se pudo abrir (" + SystemText(error) + ")", "open: " + SystemText(error));
  }
  TDescriptor file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw FileRefused(AFile, "no se pudo leer (" + SystemText(errno) + ")", "fstat: " + SystemText(errno));
  std::string untrusted;
  if (AOwn) untrusted = UntrustedFile(st);
  else if (S_ISDIR(st.st_mode)) untrusted = "es una carpeta";
  else if (!S_ISREG(st.st_mode)) untrusted = "no es un archivo común";
  if (!untrusted.empty()) throw FileRefused(AFile, untrusted, untrusted);
  const auto tooLarge = [&](int64_t ASize) {
    return FileRefused(AFile,
                       "es demasiado grande (" + std::to_string(ASize) + " bytes; las notas ocupan a lo sumo " +
                           std::to_string(kStoreLoadNotesMaxBytes) + ")",
                       std::to_string(ASize) + " bytes");
  };
  if (st.st_size > static_cast<off_t>(kStoreLoadNotesMaxBytes)) throw tooLarge(st.st_size);
  std::string text(kStoreLoadNotesMaxBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileRefused(AFile, "no se pudo leer (" + SystemText(errno) + ")", "read: " + SystemText(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kStoreLoadNotesMaxBytes) throw tooLarge(static_cast<int64_t>(got));
  text.resize(got);
  return text;
}

// The notes' text read into typed values, refusing what does not fit: an
// object of exactly these fields, "tables" an array of table names (text
// that is not empty), "unfinished" true or false (AWithMark), and naming
// this database.
struct TReadNotes {
  bool Unfinished = false;
  std::vector<std::string> Tables;
};

TReadNotes ParseNotes(const fs::path& AFile, const std::string& AText, const TStoreLoadDatabase& ADatabase,
                      bool AWithServer) {
  const auto refuse = [&](const std::string& ADetails) {
    return FileRefused(AFile, "no tiene la forma de las notas de la carga", ADetails);
  };
  nlohmann::json notes;
  try {
    notes = nlohmann::json::parse(AText);
  } catch (const nlohmann::json::exception& e) {
    throw refuse(e.what());
  }
  if (!notes.is_object()) throw refuse("not a JSON object");
  const std::vector<std::string> fields =
      AWithServer ? std::vector<std::string>{"driver", "server", "database", "unfinished", "tables"}
                  : std::vector<std::string>{"driver", "database", "tables"};
  for (const auto& [key, value] : notes.items())
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) throw refuse("unknown field \"" + key + "\"");
  for (const std::string& key : fields)
    if (!notes.contains(key)) throw refuse("no field \"" + key + "\"");
  const auto text = [&](const char* AKey) {
    if (!notes[AKey].is_string()) throw refuse("\"" + std::string(AKey) + "\" is not a text");
    return notes[AKey].get<std::string>();
  };
  const std::string driver = text("driver");
  const std::string database = text("database");
  const std::string server = AWithServer ? text("server") : std::string();
  if (driver != DriverName(ADatabase.Driver) || (AWithServer && server != ADatabase.Server.Text) ||
      !(AWithServer ? ADatabase.Server.SameDatabaseName(database, ADatabase.Name) : SameText(database, ADatabase.Name)))
    throw FileRefused(AFile, "anota otra base de datos (" + driver + " " + Quoted(database) + ")",
                      "notes of " + driver + " " + server + " " + database);
  TReadNotes read;
  if (AWithServer) {
    if (!notes["unfinished"].is_boolean()) throw refuse("\"unfinished\" is not true or false");
    read.Unfinished = notes["unfinished"].get<bool>();
  }
  const nlohmann::json& tables = notes["tables"];
  if (!tables.is_array()) throw refuse("\"tables\" is not an array");
  for (const nlohmann::json& table : tables) {
    if (!table.is_string() || table.get<std::string>().empty()) throw refuse("\"tables\" holds an item that is no name");
    read.Tables.push_back(table.get<std::string>());
  }
  return read;
}

// Flushes a folder, so that the names just made or renamed in it survive a
// power cut.
void FlushFolder(int ADir, const fs::path& AFolder) {
  if (::fsync(ADir) != 0)
    throw EInOutError("Cannot flush the folder \"" + AFolder.string() + "\": " + SystemText(errno));
}

// Makes the folder closed to other users, its missing parents as the
// system makes them; opens it as the wizard's own.
int MakeNotesFolder(const fs::path& AFolder) {
  std::error_code ec;
  if (!AFolder.parent_path().empty()) fs::create_directories(AFolder.parent_path(), ec);
  if (::mkdir(AFolder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EInOutError("Cannot create the folder \"" + AFolder.string() + "\": " + SystemText(errno));
  const int fd = OpenNotesFolder(AFolder);
  if (fd < 0) throw EInOutError("Cannot open the folder \"" + AFolder.string() + "\": it went away");
  return fd;
}

}  // namespace

TStoreLoadNotes::TStoreLoadNotes(fs::path AFolder, TStoreLoadDatabase ADatabase)
    : FFolder(std::move(AFolder)), FDatabase(std::move(ADatabase)) {
  // The notes are JSON text: what the server says of itself and the name
  // are kept as they read back (a byte that is no UTF-8 replaced).
  FDatabase.Server.Text = AsJsonText(FDatabase.Server.Text);
  FDatabase.Name = AsJsonText(FDatabase.Name);
  FFile = FFolder / (HashName(std::string(DriverName(FDatabase.Driver)) + "\n" + FDatabase.Server.Text + "\n" +
                              ComparedName(FDatabase)) +
                     kNotesSuffix);
}

fs::path TStoreLoadNotes::EarlierFile() const {
  return FFolder / (HashName(LowerCase(std::string(DriverName(FDatabase.Driver)) + "\n" + FDatabase.Name)) +
                    kEarlierSuffix);
}

TStoreLoadNotes::TContent TStoreLoadNotes::Read() const {
  const TDescriptor dir(OpenNotesFolder(FFolder));
  if (dir.Get() < 0) return {};
  const std::optional<std::string> text = ReadNotesFile(dir.Get(), FFile);
  if (!text) return {};
  const TReadNotes read = ParseNotes(FFile, *text, FDatabase, true);
  return {read.Unfinished, read.Tables};
}

bool TStoreLoadNotes::Unfinished() const { return Read().Unfinished; }

std::vector<std::string> TStoreLoadNotes::Tables() const { return Read().Tables; }

bool TStoreLoadNotes::Holds(const std::string& ATable) const {
  const std::vector<std::string> tables = Tables();
  return std::any_of(tables.begin(), tables.end(), [&](const std::string& AName) { return SameTable(AName, ATable); });
}

void TStoreLoadNotes::Start() {
  TContent content = Read();
  content.Unfinished = true;
  // A wizard of the previous version named no server: its notes are taken
  // by the first load of a database of that engine and name, which empties
  // and loads again the tables they name.
  std::optional<std::string> earlier;
  {
    const TDescriptor dir(OpenNotesFolder(FFolder));
    if (dir.Get() >= 0) earlier = ReadNotesFile(dir.Get(), EarlierFile());
  }
  if (earlier) {
    for (const std::string& table : ParseNotes(EarlierFile(), *earlier, FDatabase, false).Tables)
      if (std::none_of(content.Tables.begin(), content.Tables.end(),
                       [&](const std::string& AName) { return SameTable(AName, table); }))
        content.Tables.push_back(table);
  }
  Write(content);
  if (!earlier) return;
  std::error_code ec;
  fs::remove(EarlierFile(), ec);
  if (ec) throw EInOutError("Cannot remove the earlier store load's note \"" + EarlierFile().string() + "\": " + ec.message());
  const TDescriptor dir(OpenNotesFolder(FFolder));
  if (dir.Get() >= 0) FlushFolder(dir.Get(), FFolder);
}

void TStoreLoadNotes::Add(const std::string& ATable) {
  TContent content = Read();
  if (std::any_of(content.Tables.begin(), content.Tables.end(),
                  [&](const std::string& AName) { return SameTable(AName, ATable); }))
    return;
  content.Tables.push_back(ATable);
  Write(content);
}

void TStoreLoadNotes::Remove(const std::string& ATable) {
  TContent content = Read();
  if (std::erase_if(content.Tables, [&](const std::string& AName) { return SameTable(AName, ATable); }) == 0) return;
  Write(content);
}

void TStoreLoadNotes::Finish() { Write({}); }

void TStoreLoadNotes::Write(const TContent& AContent) {
  // A write cut off (the wizard killed, the power lost) left its temporary
  // file and the notes as they were before.
  RemoveStaleTempFiles(FFile);
  if (!AContent.Unfinished && AContent.Tables.empty()) {
    const TDescriptor dir(OpenNotesFolder(FFolder));
    if (dir.Get() < 0) return;
    if (::unlinkat(dir.Get(), FFile.filename().c_str(), 0) != 0 && errno != ENOENT)
      throw EInOutError("Cannot remove the store load's notes \"" + FFile.string() + "\": " + SystemText(errno));
    FlushFolder(dir.Get(), FFolder);
    return;
  }
  const TDescriptor dir(MakeNotesFolder(FFolder));
  // The database is named for whoever looks at the folder.
  const nlohmann::json notes = {{"driver", DriverName(FDatabase.Driver)},
                                {"server", FDatabase.Server.Text},
                                {"database", FDatabase.Name},
                                {"unfinished", AContent.Unfinished},
                                {"tables", AContent.Tables}};
  WriteFileAtomically(FFile, Dump(notes) + "\n", 0600);
  FlushFolder(dir.Get(), FFolder);
}

std::optional<std::string> ReadEarlierServiceNote(const fs::path& AFile) {
  return ReadNotesFile(AT_FDCWD, AFile, false);
}

std::string StoreLoadStateFolder() {
  return win::CurrentSpecialFolders()->FolderPath(win::csidl::CommonAppData) + "/QEN/StoreLoad";
}

}  // namespace qen
