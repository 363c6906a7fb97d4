// The main window's distribution-file operations: download on a worker,
// the local cache of archives, unpacking, and the "data.json" file lists.
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/BackgroundExecution.h"
#include "common/Globals.h"
#include "common/Logger.h"
#include "common/Settings.h"
#include "common/Util.h"
#include "common/Zip.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "common/crypto/CryptoServices.h"
#include "wizard/DistFiles.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

namespace fs = std::filesystem;

namespace {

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

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Progress of a worker's download handed to the main thread, at most one
// pending hand-over at a time so a fast download does not flood the queue.
class ProgressRelay {
public:
  explicit ProgressRelay(http::ProgressEvent target) : FTarget(std::move(target)) {}
  http::ProgressEvent Event() {
    if (!FTarget) return {};
    auto self = FState;
    auto target = FTarget;
    return [self, target](int64_t received, int64_t total) {
      self->received = received;
      self->total = total;
      if (self->pending.exchange(true)) return;
      QueueOnMainThread([self, target] {
        self->pending = false;
        target(self->received.load(), self->total.load());
      });
    };
  }

private:
  struct State {
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> total{-1};
    std::atomic<bool> pending{false};
  };
  http::ProgressEvent FTarget;
  std::shared_ptr<State> FState = std::make_shared<State>();
};

}  // namespace

void TFormMain::SetDistServerCredentials() {
  FHttpCredentialsError.clear();
  clHttp1.SetCAFile(TSettings::Find(kDistServerCAFile).value_or(""));
  const auto user = TSettings::Find(SettingKeys::DistServerUserName);
  const auto password = TSettings::Find(SettingKeys::DistServerPassword);
  if (user.value_or("").empty() || password.value_or("").empty() ||
      TSettings::Find(SettingKeys::CipherKey).value_or("").empty()) {
    // No secret is shipped: without the operator's credentials nothing is
    // downloaded, and the first download says what to set.
    clHttp1.SetCredentials("", "");
    const std::string problem = TSettings::FileProblem();
    FHttpCredentialsError =
        "No se pueden descargar los archivos de distribución: faltan el usuario, la contraseña o la clave de "
        "cifrado del servidor de distribución. Defínalos en las variables de entorno " +
        TSettings::EnvironmentName(SettingKeys::DistServerUserName) + ", " +
        TSettings::EnvironmentName(SettingKeys::DistServerPassword) + " y " +
        TSettings::EnvironmentName(SettingKeys::CipherKey) + ", o en el archivo de configuración \"" +
        TSettings::FilePath() + "\"" + (problem.empty() ? "." : " (" + problem + ").");
    LogWarning(FHttpCredentialsError);
    return;
  }
  try {
    clHttp1.SetCredentials(TCryptoServices::Decrypt(user.value_or("")),
                           TCryptoServices::Decrypt(password.value_or("")));
  } catch (const std::exception& e) {
    // The window must open all the same; the first download reports it.
    clHttp1.SetCredentials("", "");
    FHttpCredentialsError = std::string("Cannot decipher the distribution server's credentials (settings ") +
                            SettingKeys::DistServerUserName + ", " + SettingKeys::DistServerPassword +
                            "): " + e.what();
    LogWarning(FHttpCredentialsError);
  }
}

std::string TFormMain::DistBaseURL() const {
  // The version is text the user may type: it is encoded so that it names
  // one folder of the server and nothing else.
  return FormInstallationType->EditURL->text().toStdString() +
         http::EncodePathSegment(FormInstallationType->ComboBoxVersions->currentText().toStdString()) + "/";
}

void TFormMain::DownloadDistFile(TDistFile* ADistFile, QProgressBar* AProgressBar, bool AUnzipAll,
                                 const http::ProgressEvent& AProgress) {
  if (AProgressBar) AProgressBar->setRange(0, 0);  // busy bar
  if (!ADistFile) throw EInvalidOperation("No distribution file given to download");
  if (ADistFile->Downloaded && (AUnzipAll ? ADistFile->UnzippedFolder : ADistFile->UnzippedFile)) return;
  if (!FHttpCredentialsError.empty()) throw Exception(FHttpCredentialsError);
  const std::string baseURL = DistBaseURL();
  // Widgets are read here, never on the worker. An archive this run has
  // already fetched is not fetched again for its other unpacked form.
  const bool force = FormInstallationType->CheckBoxForceDownloads->isChecked() && !ADistFile->Downloaded;
  ProgressRelay relay(AProgress);
  const http::ProgressEvent progress = relay.Event();
  TBackgroundExecution worker([=, this] { DownloadAndUnzip(ADistFile, AUnzipAll, baseURL, force, progress); });
  worker.Launch(TUtil::FormatSQL("Descargando {0}...", {Variant(ADistFile->Name)}));
  // Progress handed over just before the worker ended still shows.
  ProcessMainThreadQueue();
}

