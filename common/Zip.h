// ZIP archives (read only, on libzip) and a stream over memory the caller
// owns. The wizard unpacks the downloaded distribution archives with
// TZipFileEx; TUtil::UnZip reads an archive held in a byte array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "core/Variant.h"

struct zip;

namespace qen {

// Errors of the archive reader: a file that is no archive, a bad index,
// damaged data (CRC), an entry that may not be extracted, an archive beyond
// the limits below.
QEN_DECLARE_EXCEPTION(EZipException, Exception)

// The disk (or the user's share of it) has no room for what is being
// unpacked: found before anything is written, from the sizes the entries
// declare against the space left for unprivileged writers, or while writing,
// when the file system answers that it is full. Not the archive's fault, so
// not an EZipException.
class EZipNoSpace : public EInOutError {
public:
  // AFolder: where the entries were going; ANeeded: the bytes they unpack
  // to; AAvailable: the bytes that were free, when the shortage was found
  // before writing (unknown when the disk filled up while writing).
  EZipNoSpace(std::string AMessage, std::string AFolder, uint64_t ANeeded, std::optional<uint64_t> AAvailable)
      : EInOutError(std::move(AMessage)), FFolder(std::move(AFolder)), FNeeded(ANeeded), FAvailable(AAvailable) {}
  const char* ClassName() const noexcept override { return "EZipNoSpace"; }
  const std::string& Folder() const noexcept { return FFolder; }
  uint64_t Needed() const noexcept { return FNeeded; }
  const std::optional<uint64_t>& Available() const noexcept { return FAvailable; }

private:
  std::string FFolder;
  uint64_t FNeeded;
  std::optional<uint64_t> FAvailable;
};

// An archive whose entries cannot all take their own names below the folder
// they are unpacked into, although each reads well: a name longer than the
// file system takes, or one path that is a file in one entry and a folder
// in another. Found before anything is written; the archive's names are at
// fault, not the disk's room or rights.
class EZipEntryName : public EZipException {
public:
  enum class TProblem {
    TooLong,           // a name (or the whole path) longer than the file system takes
    FileAndFolder,     // a path that one entry makes a file and another a folder
    ControlCharacter,  // a name holding a control character (newline, tab, ...: HasControlCharacter)
  };
  // AEntry: the entry's name as archived (TooLong, ControlCharacter) or the
  // path that is both (FileAndFolder).
  EZipEntryName(std::string AMessage, TProblem AProblem, std::string AEntry)
      : EZipException(std::move(AMessage)), FProblem(AProblem), FEntry(std::move(AEntry)) {}
  const char* ClassName() const noexcept override { return "EZipEntryName"; }
  TProblem Problem() const noexcept { return FProblem; }
  const std::string& Entry() const noexcept { return FEntry; }

private:
  TProblem FProblem;
  std::string FEntry;
};

// What an archive may unpack to (docs/distribution-files.md, "Limits"). A distribution
// archive of several GiB passes; an archive that would fill the disk from a
// few bytes (a "ZIP bomb") is refused when it is opened.
// The sum of the sizes the entries declare.
inline constexpr uint64_t ZipMaxUnpackedSize = 32ull << 30;
// Declared unpacked bytes per byte of archive; deflate itself reaches about
// 1030:1 on uniform data, real distribution files stay far below 100:1.
inline constexpr uint64_t ZipMaxCompressionRatio = 200;
// Archives that unpack to no more than this are not held to the ratio: a
// small file of zeros or blanks harms nobody.
inline constexpr uint64_t ZipRatioExemptSize = 64ull << 20;

struct TZipLimits {
  uint64_t MaxUnpackedSize = ZipMaxUnpackedSize;
  uint64_t MaxCompressionRatio = ZipMaxCompressionRatio;
  uint64_t RatioExemptSize = ZipRatioExemptSize;
};

class TZipFileEx {
public:
  TZipFileEx() = default;
  ~TZipFileEx();
  TZipFileEx(const TZipFileEx&) = delete;
  TZipFileEx& operator=(const TZipFileEx&) = delete;

  // The limits the archives opened from now on are held to.
  void SetLimits(const TZipLimits& limits) { FLimits = limits; }

  // Opens an archive file for reading (closing any archive open before).
  // An archive beyond the limits is refused here, before any entry is read.
  void Open(const std::string& fileName);
  // Opens an archive held in memory; the memory is not copied and must stay
  // alive while the archive is open.
  void Open(const void* data, size_t size);
  void Close();
  bool IsOpen() const noexcept { return FZip != nullptr; }

  int FileCount() const;
  std::string FileName(int index) const;
  std::vector<std::string> FileNames() const;
  // The entry's uncompressed bytes, checked against its CRC and never more
  // than the size it declares.
  Bytes Read(int index) const;
  Bytes Read(const std::string& name) const;

  // Writes entry `Index` as the whole content of `FileName` (created or
  // replaced; its folder must exist). The entry's own name is not used. The
  // entry is streamed to a temporary file beside `FileName` that replaces it
  // only once the entry has been read whole, checked and flushed to disk. An
  // entry larger than the free space of the folder is refused before
  // anything is written, and a disk that fills up while writing is reported
  // the same way (EZipNoSpace).
  // A new file is executable when the archive marks the entry so (a
  // service's executable unpacked on its own must be able to run). A link
  // entry is refused, as ExtractAll refuses it.
  void ExtractAt(int Index, const std::string& FileName) const;

  // Extracts every entry below `folder` under its own relative path. An
  // archive holding an entry with an absolute path, a ".." segment or a
  // link, one whose names cannot all be made below `folder` (EZipEntryName),
  // or one that does not fit in the free space of `folder` (EZipNoSpace), is
  // refused whole, before anything is written. Files whose
  // archived Unix mode is executable are made executable when they are new.
  //
  // Every entry is first written under a temporary name beside its place;
  // once all are written the file system is flushed to disk once, every
  // temporary file is renamed to its place and each folder is flushed once.
  // An unpacking interrupted at any point leaves no file under its own name
  // that is not complete. Each folder is made and checked for links once: a
  // link on the way is followed only when it stays below `folder` and the
  // folder holding it belongs to the running user and others cannot write
  // it; a link where a file goes is refused.
  void ExtractAll(const std::string& folder) const;

private:
  void Require() const;
  void CheckLimits(uint64_t archiveSize) const;
  uint64_t CheckIndex(int index) const;
  uint64_t DeclaredSize(uint64_t index) const;
  // The entry's Unix mode as archived; 0 when the archive was made elsewhere.
  unsigned UnixMode(uint64_t index) const;
  std::string Describe() const;
  std::string DescribeEntry(uint64_t index) const;
  // Streams the entry's bytes to sink in pieces, stopping with an error at
  // the first byte past its declared size.
  template <typename Sink>
  void Stream(uint64_t index, Sink&& sink) const;

  zip* FZip = nullptr;
  TZipLimits FLimits;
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
