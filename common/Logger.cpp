/*
 * Writes log entries to per-day, per-level text files and deletes old ones. Each Log overload
 * turns its input (text, statement parameters, a data set's current record, an exception) into one
 * text. The text overload stamps that text with the thread id, level and time, stores it in
 * FLogString and FLogLevel under FLock, and has WriteEntry append it to the file that FileName
 * picks. Parameters and fields with secret names are masked before their values are read. The
 * folder is fixed at construction and falls back to a per-user state folder when the one beside
 * the executable cannot be used.
 */
#include "common/Logger.h"

#include "common/SecretNames.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/Globals.h"
#include "common/StackTrace.h"
#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/DataSet.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

// LogLevelName indexes this array by the TLogLevel ordinal, so the names must stay in enumerator
// order, with one name for each of the 14 levels.
constexpr const char* kLevelNames[] = {
    "NORMAL", "WARNING", "ERROR",    "DEBUG", "DATASNAP", "SUBTECH",  "LDI",
    "VIRTUALWALLET", "MEMORYTRACE", "TRACKING", "MIT", "SIP", "S2CREDIT", "MEDIANET"};

struct LocalStamp {
  std::tm Tm{};
  int MSec = 0;
};

LocalStamp NowLocal() {
  auto now = std::chrono::system_clock::now();
  // One clock reading supplies both the seconds and the milliseconds, so the two always agree.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  LocalStamp s;
  localtime_r(&secs, &s.Tm);
  s.MSec = static_cast<int>(ms % 1000);
  return s;
}

std::string Printf(const char* fmt, auto... args) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  // Output longer than 63 characters is cut there, and an snprintf failure gives the empty text;
  // callers format only short numbers.
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(n, sizeof buf - 1));
}

std::string SysError(int err) { return std::system_category().message(err); }

// Days since 1899-12-30 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Worked example: for 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
  // 584388 + 135080 - 719468 + 25569 gives 25569.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468 + 25569;
}

// A file's last-write time as a local date-time.
TDateTime LocalFileTime(const struct stat& st) {
  std::tm tm{};
  time_t secs = st.st_mtim.tv_sec;
  localtime_r(&secs, &tm);
  double day = static_cast<double>(DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  double msecs = ((tm.tm_hour * 60.0 + tm.tm_min) * 60.0 + tm.tm_sec) * 1000.0 +
                 static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  return day + msecs / MSecsPerDay;
}

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the result is empty, and the default constructor then works with
  // "/Log".
  if (ec) return {};
  return exe.parent_path().string();
}

// Creates the folder with its parents and checks that a file can be made in
// it. Returns the empty text on success, else why not.
std::string PrepareFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  // Creating a file needs both write and search permission on the folder. create_directories also
  // succeeds when the folder already exists, so this check is what proves the folder is usable.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return SysError(errno);
  return {};
}

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool IsBlank(const std::string& s) {
  for (unsigned char c : s)
    if (c > ' ') return false;
  return true;
}

std::string ExceptionClassOf(const std::exception& e) {
  if (auto* qe = dynamic_cast<const Exception*>(&e)) return qe->ClassName();
  return "Exception";
}

