// An installation page runs its installation on the window's thread: the
// window answers between two files of a copy, so "&Cancelar" pressed while
// "Copiando archivos..." runs is answered there. The close question's Yes
// stops the copy at its next file and the run undoes what it did; No lets
// the copy and the run go on.
#include "WizardFixture.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "wizard/InstallPage.h"
#include "wizard/installation/InstallJournal.h"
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

// Runs the steps it is given.
class TStepsInstaller final : public TModuleInstaller {
public:
  using TSteps = std::function<std::vector<TInstallStep>(TInstallRun& ARun)>;
  explicit TStepsInstaller(TSteps ASteps) : TModuleInstaller(nullptr), FSteps(std::move(ASteps)) {}
  void Run() { RunSteps("de prueba", "Produccion", false, FSteps); }

private:
  TSteps FSteps;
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

// A copy tells every file and an undo every change: tens of thousands of
// details come faster than anyone reads them. The window still answers
// while they come, but is not made to for each one, and the last detail
// shows once they stop.
TEST_F(InstallPageTest, DetailsThatComeFastAreShownOftenEnoughAndTheLastOneShows) {
  constexpr int kDetails = 20000;
  int answered = 0;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, [&] { ++answered; });
  counter.start(0);
  Page->SetStep("Copiando archivos...", 1, 1);
  answered = 0;
  for (int i = 0; i < kDetails; ++i) Page->SetDetail("Copiando \"" + Root + "/programa/archivo" + std::to_string(i) + ".dll\"");
  EXPECT_GE(answered, 1) << "the window answered while the details came";
  EXPECT_LT(answered, kDetails / 20) << "the window was made to answer for nearly every detail";
  counter.stop();
  const QString last = QString::fromStdString("archivo" + std::to_string(kDetails - 1) + ".dll");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Page->LabelDetail->text().contains(last); }, 60000))
      << Page->LabelDetail->text().toStdString();

  // A new step empties the line, and a detail of the burst not shown yet
  // does not come back over it.
  Page->SetDetail("Copiando \"otro.dll\"");
  Page->SetDetail("Copiando \"ultimo.dll\"");
  Page->SetStep("Configurando archivo Ini...", 1, 1);
  QTest::qWait(4 * kDetailRefreshMs);
  EXPECT_TRUE(Page->LabelDetail->text().isEmpty()) << Page->LabelDetail->text().toStdString();
}

// What the detail line says once a run has failed: the last detail when
// there was nothing to undo, even one told too soon after the one before to
// be shown yet; that nothing could be put back when the undo could not read
// its journal back and so put back nothing at all.
TEST_F(InstallPageTest, AFailedRunsLineSaysWhatItsUndoDidEvenWhenItPutNothingBack) {
  const auto run = [this](TStepsInstaller::TSteps ASteps) {
    TStepsInstaller installer(std::move(ASteps));
    Page->Listen(installer);
    installer.SetOnStep([this](const std::string& AText, int APosition, int ACount) { Page->SetStep(AText, APosition, ACount); });
    installer.SetOnDetail([this](const std::string& AText) { Page->SetDetail(AText); });
    EXPECT_THROW(Page->RunInstallation([&] { installer.Run(); }), std::exception);
  };

  run([](TInstallRun& ARun) {
    return std::vector<TInstallStep>{{"Descargando archivos...", [&ARun] {
                                        ARun.Detail("Descargando uno.zip");
                                        ARun.Detail("Descargando dos.zip");
                                        throw Exception("No se pudo descargar dos.zip");
                                      }}};
  });
  EXPECT_EQ(Page->LabelDetail->text().toStdString(), "Descargando dos.zip");

  run([this](TInstallRun& ARun) {
    return std::vector<TInstallStep>{
        {"Creando estructura de directorios...", [this, &ARun] { ARun.CreateDirectory(Root + "/programa"); }},
        {"Configurando archivo Ini...", [] {
           // The journal's lines can no longer be read back.
           for (const auto& entry : fs::directory_iterator(InstallJournalFolder()))
             if (entry.path().extension() == ".journal") {
               std::string text = ReadFile(entry.path().string());
               std::replace(text.begin(), text.end(), '{', '#');
               std::fstream damaged(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
               damaged.write(text.data(), static_cast<std::streamsize>(text.size()));
             }
           throw Exception("No se pudo escribir el archivo Ini");
         }}};
  });
  EXPECT_EQ(Page->LabelDetail->text().toStdString(),
            "No se pudo deshacer todo lo que la instalación había hecho: el mensaje dice qué revisar.");
}

}  // namespace
}  // namespace qen::test
