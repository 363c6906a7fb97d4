#include "common/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/ControlCharacters.h"
#include "core/DiskSpace.h"
#include "core/TempFile.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

std::string ZipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  return ZipErrorText(&error);
}

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Why an entry name may not be extracted below a folder, or empty.
std::string UnsafeNameReason(const std::string& name) {
  if (name.empty()) return "the entry has no name";
  if (name[0] == '/' || name[0] == '\\') return "the entry has an absolute path";
  if (name.size() > 1 && name[1] == ':') return "the entry has a drive letter";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "the entry's path leaves the target folder";
    start = end + 1;
  }
  return {};
}

// The largest piece read from an entry at a time.
constexpr size_t CopyBufferSize = 1u << 20;

std::string ErrnoText(int err) { return std::system_category().message(err); }

bool IsNoSpace(int err) { return err == ENOSPC || err == EDQUOT; }

// Refuses (with refusal and the figures) to write `needed` bytes into folder
// when its file system has less left for unprivileged writers. A folder that
// cannot be inspected cannot take the file either: that is the file
// system's error of creating target.
void RequireFreeSpace(const fs::path& folder, uint64_t needed, const std::string& target,
                      const std::string& refusal) {
  const std::optional<uint64_t> free = FreeSpace(folder);
  if (!free) throw EFOpenError("Cannot create file \"" + target + "\". " + ErrnoText(errno));
  if (needed > *free)
    throw EZipNoSpace(refusal + ": it needs " + std::to_string(needed) + " bytes and the folder has only " +
                          std::to_string(*free) + " free",
                      folder.string(), needed, *free);
}

// The failure of writing `file` with the system's error err: a full disk is
// EZipNoSpace (needed being what the whole unpacking writes into folder).
[[noreturn]] void RaiseWriteError(int err, const std::string& file, const fs::path& folder, uint64_t needed) {
  const std::string text = "Cannot write \"" + file + "\": " + ErrnoText(err);
  if (IsNoSpace(err)) throw EZipNoSpace(text, folder.string(), needed, std::nullopt);
  throw EInOutError(text);
}

// Writes all n bytes to fd, or raises as RaiseWriteError.
void WriteAll(int fd, const uint8_t* data, size_t n, const std::string& file, const fs::path& folder,
              uint64_t needed) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      RaiseWriteError(errno, file, folder, needed);
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
}

fs::path FolderOf(const std::string& fileName) {
  const fs::path parent = fs::path(fileName).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A descriptor of folder itself, for flushing it or its file system.
int OpenFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EInOutError("Cannot open the folder \"" + folder.string() + "\": " + ErrnoText(errno));
  return fd;
}

