#include "common/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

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

// Writes the bytes to a temporary file beside `path` and renames it over
// `path`, so a failed write never leaves a half-written file behind.
void WriteWhole(const std::string& path, const Bytes& bytes, mode_t mode) {
  std::string temp = path + ".part" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    throw EFOpenError("Cannot create file \"" + path + "\". " +
                      std::system_category().message(errno));
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  // open() applies the umask; the archived mode is wanted as given.
  if (err == 0 && ::chmod(temp.c_str(), mode) != 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw EInOutError("Cannot write file \"" + path + "\": " + std::system_category().message(err));
  }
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

Bytes TZipFileEx::Read(int index) const {
  uint64_t i = CheckIndex(index);
  const std::string what = [&] {
    const char* n = zip_get_name(FZip, i, ZIP_FL_ENC_GUESS);
    return "entry \"" + std::string(n ? n : "?") + "\" of " + Describe();
  }();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(FZip, i, 0, &st) != 0)
    throw EZipException("Cannot read " + what + ": " + zip_strerror(FZip));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(FZip, i, 0));
  if (!file) throw EZipException("Cannot read " + what + ": " + zip_strerror(FZip));
  Bytes out;
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(std::min<uint64_t>(st.size, 1u << 30)));
  uint8_t buf[65536];
  for (;;) {
    // libzip checks the CRC when the end of the entry is reached.
    zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0)
      throw EZipException("Cannot read " + what + ": " + zip_file_strerror(file.get()));
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  if ((st.valid & ZIP_STAT_SIZE) && out.size() != st.size)
    throw EZipException("Cannot read " + what + ": the entry is " + std::to_string(out.size()) +
                        " bytes long instead of " + std::to_string(st.size));
  return out;
}

Bytes TZipFileEx::Read(const std::string& name) const {
  Require();
  zip_int64_t i = zip_name_locate(FZip, name.c_str(), 0);
  if (i < 0) throw EZipException("No entry \"" + name + "\" in " + Describe());
  return Read(static_cast<int>(i));
}

void TZipFileEx::ExtractAt(int Index, const std::string& FileName) const {
  Bytes bytes = Read(Index);
  WriteWhole(FileName, bytes, 0644);
}

void TZipFileEx::ExtractAll(const std::string& folder) const {
  Require();
  const int count = FileCount();
  struct Entry {
    std::string name;
    bool dir;
    mode_t mode;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) {
    std::string name = FileName(i);
    if (std::string why = UnsafeNameReason(name); !why.empty())
      throw EZipException("Refusing to extract " + Describe() + " into \"" + folder +
                          "\": entry \"" + name + "\": " + why);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(FZip, static_cast<uint64_t>(i), 0, &opsys, &attributes) != 0)
      throw EZipException("Cannot read entry \"" + name + "\" of " + Describe() + ": " +
                          zip_strerror(FZip));
    mode_t unixMode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    if (S_ISLNK(unixMode))
      throw EZipException("Refusing to extract " + Describe() + " into \"" + folder +
                          "\": entry \"" + name + "\" is a link");
    bool dir = name.back() == '/' || name.back() == '\\' || S_ISDIR(unixMode);
    mode_t mode = (unixMode & 0111) ? 0755 : 0644;
    for (char& c : name)
      if (c == '\\') c = '/';
    entries.push_back({name, dir, mode});
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw EInOutError("Cannot create the folder \"" + folder + "\": " + ec.message());
  const fs::path root = fs::canonical(folder, ec);
  if (ec) throw EInOutError("Cannot resolve the folder \"" + folder + "\": " + ec.message());

  for (int i = 0; i < count; ++i) {
    const Entry& e = entries[static_cast<size_t>(i)];
    fs::path target = root / fs::path(e.name).relative_path();
    fs::path parent = e.dir ? target : target.parent_path();
    fs::create_directories(parent, ec);
    if (ec) throw EInOutError("Cannot create the folder \"" + parent.string() + "\": " + ec.message());
    // A link already present in the target folder must not lead a write
    // outside it.
    fs::path real = fs::canonical(parent, ec);
    auto [rootEnd, realIt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (ec || rootEnd != root.end())
      throw EZipException("Refusing to extract entry \"" + e.name + "\" of " + Describe() +
                          ": its folder leads outside \"" + folder + "\"");
    if (e.dir) continue;
    if (fs::is_symlink(target))
      throw EZipException("Refusing to extract entry \"" + e.name + "\" of " + Describe() +
                          ": \"" + target.string() + "\" is a link");
    WriteWhole(target.string(), Read(i), e.mode);
  }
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
