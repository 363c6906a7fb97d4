// The first run on a fresh system: nothing prepared, every default kept.
// The wizard must reach the module page with no question and no warning,
// also where the user's data folder does not exist yet.
#include "WizardFixture.h"

#include "support/TestFiles.h"

namespace qen::test {
namespace {

struct FreshSystem {
  const char* name;
  bool systemRoot;  // QEN_SYSTEM_ROOT names an empty folder; else a fresh HOME without it
};

void PrintTo(const FreshSystem& s, std::ostream* os) { *os << s.name; }

class FirstRunTest : public ::testing::TestWithParam<FreshSystem> {};

TEST_P(FirstRunTest, WalksFromTheFirstPageToTheModulePageWithEveryDefault) {
  App();
  TempDir fresh("qen-first-run");
  std::optional<ScopedEnv> root, home, dataHome, configHome;
  if (GetParam().systemRoot) {
    root.emplace("QEN_SYSTEM_ROOT", fresh.str());
  } else {
    root.emplace("QEN_SYSTEM_ROOT", std::nullopt);
    home.emplace("HOME", fresh.str());
    dataHome.emplace("XDG_DATA_HOME", std::nullopt);
    configHome.emplace("XDG_CONFIG_HOME", std::nullopt);
  }
  TempDir logs("qen-first-run-log");
  Logger = new TLoggerFile(logs.str());
  auto dialogs = std::make_shared<TScriptedMessageDialog>();
  ScopedMessageDialogs dialogScope(dialogs);
  CreateForms();
  FormMain->show();

  FormMain->ShowForm(FormSplashScreen);
  QTest::mouseClick(FormSplashScreen->btnNext, Qt::LeftButton);
  QTest::mouseClick(FormLicenseAgreement->btnNext, Qt::LeftButton);
  ASSERT_EQ(FormMain->CurrentForm(), FormInstallationType);
  const std::string localPath = FormInstallationType->EditDefaultLocalPath->text().toStdString();
  EXPECT_EQ(localPath.rfind(fresh.str(), 0), 0u) << localPath;
  QTest::mouseClick(FormInstallationType->btnNext, Qt::LeftButton);
  EXPECT_EQ(FormMain->CurrentForm(), FormSelecctionModules);
  for (const auto& box : dialogs->Boxes) ADD_FAILURE() << "box shown: " << box.Text;
  EXPECT_TRUE(std::filesystem::is_directory(localPath));

  FreeForms();
  delete Logger;
  Logger = nullptr;
}

// A system root that is not an absolute path would move every folder of
// the stand-ins with the current folder: the wizard does not start, and
// says in Spanish what is wrong with the setting instead of ending with
// std::terminate.
TEST(WizardStart, ARelativeSystemRootIsExplainedAndNoPageIsMade) {
  App();
  TempDir logs("qen-start-log");
  Logger = new TLoggerFile(logs.str());
  for (const char* root : {"raiz", "./demo-root", "~/qen"}) {
    SCOPED_TRACE(root);
    ScopedEnv relative("QEN_SYSTEM_ROOT", std::string(root));
    auto dialogs = std::make_shared<TScriptedMessageDialog>();
    ScopedMessageDialogs dialogScope(dialogs);
    bool started = true;
    EXPECT_NO_THROW(started = StartForms());
    EXPECT_FALSE(started);
    EXPECT_EQ(FormMain, nullptr);
    ASSERT_EQ(dialogs->Boxes.size(), 1u);
    EXPECT_EQ(dialogs->Boxes[0].Text,
              "El instalador no puede iniciar: la variable de entorno QEN_SYSTEM_ROOT vale \"" + std::string(root) +
                  "\", una ruta relativa, y debe ser la ruta completa de una carpeta (empezar con /).\r\nCorríjala, o "
                  "quítela para usar las carpetas del usuario, y abra de nuevo el instalador.");
    EXPECT_NE(dialogs->Boxes[0].Details.find("is a relative path"), std::string::npos) << dialogs->Boxes[0].Details;
    FreeForms();
  }
  delete Logger;
  Logger = nullptr;
}

INSTANTIATE_TEST_SUITE_P(FreshSystems, FirstRunTest,
                         ::testing::Values(FreshSystem{"EmptySystemRoot", true}, FreshSystem{"FreshAccount", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qen::test