// The segments of an entry's name ("/" between them), without empty and
// "." segments.
std::vector<std::string> PathParts(const std::string& name) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start && name.compare(start, end - start, ".") != 0) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The first n parts joined with "/".
std::string JoinParts(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Whether path lies at or below root (both without links or dot segments).
bool IsBelow(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

// What a file's temporary name adds to its own while it is being written:
// "<name>.XXXXXX" + TempFileSuffix.
constexpr std::string_view TempRandomPart = ".XXXXXX";
constexpr size_t TempNameExtra = TempRandomPart.size() + TempFileSuffix.size();

// One entry of an ExtractAll as it will be written.
struct PlannedEntry {
  std::string name;                // as archived, "\\" made "/"
  std::vector<std::string> parts;  // its path below the root (PathParts)
  bool dir;
  mode_t mode;
};

// Refuses an archive in which one path is a file in one entry and a folder
// in another: neither could be written without removing the other.
void RequireFilesAndFoldersApart(const std::vector<PlannedEntry>& entries, const std::string& refusal) {
  std::unordered_map<std::string, const std::string*> folders;  // path -> the first entry needing it
  for (const PlannedEntry& e : entries) {
    const size_t folderParts = e.dir || e.parts.empty() ? e.parts.size() : e.parts.size() - 1;
    for (size_t n = 1; n <= folderParts; ++n) folders.emplace(JoinParts(e.parts, n), &e.name);
  }
  for (const PlannedEntry& e : entries) {
    if (e.dir || e.parts.empty()) continue;
    const std::string path = JoinParts(e.parts, e.parts.size());
    if (const auto it = folders.find(path); it != folders.end())
      throw EZipEntryName(refusal + "\"" + path + "\" is a file in entry \"" + e.name + "\" and a folder in entry \"" +
                              *it->second + "\"",
                          EZipEntryName::TProblem::FileAndFolder, path);
  }
}

// Refuses an entry whose name the file system below root cannot take: a
// segment longer than its name limit (a file counted with the part its
// temporary name adds), or a whole path the system refuses (PATH_MAX,
// terminating NUL included).
void RequireNamesFit(const fs::path& root, const std::vector<PlannedEntry>& entries, const std::string& refusal) {
  const long nameMax = ::pathconf(root.c_str(), _PC_NAME_MAX);  // -1: no limit
  for (const PlannedEntry& e : entries) {
    size_t length = root.native().size();
    for (size_t k = 0; k < e.parts.size(); ++k) {
      const bool file = !e.dir && k + 1 == e.parts.size();
      const size_t extra = file ? TempNameExtra : 0;
      if (nameMax > 0 && e.parts[k].size() + extra > static_cast<size_t>(nameMax))
        throw EZipEntryName(refusal + "entry \"" + e.name + "\": the name \"" + e.parts[k] + "\" has " +
                                std::to_string(e.parts[k].size()) + " bytes and the file system takes " +
                                std::to_string(nameMax - static_cast<long>(extra)) + " at most" +
                                (file ? " for a file (its temporary name is " + std::to_string(TempNameExtra) +
                                            " bytes longer)"
                                      : std::string()),
                            EZipEntryName::TProblem::TooLong, e.name);
      length += 1 + e.parts[k].size() + extra;
    }
    if (length >= PATH_MAX)
      throw EZipEntryName(refusal + "entry \"" + e.name + "\": its path would have " + std::to_string(length) +
                              " bytes and the system takes " + std::to_string(PATH_MAX - 1) + " at most",
                          EZipEntryName::TProblem::TooLong, e.name);
  }
}

// The folders of one ExtractAll below its root, each made and checked once:
// the first entry that names a folder makes every missing folder on its way
// and checks each for links; later entries find it checked.
class FolderCache {
public:
  FolderCache(fs::path root, std::string refusal) : FRoot(std::move(root)), FRefusal(std::move(refusal)) {
    FChecked.insert("");
  }

  // Makes sure the folder at relative path rel (components joined by "/")
  // exists and is safe to write in; entry names the entry, for refusals.
  // Answers the folder's path.
  fs::path Require(const std::string& rel, const std::string& entry) {
    if (FChecked.count(rel) == 0) {
      const size_t slash = rel.rfind('/');
      Require(slash == std::string::npos ? std::string() : rel.substr(0, slash), entry);
      Check(rel, entry);
      FChecked.insert(rel);
    }
    return rel.empty() ? FRoot : FRoot / rel;
  }

  // Flushes every folder's entries (the names renamed into it) to disk.
  void Sync() const {
    for (const std::string& rel : FChecked) {
      const fs::path folder = rel.empty() ? FRoot : FRoot / rel;
      const int fd = OpenFolder(folder);
      const int rc = ::fsync(fd);
      const int err = errno;
      ::close(fd);
      if (rc != 0) throw EInOutError("Cannot flush the folder \"" + folder.string() + "\": " + ErrnoText(err));
    }
  }

private:
  // One folder whose parent is checked already.
  void Check(const std::string& rel, const std::string& entry) {
    const fs::path folder = FRoot / rel;
    if (::mkdir(folder.c_str(), 0755) == 0) return;  // new: nothing in it can be a link
    const int err = errno;
    struct stat st {};
    if (err != EEXIST || ::lstat(folder.c_str(), &st) != 0)
      throw EInOutError("Cannot create the folder \"" + folder.string() + "\": " + ErrnoText(err));
    if (S_ISDIR(st.st_mode)) return;
    if (!S_ISLNK(st.st_mode))
      throw EInOutError("Cannot create the folder \"" + folder.string() + "\": " + ErrnoText(EEXIST));
    // A link on the way is followed only where nobody else could have put
    // it, and only when it stays below the root.
    struct stat parent {};
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (::stat(folder.parent_path().c_str(), &parent) != 0 || parent.st_uid != ::geteuid() ||
        (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ec || !fs::is_directory(real, ec) || !IsBelow(real, FRoot))
      throw EZipException(FRefusal + "entry \"" + entry + "\": its folder leads outside \"" + FRoot.string() +
                          "\"");
  }

  fs::path FRoot;
  std::string FRefusal;
  std::unordered_set<std::string> FChecked;
};

// The temporary files of one ExtractAll not yet renamed into place; what is
// left of them when the unpacking fails is removed.
class PendingFiles {
public:
  struct File {
    std::string temp, target;
  };
  PendingFiles() = default;
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;
  ~PendingFiles() {
    if (FOpen >= 0) ::close(FOpen);
    for (size_t i = FRenamed; i < FFiles.size(); ++i) ::unlink(FFiles[i].temp.c_str());
  }

  // Creates a temporary file beside target and answers its descriptor,
  // which stays this object's until Close.
  int Create(const fs::path& target, const fs::path& folder, uint64_t needed) {
    std::string temp = target.string() + std::string(TempRandomPart) + std::string(TempFileSuffix);
    FOpen = ::mkostemps(temp.data(), static_cast<int>(TempFileSuffix.size()), O_CLOEXEC);
    if (FOpen < 0 && IsNoSpace(errno)) RaiseWriteError(errno, target.string(), folder, needed);
    if (FOpen < 0)
      throw EFOpenError("Cannot create file \"" + target.string() + "\". Cannot create a temporary file: " +
                        ErrnoText(errno));
    FFiles.push_back({std::move(temp), target.string()});
    return FOpen;
  }
  void Close(const fs::path& folder, uint64_t needed) {
    const int fd = FOpen;
    FOpen = -1;
    if (::close(fd) != 0) RaiseWriteError(errno, FFiles.back().target, folder, needed);
  }
  // Renames every file into place, in the order they were made.
  void RenameAll() {
    for (; FRenamed < FFiles.size(); ++FRenamed) {
      const File& f = FFiles[FRenamed];
      if (::rename(f.temp.c_str(), f.target.c_str()) != 0)
        throw EInOutError("Cannot replace \"" + f.target + "\": " + ErrnoText(errno));
    }
  }

private:
  std::vector<File> FFiles;
  size_t FRenamed = 0;
  int FOpen = -1;
};

// The folders an ExtractAll is about to make for its target: the target and
// each folder above it that does not exist yet, the deepest first.
std::vector<fs::path> MissingFolders(const fs::path& target) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = target; p.has_relative_path() && !fs::exists(p, ec) && !ec; p = p.parent_path())
    missing.push_back(p);
  return missing;
}

}  // namespace

