// The distribution downloader: fetches archives and "data.json" file lists
// from the distribution server over HTTPS, keeps the archives in a cache
// folder across runs and unpacks them there. It holds the server's
// credentials and CA file and knows nothing of windows: the main window
// runs DownloadAndUnzip on a worker with the source and the force flag the
// installation-type page handed on (TDownloadChoice); tests run it directly.
//
// Every failure is an EDistDownloadError (Spanish text, technical details);
// a download cancelled through the abort flag ends with the silent EAbort.
#pragma once

#include <atomic>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/http/HttpClient.h"
#include "wizard/installation/DistDownloadError.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/DistSource.h"

namespace qen {

class TDistDownloader {
public:
  // ACacheFolder (ending with "/") is where archives are kept and unpacked;
  // empty means DistCacheFolder(), checked again on every use.
  explicit TDistDownloader(std::string ACacheFolder = {});
  TDistDownloader(const TDistDownloader&) = delete;
  TDistDownloader& operator=(const TDistDownloader&) = delete;

  // Basic authentication for the server; an empty user name sends none.
  void SetCredentials(const std::string& AUserName, const std::string& APassword);
  // The PEM file of the authorities that may sign the server's certificate;
  // empty means the system's store.
  void SetCAFile(const std::string& APath);
  // Reads the credentials (enciphered) and the CA file from the settings.
  // Credentials that cannot be deciphered are not raised here, so the
  // wizard still opens: the next download raises the reason.
  void LoadSettings();
  // Once *AFlag is true, a running transfer ends within about a second and
  // every later download stops before it starts, with EAbort. Null: none.
  void SetAbortFlag(const std::atomic<bool>* AFlag);

  std::string CacheFolder() const;

  // Fetches ADistFile (unless the cache has it and AForce is false) and
  // unpacks it: AUnzipAll unpacks the whole archive into the folder
  // <cache>/<OriginalName>, else its first entry into the file
  // <cache>/<GetFileName()>. Sets the entry's flags on success. Runs on the
  // calling thread; AProgress hears the bytes received on that thread.
  void DownloadAndUnzip(TDistFile& ADistFile, const TDistSource& ASource, bool AUnzipAll, bool AForce,
                        const http::ProgressEvent& AProgress = {});

  // The JSON array "data.json" of ARemoteFolder ("Data", "Reports"). Every
  // entry's "file" is checked as TDistFiles::AddListedFile would.
  nlohmann::json DownloadJsonCfg(const TDistSource& ASource, const std::string& ARemoteFolder);

  static void UnZipFile(const std::string& AZipPathFile, const std::string& APathFile);
  static void UnZipDirectory(const std::string& AZipPathFile, const std::string& APathFile);

private:
  void CheckReady() const;

  http::HttpClient FHttp;
  std::string FCacheFolder;
  const std::atomic<bool>* FAbort = nullptr;
  // Why the credentials in the settings could not be read; raised by the
  // next download.
  std::string FCredentialsError;
  // Set when the settings lack the user name, password or key: what to set.
  std::string FMissingSettingsAdvice;
};

// Removes what an interrupted download or unpacking left beside APath in the
// cache folder: the HTTP client's "<name>.part.XXXXXX" files, unpacking
// folders of the same pattern, and temporary files of the shared writer.
// Answers how many were removed; never raises.
int RemoveStaleDownloadParts(const std::string& APath) noexcept;

}  // namespace qen
