// The main window's distribution-file operations: each forwards the source
// it is given to TDistDownloader; a download runs on a worker while the page
// stays responsive.
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/BackgroundExecution.h"
#include "core/Exception.h"
#include "wizard/installation/Background.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"

namespace qen {

namespace {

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

void TFormMain::SetDistServerCredentials() { FDownloader.LoadSettings(); }

void TFormMain::DownloadDistFile(TDistFile* ADistFile, const TDownloadChoice& AFrom, bool AUnzipAll,
                                 const http::ProgressEvent& AProgress) {
  if (!ADistFile) throw EInvalidOperation("No distribution file given to download");
  if (ADistFile->Downloaded && (AUnzipAll ? ADistFile->UnzippedFolder : ADistFile->UnzippedFile)) return;
  CheckTerminating();
  // An archive this run has already fetched is not fetched again for its
  // other unpacked form.
  const TDistSource source = AFrom.Source;
  const bool force = AFrom.Force && !ADistFile->Downloaded;
  ProgressRelay relay(AProgress);
  const http::ProgressEvent progress = relay.Event();
  // The worker's failure comes back as raised, so that its Spanish text and
  // technical details (or the silent abort) reach the handler; progress
  // handed over just before the worker ended still shows.
  RunInBackground([=, this] { DownloadAndUnzip(ADistFile, AUnzipAll, source, force, progress); });
}

void TFormMain::DownloadAndUnzip(TDistFile* ADistFile, bool AUnzipAll, const TDistSource& ASource, bool AForce,
                                 const http::ProgressEvent& AProgress) {
  FDownloader.DownloadAndUnzip(*ADistFile, ASource, AUnzipAll, AForce, AProgress);
}

void TFormMain::DownloadJsonCfg(const TDistSource& ASource, const std::string& ARemoteFolder,
                                nlohmann::json& AJsonObject) {
  AJsonObject = FDownloader.DownloadJsonCfg(ASource, ARemoteFolder);
}

}  // namespace qen
