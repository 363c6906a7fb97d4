// A wizard for one test: the 21 forms created in a fresh system root (so the
// service table, registry and folders are the test's own), message boxes
// answered by a script, and a logger writing into the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/Globals.h"
#include "core/Waits.h"
#include "common/Logger.h"
#include "common/ui/UtilVcl.h"
#include "wizard/FormBase.h"
#include "wizard/FormInstallationDone.h"
#include "wizard/FormLicenseAgreement.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormPOSInstall.h"
#include "wizard/FormPOSParams.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSplashScreen.h"
#include "wizard/FormZiziZivovuDadirazInstall.h"
#include "wizard/FormZiziZivovuDadirazParams.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen::test {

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
    std::string tmpl = (std::filesystem::temp_directory_path() / "qen-wizard-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Root = tmpl;
    ::setenv("QEN_SYSTEM_ROOT", Root.c_str(), 1);
    LocalPath = Root + "/local";
    std::filesystem::create_directories(LocalPath);
    LogFolder = Root + "/Log";
    Logger = new TLoggerFile(LogFolder);
    Dialogs = std::make_shared<TScriptedMessageDialog>();
    MessageDialogProvider = Dialogs;
    CreateForms();
    FormInstallationType->EditDefaultLocalPath->setText(QString::fromStdString(LocalPath));
    FormMain->show();
  }

  void TearDown() override {
    FreeForms();
    MessageDialogProvider.reset();
    delete Logger;
    Logger = nullptr;
    LastErrorMessage.clear();
    ::unsetenv("QEN_SYSTEM_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }

  // Answers the next boxes with these results, in order.
  void Answer(std::vector<TModalResult> answers) {
    Dialogs->Answers.insert(Dialogs->Answers.end(), answers.begin(), answers.end());
  }

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static TFormBase* Current() { return FormMain->CurrentForm(); }

  // Everything written to the log files of one level today.
  std::string LogText(TLogLevel level) const {
    std::ifstream in(Logger->FileName(level), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Splash -> licence -> installation type -> module page.
  void WalkToModules() {
    FormMain->ShowForm(FormSplashScreen);
    Click(FormSplashScreen->btnNext);
    Click(FormLicenseAgreement->btnNext);
    Click(FormInstallationType->btnNext);
    ASSERT_EQ(Current(), FormSelecctionModules);
  }

  std::string Root;
  std::string LocalPath;
  std::string LogFolder;
  std::shared_ptr<TScriptedMessageDialog> Dialogs;
  // No registration pause in tests.
  ScopedWaits NoWaits{TWaits{std::chrono::milliseconds(0), std::chrono::seconds(60), std::chrono::seconds(15)}};
};

}  // namespace qen::test