// The text of one parameter's value, or the failure that reading it raised.
std::string ParamValueText(const TLogParam& p) {
  // Masking happens before Value is called, so the getter of a secret parameter is never run.
  if (IsSecretParamName(p.Name)) return "********";
  try {
    Variant v = p.Value ? p.Value() : Variant();
    if (!p.Binary) return v.ToString();
    // A binary value that is not bytes is written as the hex of its text's bytes.
    if (v.IsBytes()) return BytesToHexString(v.AsBytes());
    std::string s = v.ToString();
    return BytesToHexString(Bytes(s.begin(), s.end()));
  } catch (const std::exception& e) {
    return ExceptionClassOf(e) + " " + e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

// ISO 8601 with the local offset, as "2020-04-23T14:05:09.123-06:00".
std::string IsoWithLocalOffset(TDateTime value) {
  const DateParts d = DecodeDate(value);
  std::tm tm{};
  tm.tm_year = d.Year - 1900;
  tm.tm_mon = d.Month - 1;
  tm.tm_mday = d.Day;
  const TimeParts t = DecodeTime(value);
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  tm.tm_isdst = -1;
  // mktime with tm_isdst at -1 settles whether summer time applies and fills tm_gmtoff. For
  // example an offset of -360 minutes prints as -06:00.
  std::mktime(&tm);
  const long offset = tm.tm_gmtoff / 60;
  return FormatDateTime("yyyy-mm-dd'T'hh:nn:ss.zzz", value) +
         Printf("%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
}

bool IsByteField(TFieldType type) {
  switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftFmtMemo:
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT:
    case ftArray: case ftReference: case ftDataSet:
      return true;
    default:
      return false;
  }
}

// The text of one field of the current record, or the failure that reading
// it raised.
std::string FieldValueText(const TField& f) {
  if (IsSecretParamName(f.FieldName())) return "********";
  try {
    // NULL is checked first so that the typed readers below never see a null field.
    if (f.IsNull()) return "(NULL)";
    switch (f.DataType()) {
      case ftDate: return FormatDateTime("yyyy-mm-dd", f.AsDateTime());
      case ftTime: return FormatDateTime("hh:nn:ss.zzz", f.AsDateTime());
      case ftDateTime: case ftTimeStamp: case ftOraTimeStamp:
        return FormatDateTime("yyyy-mm-dd'T'hh:nn:ss.zzz", f.AsDateTime());
      case ftTimeStampOffset: return IsoWithLocalOffset(f.AsDateTime());
      default: break;
    }
    if (IsByteField(f.DataType())) return BytesToHexString(f.AsBytes());
    return FormatSQL("\"{0}\"", {Variant(f.AsString())});
  } catch (const std::exception& e) {
    return ExceptionClassOf(e) + ": " + e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace

std::string LogLevelName(TLogLevel level) {
  int i = static_cast<int>(level);
  if (i < 0 || i >= static_cast<int>(std::size(kLevelNames))) return {};
  return kLevelNames[i];
}

bool IsSecretParamName(const std::string& name) { return IsSecretKeyName(name); }

std::string TLoggerFile::DefaultFallbackFolder() {
  // The variable is used only when it holds an absolute path; otherwise HOME, or the temporary
  // folder when HOME is unset or empty, serves as the base.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return WithSeparator((fs::path(state) / "qen" / "Log").string());
  const char* home = std::getenv("HOME");
  fs::path base = home && *home ? fs::path(home) : fs::temp_directory_path();
  return WithSeparator((base / ".local" / "state" / "qen" / "Log").string());
}

std::string TLoggerFile::UsableFolder(const std::string& preferred) {
  std::string why = PrepareFolder(preferred);
  if (why.empty()) return WithSeparator(preferred);
  std::string fallback = DefaultFallbackFolder();
  std::string why2 = PrepareFolder(fallback);
  if (!why2.empty())
    throw EInOutError("Cannot create the log folder \"" + preferred + "\" (" + why +
                      ") nor the per-user log folder \"" + fallback + "\" (" + why2 + ")");
  // DefaultFallbackFolder already ends in a separator, so unlike the preferred folder it needs no
  // WithSeparator.
  return fallback;
}

TLoggerFile::TLoggerFile() : FFolder(UsableFolder(ExecutableFolder() + "/Log")) {}

TLoggerFile::TLoggerFile(std::string folder) {
  std::string why = PrepareFolder(folder);
  if (!why.empty()) throw EInOutError("Cannot create the log folder \"" + folder + "\": " + why);
  FFolder = WithSeparator(std::move(folder));
}

std::string TLoggerFile::FileName(TLogLevel level) const {
  LocalStamp now = NowLocal();
  std::string date =
      Printf("%04d.%02d.%02d", now.Tm.tm_year + 1900, now.Tm.tm_mon + 1, now.Tm.tm_mday);
  // The pattern is Trov.yyyy.mm.dd.LEVEL, then .suffix when the thread set one, then .log, so each
  // day and level gets its own file.
  std::string name = "Trov." + date + "." + LogLevelName(level);
  if (!LogFileSuffix.empty()) name += "." + LogFileSuffix;
  return FFolder + name + ".log";
}

void TLoggerFile::Log(const std::string& LogString, TLogLevel LogLevel) {
  // Blank texts are dropped before the lock is taken, so they create no file.
  if (IsBlank(LogString)) return;
  // The lock covers forming the entry and the whole open, append and close
  // of the file, so entries of different threads never interleave. A failed
  // write leaves the lock released before the error reaches the caller.
  std::lock_guard<std::mutex> lock(FLock);
  // FLogLevel and FLogString pass the entry to WriteEntry and are meaningful only while FLock is
  // held.
  FLogLevel = LogLevel;
  LocalStamp now = NowLocal();
  // The id is the kernel thread id from gettid, the one that system tools show.
  FLogString = "[Thread: " + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "] [" +
               LogLevelName(LogLevel) + "] [" +
               Printf("%02d:%02d:%02d.%03d", now.Tm.tm_hour, now.Tm.tm_min, now.Tm.tm_sec,
                      now.MSec) +
               "] " + LogString;
  WriteEntry();
}

void TLoggerFile::WriteEntry() {
  const std::string path = FileName(FLogLevel);
  if (FLogLevel == llDebug || FLogLevel == llDataSnap) {
    struct stat st {};
    // Removing the oversized file makes the open below create it anew. ENOENT means the file is
    // already gone, which serves just as well.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > MaxDebugFileSize &&
        ::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw EInOutError("Cannot start the log file \"" + path + "\" anew: " + SysError(errno));
  }
  // Each entry ends in CR LF and is converted from UTF-8 before writing.
  const std::string bytes = Utf8ToAnsi(FLogString + "\r\n");
  // O_APPEND keeps each entry whole even when another process appends to
  // the same file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + SysError(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A short write continues from where it stopped. An interrupted call is retried, and a write
    // of zero bytes is reported as EIO.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw EInOutError("Cannot write to the log file \"" + path + "\": " + SysError(err));
    }
    done += static_cast<size_t>(n);
  }
  // Errors from close are reported as well, because a write can fail only when the file is closed.
  if (::close(fd) != 0)
    throw EInOutError("Cannot write to the log file \"" + path + "\": " + SysError(errno));
}

void TLoggerFile::Log(const std::string& LogString, const TLogLevelSet& LogLevels) {
  // Each level is logged as its own call, so each gets a separate entry and lock.
  for (TLogLevel level : LogLevels) Log(LogString, level);
}

void TLoggerFile::Log(const TLogParams* params, TLogLevel LogLevel) {
  if (!params || params->empty()) return;
  std::string text;
  for (size_t i = 0; i < params->size(); ++i) {
    const TLogParam& p = (*params)[i];
    if (i > 0) text += "\r\n";
    text += "[" + p.Name + "]: " + ParamValueText(p);
  }
  Log(TUtil::AddIndent(text, 2), LogLevel);
}

void TLoggerFile::Log(const TDataSet* cds, TLogLevel LogLevel) {
  if (!cds || cds->FieldCount() == 0) return;
  std::string text;
  bool empty = true;
  try {
    // A data set whose emptiness cannot be read is reported as empty, and its fields are still
    // listed.
    empty = cds->IsEmpty();
  } catch (const std::exception&) {
  }
  if (empty) text += "Empty DataSet\r\n";
  for (int i = 0; i < cds->FieldCount(); ++i) {
    const TField& f = cds->Fields(i);
    text += "{" + f.FieldName() + "=" + FieldValueText(f) + "}\r\n";
  }
  Log(TUtil::AddIndent(text, 2), LogLevel);
}

void TLoggerFile::Log(const std::exception& E, const std::string& AConnectionName) {
  std::string caller = CallerRoutineName("qen::TLoggerFile::Log");
  std::string stack;
  if (auto* qe = dynamic_cast<const Exception*>(&E)) stack = qe->StackTrace();
  const std::vector<std::string> lines = {
      std::string("{0} ") + (AConnectionName.empty() ? "" : "[{1}] ") + "{2}: {3:nfq}", "{4:nfq}"};
  Log(FormatSQL(lines, {Variant(caller), Variant(AConnectionName), Variant(ExceptionClassOf(E)),
                        Variant(std::string(E.what())), Variant(TUtil::AddIndent(stack, 2))}),
      llError);
}

void TLoggerFile::Delete(TDateTime dte) {
  // Holding FLock means no entry from this instance is written while files are being removed.
  std::lock_guard<std::mutex> lock(FLock);
  std::error_code ec;
  fs::directory_iterator it(FFolder, ec);
  if (ec) throw EInOutError("Cannot list the log folder \"" + FFolder + "\": " + ec.message());
  for (const auto& entry : it) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".log") continue;
    // Files whose path contains VIRTUALWALLET are kept whatever their age.
    if (path.find("VIRTUALWALLET") != std::string::npos) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Files written after dte are kept, while those at or before it are deleted; ENOENT is
    // accepted because the file may already be gone.
    if (LocalFileTime(st) > dte) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw EInOutError("Cannot delete the log file \"" + path + "\": " + SysError(errno));
  }
}

void LogTracking(const std::string& text) {
  // Both the flag and a missing logger turn the call into a no-op.
  if (TrackingEnabled && Logger) Logger->Log(text, llTracking);
}

}  // namespace qen
