#include "common/Zip.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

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

// Refuses (with refusal and the figures) to write `needed` bytes into folder
// when its file system has less left for unprivileged writers. A folder that
// cannot be inspected cannot take the file either: that is the file
// system's error of creating target.
void RequireFreeSpace(const fs::path& folder, uint64_t needed, const std::string& target,
                      const std::string& refusal) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0)
    throw EFOpenError("Cannot create file \"" + target + "\". " + ErrnoText(errno));
  const uint64_t free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  if (needed > free)
    throw EZipException(refusal + ": it needs " + std::to_string(needed) + " bytes and the folder has only " +
                        std::to_string(free) + " free");
}

fs::path FolderOf(const std::string& fileName) {
  const fs::path parent = fs::path(fileName).parent_path();
  return parent.empty() ? fs::path(".") : parent;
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
  return "entry \"" + std::string(n ? n : "?") + "\" of " + Describe();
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

void TZipFileEx::ExtractTo(uint64_t index, const std::string& fileName, unsigned mode) const {
  std::unique_ptr<TempFile> file;
  try {
    file = std::make_unique<TempFile>(fileName, mode);
  } catch (const ETempFileError& e) {
    throw EFOpenError("Cannot create file \"" + fileName + "\". " + e.what());
  }
  Stream(index, [&](const uint8_t* data, size_t n) { file->Write(data, n); });
  file->Keep();
}

void TZipFileEx::ExtractAt(int Index, const std::string& FileName) const {
  const uint64_t i = CheckIndex(Index);
  RequireFreeSpace(FolderOf(FileName), DeclaredSize(i), FileName,
                   "Refusing to extract " + DescribeEntry(i) + " to \"" + FileName + "\"");
  // A program taken out alone (a service executable) stays a program.
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  mode_t unixMode = 0;
  if (zip_file_get_external_attributes(FZip, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
    unixMode = static_cast<mode_t>(attributes >> 16);
  ExtractTo(i, FileName, S_ISREG(unixMode) && (unixMode & 0111) ? 0755 : 0644);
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
  uint64_t needed = 0;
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
    if (!dir) needed += DeclaredSize(static_cast<uint64_t>(i));
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw EInOutError("Cannot create the folder \"" + folder + "\": " + ec.message());
  const fs::path root = fs::canonical(folder, ec);
  if (ec) throw EInOutError("Cannot resolve the folder \"" + folder + "\": " + ec.message());
  RequireFreeSpace(root, needed, folder, "Refusing to extract " + Describe() + " into \"" + folder + "\"");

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
    ExtractTo(static_cast<uint64_t>(i), target.string(), e.mode);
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
