// An installation page runs its installation on the window's thread: the
// window answers between two files of a copy, so "&Cancelar" pressed while
// "Copiando archivos..." runs is answered there. The close question's Yes
// stops the copy at its next file and the run undoes what it did; No lets
// the copy and the run go on.
#include "WizardFixture.h"

#include <QTimer>

#include <atomic>

#include "wizard/InstallPage.h"
#include "wizard/installation/ModuleInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// Makes the program's folder, copies a set of files into it, then writes
// an INI file.
class TCopyInstaller final : public TModuleInstaller {
public:
  TCopyInstaller(const std::atomic<bool>* ACancel, std::vector<TFileCopy> AFiles, std::string AIni)
      : TModuleInstaller(ACancel), FFiles(std::move(AFiles)), FIni(std::move(AIni)) {}

  void Run() {
    RunSteps("de prueba", "Produccion", false, [this](TInstallRun& ARun) {
      return std::vector<TInstallStep>{
          {"Creando estructura de directorios...",
           [this, &ARun] { ARun.CreateDirectory(fs::path(FIni).parent_path().string()); }},
          {"Copiando archivos...", [this, &ARun] { ARun.CopyFiles(FFiles); }},
          {"Configurando archivo Ini...", [this, &ARun] { ARun.WriteIniValues(FIni, {{"Config", "Port", "211"}}); }}};
    });
  }

private:
  std::vector<TFileCopy> FFiles;
  std::string FIni;
};

class TCopyPage final : public TFormInstallPage {
public:
  TCopyPage() : TFormInstallPage("FormCopyPage", TLayout::Compact, nullptr) {}
  using TFormInstallPage::Listen;
};

class InstallPageTest : public WizardTest {
protected:
  static constexpr int kFiles = 200;

  void SetUp() override {
    WizardTest::SetUp();
    fs::create_directories(Root + "/origen");
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "archivo" + std::to_string(i) + ".dll";
      WriteFile(Root + "/origen/" + name, "contenido " + std::to_string(i));
      Files.push_back({Root + "/origen/" + name, Root + "/programa/" + name});
    }
    Page = new TCopyPage();
    FormMain->ShowForm(Page);
  }

  // Runs the installation, pressing "&Cancelar" as soon as the window
  // answers once the copy has begun, the close question answered
  // AAnswer. Answers whether the run ended (it stopped silently when not).
  bool RunPressingCancel(TModalResult AAnswer) {
    Answer({AAnswer});
    TCopyInstaller installer(FormMain->CancelFlag(), Files, Root + "/programa/servicio.ini");
    Page->Listen(installer);
    installer.SetOnStep([this](const std::string& AText, int APosition, int ACount) {
      Steps.push_back(AText);
      Page->SetStep(AText, APosition, ACount);
      // Once the page has shown the step: the next time the window answers.
      if (AText == "Copiando archivos...") QTimer::singleShot(0, Page, [this] { Click(Page->ButtonCancel); });
    });
    installer.SetOnDetail([this](const std::string& AText) {
      if (AText.starts_with("Copiando ")) ++Copied;
      Page->SetDetail(AText);
    });
    try {
      Page->RunInstallation([&] { installer.Run(); });
    } catch (const EAbort&) {
      return false;
    }
    return true;
  }

  std::vector<TFileCopy> Files;
  TCopyPage* Page = nullptr;
  std::vector<std::string> Steps;
  int Copied = 0;
};

TEST_F(InstallPageTest, YesToCancelDuringACopyStopsItAtItsNextFileAndUndoesTheRun) {
  EXPECT_FALSE(RunPressingCancel(mrYes));
  ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "the close question only";
  EXPECT_EQ(Steps, (std::vector<std::string>{"Creando estructura de directorios...", "Copiando archivos..."}))
      << "the copy's step was the last to open";
  EXPECT_GE(Copied, 1);
  EXPECT_LT(Copied, kFiles) << "the copy stopped before its end";
  EXPECT_FALSE(fs::exists(Root + "/programa")) << "undone";
  EXPECT_EQ(Page->LabelDetail->text(), QString::fromUtf8("Se deshizo lo que la instalación había hecho."));
  // The window closes once the undo is over.
  for (int i = 0; i < 10 && FormMain->isVisible(); ++i) QApplication::processEvents();
  EXPECT_FALSE(FormMain->isVisible());
}

TEST_F(InstallPageTest, NoToCancelDuringACopyLetsTheCopyAndTheRunGoOn) {
  EXPECT_TRUE(RunPressingCancel(mrNo));
  ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "the close question only";
  EXPECT_EQ(Steps, (std::vector<std::string>{"Creando estructura de directorios...", "Copiando archivos...",
                                             "Configurando archivo Ini..."}));
  EXPECT_EQ(Copied, kFiles);
  for (const TFileCopy& file : Files) EXPECT_EQ(ReadFile(file.Target), ReadFile(file.Source)) << file.Target;
  EXPECT_TRUE(fs::exists(Root + "/programa/servicio.ini"));
  EXPECT_TRUE(FormMain->isVisible());
}

}  // namespace
}  // namespace qen::test