namespace {

// Unpacks the whole archive into a new folder beside target, then puts it
// in place of target: a folder that exists is complete.
void UnpackFolder(TFormMain& form, const std::string& zip, const std::string& target) {
  std::string temp = target + ".part.XXXXXX";
  if (!::mkdtemp(temp.data()))
    throw EInOutError("Cannot create a folder beside \"" + target + "\": " + std::system_category().message(errno));
  try {
    form.UnZipDirectory(zip, temp);
    RemoveQuietly(target);
    fs::rename(temp, target);
    ::chmod(target.c_str(), 0755);
  } catch (...) {
    RemoveQuietly(temp);
    throw;
  }
}

}  // namespace

void TFormMain::DownloadAndUnzip(TDistFile* ADistFile, bool AUnzipAll, const std::string& ABaseURL, bool AForce,
                                 const http::ProgressEvent& AProgress) {
  try {
    CheckDistFilePath(*ADistFile);
  } catch (const Exception& e) {
    throw Exception("Cannot download the distribution file \"" + ADistFile->ID + "\": " + e.what());
  }
  const std::string cache = DistCacheFolder();
  const std::string zip = cache + ADistFile->Name;
  const std::string target = AUnzipAll ? cache + ADistFile->OriginalName : cache + ADistFile->GetFileName();
  auto unpack = [&] {
    if (AUnzipAll)
      UnpackFolder(*this, zip, target);
    else
      UnZipFile(zip, target);
  };
  auto done = [&] {
    (AUnzipAll ? ADistFile->UnzippedFolder : ADistFile->UnzippedFile) = true;
    ADistFile->Downloaded = true;
  };

  if (!AForce && Exists(zip)) {
    // The archive of an earlier run: its unpacked form is taken as it is,
    // or made again from it; an archive that does not unpack is fetched
    // again.
    if (Exists(target)) return done();
    try {
      unpack();
      return done();
    } catch (const std::exception& e) {
      LogWarning("The cached archive \"" + zip + "\" does not unpack and is downloaded again: " + e.what());
      RemoveQuietly(zip);
    }
  }

  const std::string url = ABaseURL + http::EncodePath(ADistFile->RemoteFolder) +
                          http::EncodePathSegment(ADistFile->Name);
  try {
    clHttp1.GetToFile(url, zip, AProgress);
  } catch (...) {
    RemoveQuietly(zip);
    throw;
  }
  try {
    unpack();
  } catch (const std::exception& e) {
    // Nothing of a download that does not unpack may count as cached.
    RemoveQuietly(zip);
    throw Exception("The archive downloaded from \"" + url + "\" cannot be unpacked: " + e.what());
  }
  done();
}

void TFormMain::DownloadJsonCfg(const std::string& ARemoteFolder, nlohmann::json& AJsonObject) {
  if (!FHttpCredentialsError.empty()) throw Exception(FHttpCredentialsError);
  const std::string url = DistBaseURL() + http::EncodePath(ARemoteFolder) + "/data.json";
  // The list comes without a declared character set; its bytes are UTF-8.
  const std::string text = TUtil::DecodeString(AnsiToUtf8(clHttp1.GetText(url)));
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Exception("The file list \"" + url + "\" is not valid JSON: " + e.what());
  }
  if (!json.is_array()) throw Exception("The file list \"" + url + "\" is not a JSON array");
  // Refuse, before anything is listed or fetched, an entry whose archive
  // path would leave the version folder.
  for (const auto& item : json) {
    if (!item.is_object() || !item.contains("file") || !item["file"].is_string()) continue;
    const auto name = item.find("name");
    TDistFiles::ListedFile(name != item.end() && name->is_string() ? name->get<std::string>() : std::string(),
                           item["file"].get<std::string>(), dftData);
  }
  AJsonObject = std::move(json);
}

void TFormMain::UnZipFile(const std::string& AZipPathFile, const std::string& APathFile) {
  TZipFileEx zip;
  zip.Open(AZipPathFile);
  zip.ExtractAt(0, APathFile);
}

void TFormMain::UnZipDirectory(const std::string& AZipPathFile, const std::string& APathFile) {
  TZipFileEx zip;
  zip.Open(AZipPathFile);
  zip.ExtractAll(APathFile);
}

}  // namespace qen
