#include "wizard/installation/DistDownloader.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "common/ControlCharacters.h"
#include "common/Globals.h"
#include "common/Logger.h"
#include "common/Settings.h"
#include "common/Util.h"
#include "common/Zip.h"
#include "common/crypto/CryptoServices.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/TempFile.h"

namespace qen {

namespace fs = std::filesystem;

namespace {

// A listed name (remote folder and archive) that holds a control
// character, as the failure names it to the technician; none otherwise.
std::optional<TUnpackableName> ListedControlName(const std::string& AName) {
  if (!HasControlCharacter(AName)) return std::nullopt;
  return TUnpackableName{EZipEntryName::TProblem::ControlCharacter, AName};
}

// The PEM file of the authorities that may sign the distribution server's
// certificate; empty means the system's store.
constexpr const char* kDistServerCAFile = "DistServerCAFile";

void LogWarning(const std::string& text) {
  if (Logger) Logger->Log(text, llWarning);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Removes path, file or folder, but only when it is an entry directly in
// the cache folder: a name that climbs out of it is refused rather than
// taking the folder above with it.
void RemoveInCache(const std::string& cache, const std::string& path) {
  const fs::path folder = fs::path(cache).lexically_normal().parent_path();
  const fs::path target = fs::path(path).lexically_normal();
  const std::string name = target.filename().string();
  if (target.parent_path() != folder || name.empty() || name == "." || name == "..")
    throw EInOutError("Refusing to remove \"" + path + "\": it is not an entry of the download folder \"" + cache +
                      "\"");
  std::error_code ec;
  fs::remove_all(target, ec);
}

void RemoveQuietly(const std::string& cache, const std::string& path) noexcept {
  try {
    RemoveInCache(cache, path);
  } catch (const std::exception& e) {
    LogWarning(e.what());
  }
}

// The first path segment of every entry of an archive ("LinkService_x86"
// for "LinkService_x86/LinkService.exe").
std::set<std::string> TopLevelNames(const std::string& zip) {
  TZipFileEx archive;
  archive.Open(zip);
  std::set<std::string> names;
  for (std::string name : archive.FileNames()) {
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string top = name.substr(0, name.find('/'));
    if (!top.empty()) names.insert(top);
  }
  return names;
}

// Whether the folder holds everything at the top of the archive. Two
// archives share one folder when their names differ only in the platform
// marks (LinkService_x86.zip and LinkService_x64.zip unpack below
// LinkService.zip, each in a top folder of its own), so the folder alone
// does not say that this archive was unpacked.
bool FolderHoldsArchive(const std::string& zip, const std::string& target) {
  try {
    for (const std::string& name : TopLevelNames(zip))
      if (!Exists(target + "/" + name)) return false;
    return true;
  } catch (const std::exception&) {
    return false;  // unpacking it again says what is wrong with it
  }
}

// Unpacks the whole archive into a new folder beside target, then puts each
// of its top-level entries in place in target, replacing an entry of the
// same name and keeping the others (those of the other platform's archive):
// an entry that exists is complete.
void UnpackFolder(const std::string& cache, const std::string& zip, const std::string& target) {
  std::string temp = target + ".part.XXXXXX";
  if (!::mkdtemp(temp.data()))
    throw EInOutError("Cannot create a folder beside \"" + target + "\": " + std::system_category().message(errno));
  try {
    TDistDownloader::UnZipDirectory(zip, temp);
    ::chmod(temp.c_str(), 0755);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
      RemoveInCache(cache, target);
      fs::rename(temp, target);
      return;
    }
    for (const auto& entry : fs::directory_iterator(temp)) {
      const fs::path place = fs::path(target) / entry.path().filename();
      fs::remove_all(place, ec);
      if (!ec) fs::rename(entry.path(), place, ec);
      if (ec) throw EInOutError("Cannot put \"" + place.string() + "\" in place: " + ec.message());
    }
    RemoveInCache(cache, temp);
  } catch (...) {
    RemoveQuietly(cache, temp);
    throw;
  }
}

bool IsStalePart(const std::string& name, const std::string& base) {
  // "<base>.part.XXXXXX": the HTTP client's files and the unpacking folders.
  const std::string prefix = base + ".part.";
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string TDistSource::BaseURL() const {
  // The version is text the user may type: it is encoded so that it names
  // one folder of the server and nothing else.
  return ServerAddress + http::EncodePathSegment(VersionFolder) + "/";
}

TDistDownloader::TDistDownloader(std::string ACacheFolder) : FCacheFolder(std::move(ACacheFolder)) {}

void TDistDownloader::SetCredentials(const std::string& AUserName, const std::string& APassword) {
  FCredentialsError.clear();
  FMissingSettingsAdvice.clear();
  FHttp.SetCredentials(AUserName, APassword);
}

void TDistDownloader::SetCAFile(const std::string& APath) { FHttp.SetCAFile(APath); }

void TDistDownloader::SetAbortFlag(const std::atomic<bool>* AFlag) {
  FAbort = AFlag;
  FHttp.SetAbortFlag(AFlag);
}

void TDistDownloader::LoadSettings() {
  SetCAFile(TSettings::Find(kDistServerCAFile).value_or(""));
  const auto user = TSettings::Find(SettingKeys::DistServerUserName);
  const auto password = TSettings::Find(SettingKeys::DistServerPassword);
  if (user.value_or("").empty() || password.value_or("").empty() ||
      TSettings::Find(SettingKeys::CipherKey).value_or("").empty()) {
    // No secret is shipped: without the operator's credentials nothing is
    // downloaded, and the first download says what to set.
    SetCredentials("", "");
    const std::string problem = TSettings::FileProblem();
    FMissingSettingsAdvice = "Defínalos en las variables de entorno " +
                             TSettings::EnvironmentName(SettingKeys::DistServerUserName) + ", " +
                             TSettings::EnvironmentName(SettingKeys::DistServerPassword) + " y " +
                             TSettings::EnvironmentName(SettingKeys::CipherKey) +
                             ", o en el archivo de configuración \"" + TSettings::FilePath() + "\"" +
                             (problem.empty() ? "." : " (" + problem + ").");
    FCredentialsError = "The distribution server's user name, password or cipher key is not set" +
                        (problem.empty() ? std::string() : " (" + problem + ")");
    LogWarning(FCredentialsError);
    return;
  }
  try {
    SetCredentials(TCryptoServices::Decrypt(user.value_or("")), TCryptoServices::Decrypt(password.value_or("")));
  } catch (const std::exception& e) {
    SetCredentials("", "");
    FCredentialsError = std::string("Cannot decipher the distribution server's credentials (settings ") +
                        SettingKeys::DistServerUserName + ", " + SettingKeys::DistServerPassword + "): " + e.what();
    LogWarning(FCredentialsError);
  }
}

std::string TDistDownloader::CacheFolder() const { return FCacheFolder.empty() ? DistCacheFolder() : FCacheFolder; }

void TDistDownloader::CheckReady() const {
  if (FAbort && FAbort->load()) Abort();
  if (!FCredentialsError.empty()) {
    TDistFailure failure;
    failure.Step = FMissingSettingsAdvice.empty() ? TDistStep::Settings : TDistStep::MissingSettings;
    failure.Advice = FMissingSettingsAdvice;
    throw EDistDownloadError(failure, FCredentialsError);
  }
}

void TDistDownloader::DownloadAndUnzip(TDistFile& ADistFile, const TDistSource& ASource, bool AUnzipAll, bool AForce,
                                       const http::ProgressEvent& AProgress) {
  CheckReady();
  const std::string url =
      ASource.BaseURL() + http::EncodePath(ADistFile.RemoteFolder) + http::EncodePathSegment(ADistFile.Name);
  TDistFailure failure;
  failure.FileName = ADistFile.Name;
  failure.Url = url;
  failure.VersionFolder = ASource.VersionFolder;
  try {
    CheckDistFilePath(ADistFile);
  } catch (const Exception& e) {
    failure.Step = TDistStep::ListContent;
    failure.BadName = ListedControlName(ADistFile.RemoteFolder + ADistFile.Name);
    throw EDistDownloadError(failure,
                             "Cannot download the distribution file \"" + VisibleName(ADistFile.ID) + "\": " + e.what());
  }
  std::string cache;
  try {
    cache = CacheFolder();
  } catch (const Exception& e) {
    failure.Kind = http::HttpErrorKind::Write;
    throw EDistDownloadError(failure, e.Message());
  }
  const std::string zip = cache + ADistFile.Name;
  const std::string target = AUnzipAll ? cache + ADistFile.OriginalName : cache + ADistFile.GetFileName();
  // What an interrupted run left of this entry goes first.
  RemoveStaleDownloadParts(zip);
  RemoveStaleDownloadParts(target);
  auto unpack = [&] {
    if (AUnzipAll)
      UnpackFolder(cache, zip, target);
    else
      UnZipFile(zip, target);
  };
  auto done = [&] {
    (AUnzipAll ? ADistFile.UnzippedFolder : ADistFile.UnzippedFile) = true;
    ADistFile.Downloaded = true;
  };

  if (!AForce && Exists(zip)) {
    // The archive of an earlier run: its unpacked form is taken as it is,
    // or made again from it; an archive that does not unpack is fetched
    // again.
    if (AUnzipAll ? FolderHoldsArchive(zip, target) : Exists(target)) return done();
    try {
      unpack();
      return done();
    } catch (const std::exception& e) {
      LogWarning("The cached archive \"" + zip + "\" does not unpack and is downloaded again: " + e.what());
      RemoveQuietly(cache, zip);
    }
  }

  try {
    FHttp.GetToFile(url, zip, AProgress);
  } catch (const http::EHttpError& e) {
    RemoveQuietly(cache, zip);
    if (e.Kind() == http::HttpErrorKind::Aborted) Abort();
    failure.Step = TDistStep::Archive;
    failure.Kind = e.Kind();
    failure.Status = e.StatusCode();
    throw EDistDownloadError(failure, e.Message());
  } catch (...) {
    RemoveQuietly(cache, zip);
    throw;
  }
  try {
    unpack();
  } catch (const std::exception& e) {
    // Nothing of a download that does not unpack may count as cached.
    RemoveQuietly(cache, zip);
    failure.Step = TDistStep::Unpack;
    // A file or folder that could not be written is this machine's fault;
    // anything else the archive's. A full disk names the folder the
    // technician knows (the unpacked folder's place, not the temporary one
    // beside it) and the space needed; names the archive cannot have here
    // are named.
    if (dynamic_cast<const EInOutError*>(&e) || dynamic_cast<const EStreamError*>(&e))
      failure.Kind = http::HttpErrorKind::Write;
    if (const auto* full = dynamic_cast<const EZipNoSpace*>(&e))
      failure.NoSpace =
          TDiskShortage{AUnzipAll ? target : fs::path(target).parent_path().string(), full->Needed(), full->Available()};
    if (const auto* name = dynamic_cast<const EZipEntryName*>(&e))
      failure.BadName = TUnpackableName{name->Problem(), name->Entry()};
    throw EDistDownloadError(failure, "The archive downloaded from \"" + url + "\" cannot be unpacked: " + e.what());
  }
  done();
}

nlohmann::json TDistDownloader::DownloadJsonCfg(const TDistSource& ASource, const std::string& ARemoteFolder) {
  CheckReady();
  const std::string url = ASource.BaseURL() + http::EncodePath(ARemoteFolder) + "/data.json";
  TDistFailure failure;
  failure.Step = TDistStep::FileList;
  failure.FileName = ARemoteFolder + "/data.json";
  failure.Url = url;
  failure.VersionFolder = ASource.VersionFolder;
  std::string body;
  try {
    body = FHttp.GetText(url);
  } catch (const http::EHttpError& e) {
    if (e.Kind() == http::HttpErrorKind::Aborted) Abort();
    failure.Kind = e.Kind();
    failure.Status = e.StatusCode();
    throw EDistDownloadError(failure, e.Message());
  }
  failure.Step = TDistStep::ListContent;
  // The list comes without a declared character set; its bytes are UTF-8.
  const std::string text = TUtil::DecodeString(AnsiToUtf8(body));
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw EDistDownloadError(failure, "The file list \"" + url + "\" is not valid JSON: " + e.what());
  }
  if (!json.is_array()) throw EDistDownloadError(failure, "The file list \"" + url + "\" is not a JSON array");
  // Refuse, before anything is listed or fetched, an entry whose archive
  // path would leave the version folder or the cache folder.
  for (const auto& item : json) {
    if (!item.is_object() || !item.contains("file") || !item["file"].is_string()) continue;
    const auto name = item.find("name");
    const std::string file = item["file"].get<std::string>();
    try {
      TDistFiles::ListedFile(name != item.end() && name->is_string() ? name->get<std::string>() : std::string(), file,
                             dftData);
    } catch (const Exception& e) {
      failure.BadName = ListedControlName(file);
      throw EDistDownloadError(failure, "The file list \"" + url + "\" is refused: " + e.what());
    }
  }
  return json;
}

void TDistDownloader::UnZipFile(const std::string& AZipPathFile, const std::string& APathFile) {
  TZipFileEx zip;
  zip.Open(AZipPathFile);
  zip.ExtractAt(0, APathFile);
}

void TDistDownloader::UnZipDirectory(const std::string& AZipPathFile, const std::string& APathFile) {
  TZipFileEx zip;
  zip.Open(AZipPathFile);
  zip.ExtractAll(APathFile);
}

int RemoveStaleDownloadParts(const std::string& APath) noexcept {
  int removed = RemoveStaleTempFiles(APath);
  std::error_code ec;
  const fs::path path(APath);
  const std::string base = path.filename().string();
  if (base.empty()) return removed;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsStalePart(it->path().filename().string(), base)) continue;
    std::error_code rm;
    if (fs::remove_all(it->path(), rm) > 0 && !rm) ++removed;
  }
  return removed;
}

}  // namespace qen
