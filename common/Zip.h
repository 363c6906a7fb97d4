// ZIP archives (read only, on libzip) and a stream over memory the caller
// owns. The wizard unpacks the downloaded distribution archives with
// TZipFileEx; TUtil::UnZip reads an archive held in a byte array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "core/Variant.h"

struct zip;

namespace qen {

// Errors of the archive reader: a file that is no archive, a bad index,
// damaged data (CRC), an entry that may not be extracted.
QEN_DECLARE_EXCEPTION(EZipException, Exception)

class TZipFileEx {
public:
  TZipFileEx() = default;
  ~TZipFileEx();
  TZipFileEx(const TZipFileEx&) = delete;
  TZipFileEx& operator=(const TZipFileEx&) = delete;

  // Opens an archive file for reading (closing any archive open before).
  void Open(const std::string& fileName);
  // Opens an archive held in memory; the memory is not copied and must stay
  // alive while the archive is open.
  void Open(const void* data, size_t size);
  void Close();
  bool IsOpen() const noexcept { return FZip != nullptr; }

  int FileCount() const;
  std::string FileName(int index) const;
  std::vector<std::string> FileNames() const;
  // The entry's uncompressed bytes, checked against its CRC.
  Bytes Read(int index) const;
  Bytes Read(const std::string& name) const;

  // Writes entry `Index` as the whole content of `FileName` (created or
  // replaced; its folder must exist). The entry's own name is not used. The
  // file is replaced only once the entry has been read whole and checked.
  void ExtractAt(int Index, const std::string& FileName) const;

  // Extracts every entry below `folder` under its own relative path. An
  // archive holding an entry with an absolute path, a ".." segment or a
  // link is refused whole, before anything is written. Files whose
  // archived Unix mode is executable are made executable.
  void ExtractAll(const std::string& folder) const;

private:
  void Require() const;
  uint64_t CheckIndex(int index) const;
  std::string Describe() const;

  zip* FZip = nullptr;
  std::string FName;  // the archive's file name, or "(memory)"
};

// A stream over `Size` bytes at `P` that the caller owns and keeps alive.
// It never allocates, grows or frees the buffer: a write past its end raises
// EStreamError "Out of memory while expanding memory stream". Reads return at
// most the bytes between the position and the end.
class TPointerStream : public TStream {
public:
  TPointerStream(void* P, int64_t Size);
  // Makes the stream use another buffer, from position 0.
  void SetPointer(void* Ptr, int64_t Size);

  int64_t Read(void* buffer, int64_t count) override;
  // Copies into the buffer at the position, which stays where it was.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  // The buffer's size is the caller's: changing it raises EStreamError.
  void SetSize(int64_t size) override;

  void* Memory() const noexcept { return FMemory; }

private:
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

}  // namespace qen
