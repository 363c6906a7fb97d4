// TDumpFileStream: the UTF-8 text file a table dump is written to. The text
// goes through a buffer to a temporary file beside the target, which becomes
// the target only when Keep is called: a dump that failed half-way is never
// left where a loader could run it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/TempFile.h"

namespace qen {

class TDumpFileStream {
public:
  // Opens the temporary file; raises ETempFileError when the target's
  // folder cannot take it.
  explicit TDumpFileStream(const std::string& fileName);
  ~TDumpFileStream();
  TDumpFileStream(const TDumpFileStream&) = delete;
  TDumpFileStream& operator=(const TDumpFileStream&) = delete;

  // The text's bytes as they are (UTF-8), without a byte-order mark.
  void WriteStr(std::string_view AText);
  // The text followed by CRLF.
  void WriteStrLn(std::string_view AText);
  // Writes what is buffered and puts the file in place of the target.
  void Keep();

private:
  void Flush();

  TempFile FFile;
  std::string FBuffer;
};

// Bytes gathered before they go to the file.
inline constexpr std::size_t DumpWriteBufferSize = 1 << 20;

}  // namespace qen
