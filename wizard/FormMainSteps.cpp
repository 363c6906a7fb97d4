// The main window's installation steps: each gathers what the pages hold
// and forwards to TInstallSteps.
#include "wizard/FormInstallationType.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

void TFormMain::CreateDirectory(const std::string& APath) { FSteps.CreateDirectory(APath); }

void TFormMain::CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath) {
  FSteps.CopyDirectory(ASourcePath, ATargetPath);
}

void TFormMain::CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile) {
  FSteps.CopyFile(ASourcePathFile, ATargetPathFile);
}

void TFormMain::DeleteDirectory(const std::string& APath, bool ARecursive) {
  FSteps.DeleteDirectory(APath, ARecursive);
}

void TFormMain::MoveDirectory(const std::string& ASourcePath, const std::string& ATargetPath) {
  FSteps.MoveDirectory(ASourcePath, ATargetPath);
}

void TFormMain::RegisterService(const std::string& APathFile) { FSteps.RegisterService(APathFile); }

void TFormMain::RegisterServiceUnix(const std::string& APathFile) {
  FSteps.RegisterServiceUnix(APathFile, FormInstallationType->GetIdentifier());
}

void TFormMain::RegisterInstalation(const std::string& AIdentifier, const std::string& ADisplayName,
                                    const std::string& AFilePath) {
  FSteps.RegisterInstalation(AIdentifier, ADisplayName, AFilePath);
}

void TFormMain::CreateShortCut(const std::string& AFileName, const std::string& ALinkPath) {
  FSteps.CreateShortCut(AFileName, ALinkPath);
}

bool TFormMain::PortAvailable(uint32_t Port) { return TInstallSteps::PortAvailable(Port); }

}  // namespace qen
