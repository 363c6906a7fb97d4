// The program's file logger: one text file per day and level in the folder
// "Log" beside the executable, one entry per call, each entry headed by the
// calling thread's id, the level's name and the time. One instance serves the
// whole process through the global `Logger` (common/Globals.h).
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Variant.h"

namespace qen {

class TDataSet;

enum TLogLevel {
  llNormal,
  llWarning,
  llError,
  llDebug,
  llDataSnap,
  llSubtech,
  llLDI,
  llVirtualWallet,
  llMemoryTrace,
  llTracking,
  llMit,
  llSIP,
  llS2Credit,
  llMedianet
};

using TLogLevelSet = std::set<TLogLevel>;

// The name a level writes into file names and entries; empty for an ordinal
// outside the enumeration.
std::string LogLevelName(TLogLevel level);

// One parameter of a statement as the logger lists it. `Binary` marks the
// types whose value is written as hexadecimal bytes (bytes, blobs, memos,
// graphics, cursors, objects, arrays, references, data sets). `Value` is
// called to read the value; a failure there is written in its place.
struct TLogParam {
  std::string Name;
  bool Binary = false;
  std::function<Variant()> Value;
};
using TLogParams = std::vector<TLogParam>;

// True when a parameter's name says it holds a secret (IsSecretKeyName of
// common/SecretNames.h); such values are written masked.
bool IsSecretParamName(const std::string& name);

class ILogger {
public:
  virtual ~ILogger() = default;
  virtual void Log(const TLogParams* params, TLogLevel LogLevel) = 0;
  virtual void Log(const TDataSet* cds, TLogLevel LogLevel) = 0;
  virtual void Log(const std::string& LogString) = 0;
  virtual void Log(const std::string& LogString, TLogLevel LogLevel) = 0;
  virtual void Delete(TDateTime dte) = 0;
};

class TLoggerFile : public ILogger {
public:
  // Logs into the folder "Log" beside the executable, created with its
  // parents when missing. When that folder cannot be created or written, the
  // per-user folder of DefaultFallbackFolder() is used instead.
  TLoggerFile();
  // Logs into the given folder (created when missing); no fallback.
  explicit TLoggerFile(std::string folder);

  void Log(const std::string& LogString, TLogLevel LogLevel) override;
  void Log(const std::string& LogString) override { Log(LogString, llNormal); }
  void Log(const std::string& LogString, const TLogLevelSet& LogLevels);
  void Log(const TLogParams* params, TLogLevel LogLevel) override;
  // One entry with the current record's fields ("{Name=value}" lines);
  // nothing when the data set is absent or has no fields.
  void Log(const TDataSet* cds, TLogLevel LogLevel) override;
  // One error entry describing the exception: the calling routine, the
  // connection name (when given), class name, message and stack text.
  void Log(const std::exception& E, const std::string& AConnectionName);
  void Delete(TDateTime dte) override;

  // The folder the files are written to, with a trailing separator.
  const std::string& Folder() const noexcept { return FFolder; }
  // The file an entry of `level` goes to today on the calling thread.
  std::string FileName(TLogLevel level) const;

  // $XDG_STATE_HOME/qen/Log, or ~/.local/state/qen/Log without it.
  static std::string DefaultFallbackFolder();
  // `preferred` (created when missing) when a file can be made in it, else
  // the fallback folder; raises EInOutError naming both when neither works.
  static std::string UsableFolder(const std::string& preferred);

  // Debug and DataSnap files larger than this are started anew.
  static constexpr long long MaxDebugFileSize = 41943040;

private:
  void WriteEntry();

  std::string FFolder;
  std::mutex FLock;
  std::string FLogString;
  TLogLevel FLogLevel = llNormal;
};

}  // namespace qen
