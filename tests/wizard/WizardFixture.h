// A wizard for one test: the 21 forms created in a fresh system root (so the
// service table, registry and folders are the test's own), message boxes
// answered by a script, and a logger writing into the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/BackgroundExecution.h"
#include "common/Settings.h"
#include "common/Globals.h"
#include "core/Waits.h"
#include "common/Logger.h"
#include "common/ui/UtilVcl.h"
#include "wizard/FormBase.h"
#include "wizard/FormInstallationDone.h"
#include "wizard/FormLicenseAgreement.h"
#include "wizard/FormLinkInstall.h"
#include "wizard/FormLinkParams.h"
#include "wizard/FormLinkQENInstall.h"
#include "wizard/FormLinkQENParams.h"
#include "wizard/FormLinkQENValidation.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormPOSInstall.h"
#include "wizard/FormPOSParams.h"
#include "wizard/FormRemoteInstall.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSplashScreen.h"
#include "wizard/FormZiziZivovuDadirazInstall.h"
#include "wizard/FormZiziZivovuDadirazParams.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"
#include "support/ScopedDialogs.h"
#include "support/TestFiles.h"

namespace qen::test {

// A message pump for the workers of one test, as the program has one: the
// window's events go on while a worker runs.
class ScopedMessagePump {
public:
  explicit ScopedMessagePump(std::function<void()> pump = [] { QCoreApplication::processEvents(); }) {
    SetMessagePump(std::move(pump));
  }
  ~ScopedMessagePump() { SetMessagePump(nullptr); }
  ScopedMessagePump(const ScopedMessagePump&) = delete;
  ScopedMessagePump& operator=(const ScopedMessagePump&) = delete;
};

// Where the pictures of the pages go: $QEN_SCREENSHOT_DIR (scripts/screenshots.sh
// renders docs/screenshots that way), else a folder below the test's root.
inline std::string ScreenshotFolder(const std::string& root) {
  const char* env = std::getenv("QEN_SCREENSHOT_DIR");
  const std::string folder = env && *env ? env : root + "/screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

// Saves a picture of the whole wizard window as it stands.
inline void SaveWindowPicture(const std::string& path) {
  QApplication::processEvents();
  const QPixmap picture = FormMain->grab();
  EXPECT_EQ(picture.size(), QSize(664, 501));
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
  EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
}

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "wizard-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class WizardTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    LocalPath = Root + "/local";
    std::filesystem::create_directories(LocalPath);
    LogFolder = Root + "/Log";
    Logger = new TLoggerFile(LogFolder);
    CreateForms();
    FormInstallationType->EditDefaultLocalPath->setText(QString::fromStdString(LocalPath));
    FormMain->show();
    // The services' token, as the settings of a real installer carry it,
    // unless the test set its own.
    if (!TSettings::Find(SettingKeys::AccessToken)) TSettings::SetOverride(SettingKeys::AccessToken, "0123456789ABCDEF");
  }

  void TearDown() override {
    TSettings::ClearOverrides();
    FreeForms();
    delete Logger;
    Logger = nullptr;
    LastErrorMessage.clear();
  }

  // Answers the next boxes with these results, in order.
  void Answer(std::vector<TModalResult> answers) {
    Dialogs->Answers.insert(Dialogs->Answers.end(), answers.begin(), answers.end());
  }

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static TFormBase* Current() { return FormMain->CurrentForm(); }

  // Everything written to the log files of one level today.
  std::string LogText(TLogLevel level) const { return ReadFile(Logger->FileName(level)); }

  // Splash -> licence -> installation type -> module page.
  void WalkToModules() {
    FormMain->ShowForm(FormSplashScreen);
    Click(FormSplashScreen->btnNext);
    Click(FormLicenseAgreement->btnNext);
    Click(FormInstallationType->btnNext);
    ASSERT_EQ(Current(), FormSelecctionModules);
  }

  TempDir RootDir{"qen-wizard"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", RootDir.str()};
  std::string Root = RootDir.str();
  std::string LocalPath;
  std::string LogFolder;
  std::shared_ptr<TScriptedMessageDialog> Dialogs = std::make_shared<TScriptedMessageDialog>();
  ScopedMessageDialogs DialogScope{Dialogs};
  // No registration pause in tests.
  ScopedWaits NoWaits{TWaits{.ServiceRegistration = std::chrono::milliseconds(0)}};
};

}  // namespace qen::test