TZipFileEx::~TZipFileEx() { Close(); }

void TZipFileEx::Close() {
  if (FZip) zip_discard(FZip);
  FZip = nullptr;
  FName.clear();
}

void TZipFileEx::Open(const std::string& fileName) {
  Close();
  int code = 0;
  zip_t* z = zip_open(fileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z)
    throw EZipException("Cannot open the ZIP archive \"" + fileName + "\": " + ZipErrorText(code));
  FZip = z;
  FName = fileName;
  std::error_code ec;
  const uintmax_t size = fs::file_size(fileName, ec);
  try {
    CheckLimits(ec ? 0 : static_cast<uint64_t>(size));
  } catch (...) {
    Close();
    throw;
  }
}

void TZipFileEx::Open(const void* data, size_t size) {
  Close();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  if (!src) throw EZipException("Cannot open the ZIP archive in memory: " + ZipErrorText(&error));
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!z) {
    zip_source_free(src);
    throw EZipException("Cannot open the ZIP archive in memory: " + ZipErrorText(&error));
  }
  zip_error_fini(&error);
  FZip = z;
  FName = "(memory)";
  try {
    CheckLimits(size);
  } catch (...) {
    Close();
    throw;
  }
}

void TZipFileEx::CheckLimits(uint64_t archiveSize) const {
  uint64_t total = 0;
  for (uint64_t i = 0, n = static_cast<uint64_t>(FileCount()); i < n; ++i) {
    // total never passes the limit, so the subtraction cannot wrap.
    const uint64_t size = DeclaredSize(i);
    if (size > FLimits.MaxUnpackedSize - total)
      throw EZipException("Refusing " + Describe() + ": its entries unpack to more than the " +
                          std::to_string(FLimits.MaxUnpackedSize) + " bytes allowed");
    total += size;
  }
  if (total <= FLimits.RatioExemptSize) return;
  if (static_cast<unsigned __int128>(total) >
      static_cast<unsigned __int128>(archiveSize) * FLimits.MaxCompressionRatio)
    throw EZipException("Refusing " + Describe() + ": its entries declare " + std::to_string(total) +
                        " bytes from " + std::to_string(archiveSize) + " bytes of archive, more than " +
                        std::to_string(FLimits.MaxCompressionRatio) + " times its size");
}

