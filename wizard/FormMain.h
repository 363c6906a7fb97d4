// The wizard's only top-level window: it hosts one page at a time, picks
// the next module to install, asks before closing and handles every
// exception that reaches the message loop. Its downloads run the plain
// object that does the work (TDistDownloader) on a worker, from the source
// the installation-type page handed the installation.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/http/HttpClient.h"
#include "wizard/installation/DistDownloader.h"

namespace qen {

class TFormBase;
class TDistFile;

class TFormMain : public QWidget {
  Q_OBJECT
public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  void ShowForm(QWidget* AForm);
  void NextModuleToInstall();

  bool AskCanClose() const { return FAskCanClose; }
  void SetAskCanClose(bool value) { FAskCanClose = value; }

  void FormCreate();
  // The close question; true when the window may close.
  bool FormCloseQuery();
  void ApplicationEvents1Exception(std::exception_ptr E);
  static std::string GetResourceAsString(const std::string& AResourceName);

  TFormBase* CurrentForm() const { return FCurrentForm; }

  // True once the user answered Yes to the close question. Installation
  // steps stop (silently) before they start once it is set, and a running
  // download is cut off within a second.
  bool Terminating() const { return FTerminating.load(); }
  // Raises the silent abort when the user chose to leave the wizard.
  void CheckTerminating() const;

  // The flag an installation stops at (the close question's Yes sets it).
  const std::atomic<bool>* CancelFlag() const { return &FTerminating; }

  // Marks an installation page's installation as running for its
  // lifetime: a close meanwhile sets the cancel flag and leaves the window
  // open while the installation stops and undoes what it did; the window
  // closes after.
  class TInstalling {
  public:
    explicit TInstalling(TFormMain& AMain);
    ~TInstalling();
    TInstalling(const TInstalling&) = delete;
    TInstalling& operator=(const TInstalling&) = delete;

  private:
    TFormMain& FMain;
  };

  // --- Distribution files: download and unpacking (TDistDownloader) ---
  // (implemented in FormMainDownload.cpp)
  // Fetches and unpacks one distribution file from AFrom on a worker while
  // the page stays responsive; AProgress (optional) hears the bytes received
  // on the main thread, for the page's own bar. A file already in place in
  // the asked form returns at once. AUnzipAll unpacks the whole archive into
  // a folder, else its first entry as one file.
  void DownloadDistFile(TDistFile* ADistFile, const TDownloadChoice& AFrom, bool AUnzipAll,
                        const http::ProgressEvent& AProgress = {});
  // The file list "data.json" of ARemoteFolder ("Data", "Reports") of
  // ASource; a body that is not a JSON array is an error.
  void DownloadJsonCfg(const TDistSource& ASource, const std::string& ARemoteFolder, nlohmann::json& AJsonObject);
  // The worker's step: download (unless cached) and unpack.
  void DownloadAndUnzip(TDistFile* ADistFile, bool AUnzipAll, const TDistSource& ASource, bool AForce,
                        const http::ProgressEvent& AProgress);
  // Gives the downloader the distribution server's user name and password
  // (deciphered from the settings) and the CA file of DistServerCAFile.
  void SetDistServerCredentials();
  TDistDownloader& Downloader() { return FDownloader; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TFormBase* FCurrentForm = nullptr;
  bool FAskCanClose = false;
  // Set by the close question's Yes; read by the download worker too.
  std::atomic<bool> FTerminating{false};
  // How many installations run; whether the window closes when the last
  // one is over.
  int FInstalling = 0;
  bool FCloseAfterInstall = false;
  // The distribution server's client; one download at a time.
  TDistDownloader FDownloader;
};

// The message of the last exception the handler treated as an error.
extern std::string LastErrorMessage;

}  // namespace qen
