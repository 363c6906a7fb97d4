// Byte streams in the style of the platform's TStream family: a memory
// stream, a file stream and a text stream, with the platform's errors
// (EReadError/EWriteError for short transfers, EFOpenError when a file
// cannot be opened, naming the file and the system's reason). A file
// stream's write error names the file and the system's reason too:
// "Stream write error (N bytes) to <file>: No space left on device".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exception.h"

namespace qen {

QEN_DECLARE_EXCEPTION(EReadError, EStreamError)
QEN_DECLARE_EXCEPTION(EWriteError, EStreamError)

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };
constexpr TSeekOrigin soBeginning = soFromBeginning;
constexpr TSeekOrigin soCurrent = soFromCurrent;
constexpr TSeekOrigin soEnd = soFromEnd;

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfer up to count bytes; return how many were moved.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soFromBeginning); }

  // Transfer exactly count bytes or raise EReadError/EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Copies count bytes from the source's position; a count of 0 copies the
  // whole source from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

protected:
  // What WriteBuffer adds to its error after the byte count: where the
  // bytes were going and why they did not get there (empty: nothing known).
  virtual std::string WriteFailure() const { return {}; }
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  void Clear();
  // Replace the contents with the whole file or stream; position 0 after.
  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(TStream& source);
  // Write the whole contents, whatever the position.
  void SaveToFile(const std::string& fileName);
  void SaveToStream(TStream& dest);

protected:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// A memory stream over text, read back whole with DataString.
class TStringStream : public TMemoryStream {
public:
  TStringStream() = default;
  explicit TStringStream(std::string_view text);
  std::string DataString() const { return std::string(FData.begin(), FData.end()); }
};

// Open modes; the share flags are accepted and have no effect here.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
public:
  // fmCreate creates or truncates the file for reading and writing.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return FFileName; }

protected:
  // " to <file>: <the system's reason>" for the last short Write.
  std::string WriteFailure() const override;

private:
  std::string FFileName;
  int FHandle = -1;
  // The system's error of the last Write that stopped short; 0 when none.
  int FWriteError = 0;
};

}  // namespace qen