void TZipFileEx::Require() const {
  if (!FZip) throw EZipException("The ZIP archive is not open");
}

std::string TZipFileEx::Describe() const {
  return FName == "(memory)" ? std::string("the ZIP archive in memory")
                             : "the ZIP archive \"" + FName + "\"";
}

int TZipFileEx::FileCount() const {
  Require();
  return static_cast<int>(zip_get_num_entries(FZip, 0));
}

uint64_t TZipFileEx::CheckIndex(int index) const {
  Require();
  if (index < 0 || index >= FileCount())
    throw EZipException("Entry index " + std::to_string(index) + " out of range in " + Describe() +
                        " (" + std::to_string(FileCount()) + " entries)");
  return static_cast<uint64_t>(index);
}

std::string TZipFileEx::FileName(int index) const {
  const char* name = zip_get_name(FZip, CheckIndex(index), ZIP_FL_ENC_GUESS);
  if (!name) throw EZipException("Cannot read entry " + std::to_string(index) + " of " +
                                 Describe() + ": " + zip_strerror(FZip));
  return name;
}

std::vector<std::string> TZipFileEx::FileNames() const {
  std::vector<std::string> names;
  for (int i = 0, n = FileCount(); i < n; ++i) names.push_back(FileName(i));
  return names;
}

std::string TZipFileEx::DescribeEntry(uint64_t index) const {
  const char* n = zip_get_name(FZip, index, ZIP_FL_ENC_GUESS);
  return "entry \"" + (n ? VisibleName(n) : std::string("?")) + "\" of " + Describe();
}

uint64_t TZipFileEx::DeclaredSize(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(FZip, index, 0, &st) != 0)
    throw EZipException("Cannot read " + DescribeEntry(index) + ": " + zip_strerror(FZip));
  if (!(st.valid & ZIP_STAT_SIZE))
    throw EZipException("Cannot read " + DescribeEntry(index) + ": it does not declare its size");
  return st.size;
}

