// The installation of the ZiziZivovu Dadiraz client, the store's back-office
// program: downloads the client and the uninstaller, makes the client's
// folder, copies both there, writes the client's INI file, puts the launcher
// on the desktop and writes the uninstall entry. A plain object with no
// window: the module's installation page runs it and shows its steps, and
// tests run it directly.
//
// The steps run in a TInstallRun: a step that fails stops the installation
// with a Spanish message that names the step and what the system answered,
// and what the run made is undone; the shortcut and the uninstall entry are
// read back, so nothing is reported as done that was not.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wizard/installation/ModuleInstaller.h"
#include "wizard/installation/ZiziZivovuDadirazChecks.h"

namespace qen {

class TDistFile;
class TDistFiles;

struct TZiziZivovuDadirazSetup {
  // The default local path of the installation-type page.
  std::string LocalPath;
  std::string Identifier;
  // The uninstall entry's name ("QEN_DaroDoveziVido_" + identifier).
  std::string InstallationName;
  // Where the launcher goes.
  std::string DesktopFolder;
  // What the prerequisites page holds.
  TZiziZivovuDadirazValues Values;
};

class TZiziZivovuDadirazInstaller : public TModuleInstaller {
public:
  // Fetches and unpacks one distribution file (its first entry as one file).
  using DownloadEvent = std::function<void(TDistFile& AFile)>;

  // AFiles and ACancel (may be null) must outlive the object.
  TZiziZivovuDadirazInstaller(TZiziZivovuDadirazSetup ASetup, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                              DownloadEvent ADownload);

  // Runs the seven steps in order. The values are checked first, before
  // anything is downloaded or written.
  void Run();

  // The client's folder: L + "/QEN/DaroDoveziVido/" + identifier.
  std::string ClientFolder() const;
  std::string ExecutablePath() const;
  std::string IniPath() const;
  // The desktop shortcut, the same for every identifier.
  std::string ShortcutPath() const;
  // The launcher file the shortcut is written as.
  std::string LauncherPath() const;
  // The uninstall entry's display name.
  std::string DisplayName() const;

  // The INI file's values, in the order they are written: the store
  // server's and the central server's addresses, the installation name,
  // store ID, station "A" and the ticket printer.
  static std::vector<TIniValue> BackOfficeIniValues(const std::string& AInstallationName,
                                                    const TZiziZivovuDadirazValues& AValues);

private:
  void Download(const std::string& AID);
  void CheckShortcut() const;

  TZiziZivovuDadirazSetup FSetup;
  TDistFiles& FFiles;
  DownloadEvent FDownload;
};

}  // namespace qen
