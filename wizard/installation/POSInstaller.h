// The point of sale's installation apart from its page: the downloads, the
// client's folder, the copies (fonts beside the executable, not installed
// into the system), the INI file, the desktop shortcut and the uninstall
// entry, in their fixed order. The page creates it, shows its steps and
// details and moves on; tests run it without any form.
//
// The steps run in a TInstallRun: a step that fails stops the run with a
// Spanish message that names the step (a download failure keeps its own
// Spanish text, which names the file, and the silent abort stays silent),
// and whatever the run created or replaced is undone, so the module page
// does not count a half-made installation as installed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wizard/installation/DistFiles.h"
#include "wizard/installation/ModuleInstaller.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

struct TPOSInstallParams {
  // The default local path (the text of the installation-type page's box).
  std::string LocalPath;
  std::string Identifier;
  // The store server and the workstation's settings.
  std::string HostName;
  std::string Port;
  TStoreID StoreID = 0;
  std::string Workstation;
  std::string TicketPrinter;
  // Where the shortcut goes.
  std::string DesktopFolder;
};

class TPOSInstaller : public TModuleInstaller {
public:
  using DownloadEvent = std::function<void(TDistFile& AFile)>;

  static constexpr const char* ExecutableName = "Trov.QEN.ERP.POS.exe";
  static constexpr const char* IniName = "Trov.QEN.ERP.POS.ini";
  static constexpr const char* LinkName = "QEN-ERP POS.lnk";

  // AFiles and ACancel (may be null) must outlive the object. ADownload
  // fetches and unpacks one file (its first entry) into AFiles' cache.
  TPOSInstaller(TPOSInstallParams AParams, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                DownloadEvent ADownload);

  void Run();

  // LocalPath + "/QEN/POS/" + identifier.
  std::string ClientFolder() const;
  std::string ExecutablePath() const;
  std::string IniPath() const;
  std::string LinkPath() const;
  // "QEN_POS_" + identifier, the uninstall entry's key.
  std::string InstallationName() const;
  // The INI file's values, in the order they are written.
  std::vector<TIniValue> IniValues() const;

  // The distribution files the client needs, in copy order.
  static const std::vector<std::string>& FileIDs();

private:
  void Download(const std::string& AID);

  TPOSInstallParams FParams;
  TDistFiles& FFiles;
  DownloadEvent FDownload;
};

}  // namespace qen