template <typename Sink>
void TZipFileEx::Stream(uint64_t index, Sink&& sink) const {
  const uint64_t declared = DeclaredSize(index);
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(FZip, index, 0));
  if (!file) throw EZipException("Cannot read " + DescribeEntry(index) + ": " + zip_strerror(FZip));
  // One byte more than the entry declares is asked for, so that an entry
  // holding more is caught at its first extra byte; the empty read that ends
  // the entry is where libzip checks the CRC.
  const size_t bufferSize = static_cast<size_t>(std::min<uint64_t>(declared + 1, CopyBufferSize));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
  uint64_t done = 0;
  for (;;) {
    const uint64_t want = std::min<uint64_t>(bufferSize, declared - done + 1);
    const zip_int64_t n = zip_fread(file.get(), buffer.get(), want);
    if (n < 0)
      throw EZipException("Cannot read " + DescribeEntry(index) + ": " + zip_file_strerror(file.get()));
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
    if (done > declared)
      throw EZipException("Cannot read " + DescribeEntry(index) + ": it holds more than the " +
                          std::to_string(declared) + " bytes it declares");
    sink(buffer.get(), static_cast<size_t>(n));
  }
  if (done != declared)
    throw EZipException("Cannot read " + DescribeEntry(index) + ": the entry is " + std::to_string(done) +
                        " bytes long instead of " + std::to_string(declared));
}

Bytes TZipFileEx::Read(int index) const {
  const uint64_t i = CheckIndex(index);
  Bytes out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(DeclaredSize(i), 1u << 30)));
  Stream(i, [&](const uint8_t* data, size_t n) { out.insert(out.end(), data, data + n); });
  return out;
}

Bytes TZipFileEx::Read(const std::string& name) const {
  Require();
  zip_int64_t i = zip_name_locate(FZip, name.c_str(), 0);
  if (i < 0) throw EZipException("No entry \"" + name + "\" in " + Describe());
  return Read(static_cast<int>(i));
}

void TZipFileEx::ExtractAt(int Index, const std::string& FileName) const {
  const uint64_t i = CheckIndex(Index);
  const uint64_t size = DeclaredSize(i);
  if (S_ISLNK(UnixMode(i)))
    throw EZipException("Refusing to extract " + DescribeEntry(i) + " to \"" + FileName + "\": the entry is a link");
  const fs::path folder = FolderOf(FileName);
  RequireFreeSpace(folder, size, FileName, "Refusing to extract " + DescribeEntry(i) + " to \"" + FileName + "\"");
  std::unique_ptr<TempFile> file;
  try {
    file = std::make_unique<TempFile>(FileName, (UnixMode(i) & 0111) ? 0755 : 0644);
  } catch (const ETempFileError& e) {
    throw EFOpenError("Cannot create file \"" + FileName + "\". " + e.what());
  }
  Stream(i, [&](const uint8_t* data, size_t n) { WriteAll(file->Descriptor(), data, n, FileName, folder, size); });
  file->Keep();
}

unsigned TZipFileEx::UnixMode(uint64_t index) const {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(FZip, index, 0, &opsys, &attributes) != 0)
    throw EZipException("Cannot read the attributes of " + DescribeEntry(index) + ": " + zip_strerror(FZip));
  return opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
}

void TZipFileEx::ExtractAll(const std::string& folder) const {
  Require();
  const int count = FileCount();
  const std::string refusing = "Refusing to extract " + Describe() + " into \"" + folder + "\"";
  const std::string refusal = refusing + ": ";
  std::vector<PlannedEntry> entries;
  uint64_t needed = 0;
  for (int i = 0; i < count; ++i) {
    std::string name = FileName(i);
    // No file name may hold one (Windows refuses them all; here a newline
    // or tab in a name breaks every list of files and every message).
    // Checked first, so that every message below names it as it is.
    if (HasControlCharacter(name))
      throw EZipEntryName(refusal + "entry \"" + VisibleName(name) + "\": its name holds a control character",
                          EZipEntryName::TProblem::ControlCharacter, name);
    if (std::string why = UnsafeNameReason(name); !why.empty())
      throw EZipException(refusal + "entry \"" + name + "\": " + why);
    const mode_t unixMode = UnixMode(static_cast<uint64_t>(i));
    if (S_ISLNK(unixMode)) throw EZipException(refusal + "entry \"" + name + "\" is a link");
    bool dir = name.back() == '/' || name.back() == '\\' || S_ISDIR(unixMode);
    mode_t mode = (unixMode & 0111) ? 0755 : 0644;
    for (char& c : name)
      if (c == '\\') c = '/';
    std::vector<std::string> parts = PathParts(name);
    if (!dir && parts.empty()) throw EZipException(refusal + "entry \"" + name + "\" has no file name");
    entries.push_back({std::move(name), std::move(parts), dir, mode});
    if (!dir) needed += DeclaredSize(static_cast<uint64_t>(i));
  }
  RequireFilesAndFoldersApart(entries, refusal);

  // An archive refused before anything is written leaves no folder either.
  const std::vector<fs::path> made = MissingFolders(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw EInOutError("Cannot create the folder \"" + folder + "\": " + ec.message());
  fs::path root;
  try {
    root = fs::canonical(folder, ec);
    if (ec) throw EInOutError("Cannot resolve the folder \"" + folder + "\": " + ec.message());
    RequireNamesFit(root, entries, refusal);
    RequireFreeSpace(root, needed, folder, refusing);
  } catch (...) {
    for (const fs::path& f : made) fs::remove(f, ec);  // only while empty
    throw;
  }

  FolderCache folders(root, refusal);
  PendingFiles pending;
  const unsigned umask = ProcessUmask();
  for (int i = 0; i < count; ++i) {
    const PlannedEntry& e = entries[static_cast<size_t>(i)];
    const std::vector<std::string>& parts = e.parts;
    if (e.dir) {
      folders.Require(JoinParts(parts, parts.size()), e.name);
      continue;
    }
    const std::string& base = parts.back();
    const std::string rel = JoinParts(parts, parts.size() - 1);
    const fs::path target = folders.Require(rel, e.name) / base;
    // A file already in place keeps its mode; a link there is refused, since
    // the entry would be written wherever it leads.
    unsigned mode = e.mode & ~umask;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        throw EZipException(refusal + "entry \"" + e.name + "\": \"" + target.string() + "\" is a link");
      if (S_ISDIR(st.st_mode)) throw EInOutError("Cannot replace \"" + target.string() + "\": " + ErrnoText(EISDIR));
      mode = st.st_mode & 07777;
    }
    const int fd = pending.Create(target, root, needed);
    Stream(static_cast<uint64_t>(i),
           [&](const uint8_t* data, size_t n) { WriteAll(fd, data, n, target.string(), root, needed); });
    if (::fchmod(fd, mode) != 0)
      throw EInOutError("Cannot set the mode of \"" + target.string() + "\": " + ErrnoText(errno));
    pending.Close(root, needed);
  }
  // Every entry is whole under its temporary name: one flush of the file
  // system makes them all durable before any takes its own name, and one
  // flush of each folder makes the new names durable.
  const int rootFd = OpenFolder(root);
  const int synced = ::syncfs(rootFd);
  const int err = errno;
  ::close(rootFd);
  if (synced != 0) RaiseWriteError(err, root.string(), root, needed);
  pending.RenameAll();
  folders.Sync();
}

TPointerStream::TPointerStream(void* P, int64_t Size) { SetPointer(P, Size); }

void TPointerStream::SetPointer(void* Ptr, int64_t Size) {
  FMemory = static_cast<uint8_t*>(Ptr);
  FSize = Size < 0 ? 0 : Size;
  FPosition = 0;
}

int64_t TPointerStream::Read(void* buffer, int64_t count) {
  if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TPointerStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  if (Count > FSize - FPosition) throw EStreamError("Out of memory while expanding memory stream");
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  return Count;
}

int64_t TPointerStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning: FPosition = offset; break;
    case soFromCurrent: FPosition += offset; break;
    case soFromEnd: FPosition = FSize + offset; break;
  }
  return FPosition;
}

void TPointerStream::SetSize(int64_t size) {
  if (size != FSize)
    throw EStreamError("Cannot change the size of a stream over a buffer it does not own");
}

}  // namespace qen
