// An installation page runs its installation's steps on the window's
// thread and a copy on a worker, so the window answers while a copy runs,
// a flush that takes seconds on a slow disk included: "&Cancelar" pressed
// while "Copiando archivos..." runs is asked at once. The close question's
// Yes stops the copy at its next file and the run undoes what it did; No
// lets the copy and the run go on.
#include "WizardFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "wizard/InstallPage.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/ModuleInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// How long a copy held by a test waits at most for the test to let it go:
// far longer than a window that answers takes on a busy machine, so that
// only a window that cannot answer while the copy waits reaches it.
constexpr std::chrono::seconds kHoldDeadline{60};

// Holds whoever waits on it until the test lets it go, or kHoldDeadline
// at most, so that a window that cannot answer fails the test instead of
// hanging it.
class THold {
public:
  // Answers whether the test let it go before the deadline.
  bool Wait() {
    std::unique_lock lock(FLock);
    ++FWaiting;
    const bool released = FChanged.wait_for(lock, kHoldDeadline, [this] { return FReleased; });
    --FWaiting;
    return released;
  }
  void Release() {
    {
      const std::lock_guard lock(FLock);
      FReleased = true;
    }
    FChanged.notify_all();
  }
  bool Waiting() {
    const std::lock_guard lock(FLock);
    return FWaiting > 0;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int FWaiting = 0;
  bool FReleased = false;
};

// Holds the journal's flush number AAt (from 1) once armed, as a disk that
// takes seconds to flush holds it; answers whether it was let go in time.
class THeldFlush {
public:
  explicit THeldFlush(int AAt) : FAt(AAt) {}
  void Arm() { FArmed = true; }
  THold& Hold() { return FHold; }
  bool LetGo() const { return FLetGo; }

private:
  const int FAt;
  std::atomic<bool> FArmed{false};
  std::atomic<int> FCount{0};
  std::atomic<bool> FLetGo{false};
  THold FHold;
  TScopedJournalDisk FDisk{TJournalDisk{.DataSync = [this](int AFd) {
    if (FArmed && ++FCount == FAt) FLetGo = FHold.Wait();
    return ::fdatasync(AFd);
  }}};
};

// Holds each of the journal's flushes, once armed, until the window's timer
// has ticked twice since the flush began (or kHoldDeadline at most), as a
// slow disk holds each: only a window that answers while the flush waits
// lets it go in time. After one held to its deadline none is held.
class TFlushesHeldForTicks {
public:
  void Arm() { FArmed = true; }
  // The window's timer ticked.
  void Tick() {
    {
      const std::lock_guard lock(FLock);
      ++FTicks;
    }
    FTicked.notify_all();
  }
  int Held() const { return FHeld; }
  bool InTime() const { return FInTime; }

private:
  void Hold() {
    std::unique_lock lock(FLock);
    const int from = FTicks;
    if (!FTicked.wait_for(lock, kHoldDeadline, [&] { return FTicks >= from + 2; })) FInTime = false;
    ++FHeld;
  }

  std::mutex FLock;
  std::condition_variable FTicked;
  int FTicks = 0;
  std::atomic<bool> FArmed{false};
  std::atomic<bool> FInTime{true};
  std::atomic<int> FHeld{0};
  TScopedJournalDisk FDisk{TJournalDisk{.DataSync = [this](int AFd) {
    if (FArmed && FInTime) Hold();
    return ::fdatasync(AFd);
  }}};
};

// A source that holds the copy at its file: a pipe, whose reading waits
// until the test lets the hold go (or its deadline passes), then gets
// AText.
class TPipeSource {
public:
  TPipeSource(const std::string& APath, std::string AText) : FPath(APath) {
    fs::remove(APath);
    if (::mkfifo(APath.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + APath);
    FFeeder = std::thread([this, text = std::move(AText)] {
      FHold.Wait();
      // The copy may not have opened it yet.
      int fd = -1;
      while (!FStop && (fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (fd < 0) return;
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    });
  }
  ~TPipeSource() {
    FStop = true;
    FHold.Release();
    FFeeder.join();
  }
  THold& Hold() { return FHold; }

private:
  std::string FPath;
  THold FHold;
  std::atomic<bool> FStop{false};
  std::thread FFeeder;
};

// Makes the program's folder, copies sets of files into it, one after the
// other, then writes an INI file.
class TCopyInstaller final : public TModuleInstaller {
public:
  TCopyInstaller(const std::atomic<bool>* ACancel, std::vector<std::vector<TFileCopy>> ACopies, std::string AIni)
      : TModuleInstaller(ACancel), FCopies(std::move(ACopies)), FIni(std::move(AIni)) {}

  void Run() {
    RunSteps("de prueba", "Produccion", false, [this](TInstallRun& ARun) {
      return std::vector<TInstallStep>{
          {"Creando estructura de directorios...",
           [this, &ARun] { ARun.CreateDirectory(fs::path(FIni).parent_path().string()); }},
          {"Copiando archivos...",
           [this, &ARun] {
             for (const std::vector<TFileCopy>& files : FCopies) ARun.CopyFiles(files);
           }},
          {"Configurando archivo Ini...", [this, &ARun] { ARun.WriteIniValues(FIni, {{"Config", "Port", "211"}}); }}};
    });
  }

private:
  std::vector<std::vector<TFileCopy>> FCopies;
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

// Counts the paints of a widget.
class TPaints : public QObject {
public:
  explicit TPaints(QWidget* AWidget) { AWidget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Paint) ++Count;
    return false;
  }
  int Count = 0;
};

// Each file's name and content in the folder.
std::map<std::string, std::string> Contents(const std::string& AFolder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(AFolder))
    contents[entry.path().filename().string()] = ReadFile(entry.path());
  return contents;
}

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

  static std::string Told(const TFileCopy& AFile) { return "Copiando " + AFile.Source + " a " + AFile.Target; }

  // Listens to AInstaller as the page does, noting the steps and the last
  // file the copy told.
  void Listen(TCopyInstaller& AInstaller, const std::function<void(const std::string& AStep)>& AOnStep,
              const std::function<void(const std::string& ADetail)>& AOnDetail) {
    Page->Listen(AInstaller);
    AInstaller.SetOnStep([this, AOnStep](const std::string& AText, int APosition, int ACount) {
      Steps.push_back(AText);
      Page->SetStep(AText, APosition, ACount);
      if (AOnStep) AOnStep(AText);
    });
    AInstaller.SetOnDetail([this, AOnDetail](const std::string& AText) {
      if (AText.starts_with("Copiando ")) {
        ++Copied;
        LastCopied = AText;
      }
      Page->SetDetail(AText);
      if (AOnDetail) AOnDetail(AText);
    });
  }

  // Runs the installation, pressing "&Cancelar" once the page was told a
  // file of the copy (AAt, or any), the close question answered AAnswer;
  // AAnswered runs after the answer. Answers whether the run ended (it
  // stopped silently when not).
  bool RunPressingCancel(TModalResult AAnswer, const std::string& AAt = {},
                         const std::function<void()>& AAnswered = {}) {
    Answer({AAnswer});
    TCopyInstaller installer(FormMain->CancelFlag(), {Files}, Root + "/programa/servicio.ini");
    bool pressed = false;
    Listen(installer, {}, [&](const std::string& AText) {
      if (pressed || !AText.starts_with(AAt.empty() ? "Copiando " : AAt)) return;
      pressed = true;
      Click(Page->ButtonCancel);
      if (AAnswered) AAnswered();
    });
    try {
      Page->RunInstallation([&] { installer.Run(); });
    } catch (const EAbort&) {
      return false;
    }
    return true;
  }

  // The window's events go on while a worker runs, as in the program.
  ScopedMessagePump Pump;
  std::vector<TFileCopy> Files;
  TCopyPage* Page = nullptr;
  std::vector<std::string> Steps;
  int Copied = 0;           // the copy's details the page heard
  std::string LastCopied;   // the last of them
};

// The copy waits on a file whose source is slow to read (a pipe) until the
// question was answered: the Yes stops it at the file after that one.
TEST_F(InstallPageTest, YesToCancelDuringACopyStopsItAtItsNextFileAndUndoesTheRun) {
  const TFileCopy& held = Files[kFiles / 2];
  TPipeSource pipe(held.Source, "contenido");
  EXPECT_FALSE(RunPressingCancel(mrYes, Told(held), [&] { pipe.Hold().Release(); }));
  ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "the close question only";
  EXPECT_EQ(Steps, (std::vector<std::string>{"Creando estructura de directorios...", "Copiando archivos..."}))
      << "the copy's step was the last to open";
  EXPECT_GE(Copied, 1);
  EXPECT_LT(Copied, kFiles) << "the copy stopped before its end";
  EXPECT_EQ(LastCopied, Told(held)) << "the copy stopped at the file after the one it was copying";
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
  EXPECT_EQ(LastCopied, Told(Files.back())) << "the copy went on to its last file";
  for (const TFileCopy& file : Files) EXPECT_EQ(ReadFile(file.Target), ReadFile(file.Source)) << file.Target;
  EXPECT_TRUE(fs::exists(Root + "/programa/servicio.ini"));
  EXPECT_TRUE(FormMain->isVisible());
}

// A copy over an earlier installation whose journal's flush takes as long
// as a slow disk makes it: the flush is held until the close question was
// asked and the page's main label repainted, which only a window that
// answers while the copy waits gets to; one that cannot lets the hold reach
// its deadline. The Yes then stops the copy at its next file (no file of
// the copy whose journaling was held begins) and the run puts back what
// was there.
struct THeldFlushCase {
  const char* Name;
  int Copies;     // the files go in this many copies, one after the other
  int HeldFlush;  // the journal's flush held, counted from the copy's step
};

class HeldFlushTest : public InstallPageTest, public ::testing::WithParamInterface<THeldFlushCase> {};

TEST_P(HeldFlushTest, ACancelWhileTheCopyWaitsOnTheDiskIsAskedAtOnceAndYesStopsItAtItsNextFile) {
  const THeldFlushCase& c = GetParam();
  // The earlier installation: some of the files, older.
  fs::create_directories(Root + "/programa");
  for (size_t i = 0; i < Files.size(); i += 10) WriteFile(Files[i].Target, "anterior " + std::to_string(i));
  const std::map<std::string, std::string> before = Contents(Root + "/programa");
  std::vector<std::vector<TFileCopy>> copies(static_cast<size_t>(c.Copies));
  for (size_t i = 0; i < Files.size(); ++i) copies[i * copies.size() / Files.size()].push_back(Files[i]);

  THeldFlush flush(c.HeldFlush);
  Answer({mrYes});
  TCopyInstaller installer(FormMain->CancelFlag(), copies, Root + "/programa/servicio.ini");
  Listen(installer, [&](const std::string& AStep) {
    if (AStep == "Copiando archivos...") flush.Arm();
  }, {});
  TPaints paints(Page->LabelMain);
  bool pressed = false;
  int paintsAtAnswer = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!flush.Hold().Waiting()) return;
    if (!pressed) {
      pressed = true;
      Click(Page->ButtonCancel);
      EXPECT_EQ(Dialogs->Boxes.size(), 1u) << "the close question, asked while the flush waits";
      paintsAtAnswer = paints.Count;
      Page->LabelMain->update();
      return;
    }
    if (paints.Count > paintsAtAnswer) flush.Hold().Release();
  });
  timer.start(10);
  EXPECT_THROW(Page->RunInstallation([&] { installer.Run(); }), EAbort);
  timer.stop();

  EXPECT_TRUE(flush.LetGo()) << "the window did not answer while the copy's flush waited";
  ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "the close question only";
  EXPECT_EQ(Steps, (std::vector<std::string>{"Creando estructura de directorios...", "Copiando archivos..."}));
  const std::string lastBefore = c.HeldFlush > 1 ? Told(copies[static_cast<size_t>(c.HeldFlush) - 2].back()) : "";
  EXPECT_EQ(LastCopied, lastBefore) << "the copy stopped at its next file";
  EXPECT_EQ(Contents(Root + "/programa"), before) << "undone";
  for (const auto& entry : fs::directory_iterator(InstallJournalFolder()))
    EXPECT_NE(entry.path().extension(), ".journal") << entry.path();
  for (int i = 0; i < 10 && FormMain->isVisible(); ++i) QApplication::processEvents();
  EXPECT_FALSE(FormMain->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    InstallPage, HeldFlushTest,
    ::testing::Values(THeldFlushCase{"BeforeAnyFile", 1, 1}, THeldFlushCase{"BetweenTwoCopies", 2, 2}),
    [](const ::testing::TestParamInfo<THeldFlushCase>& AInfo) { return std::string(AInfo.param.Name); });

// The run's own undo notes each change it puts back with a flush of the
// journal, which a slow disk holds for seconds: with every flush of the
// undo held until the window's timer has ticked twice, the undo after a
// Yes to "&Cancelar" during the copy and the undo after a failed step both
// end in time, since the window goes on answering while they wait, and put
// back what the run did exactly as before.
TEST_F(InstallPageTest, TheWindowAnswersWhileTheRunsOwnUndoWaitsOnTheDisk) {
  const struct Case {
    const char* name;
    bool cancel;  // Yes to "&Cancelar" during the copy; else the step after it fails
  } cases[] = {{"a failed step", false}, {"a cancel", true}};  // the cancel closes the window: last
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier installation: some of the files, older.
    fs::remove_all(Root + "/programa");
    fs::create_directories(Root + "/programa");
    for (size_t i = 0; i < Files.size(); i += 10) WriteFile(Files[i].Target, "anterior " + std::to_string(i));
    const std::map<std::string, std::string> before = Contents(Root + "/programa");
    Dialogs->Boxes.clear();

    TFlushesHeldForTicks flushes;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { flushes.Tick(); });
    timer.start(10);
    std::string message;
    if (c.cancel) {
      EXPECT_FALSE(RunPressingCancel(mrYes, {}, [&] { flushes.Arm(); }));
    } else {
      TStepsInstaller installer([&](TInstallRun& ARun) {
        return std::vector<TInstallStep>{
            {"Copiando archivos...", [&] { ARun.CopyFiles(Files); }},
            {"Configurando archivo Ini...", [&] {
               flushes.Arm();
               throw Exception("No se pudo escribir el archivo Ini");
             }}};
      });
      Page->Listen(installer);
      try {
        Page->RunInstallation([&] { installer.Run(); });
      } catch (const std::exception& e) {
        message = e.what();
      }
    }
    timer.stop();

    EXPECT_TRUE(flushes.InTime()) << "the window did not answer while the undo's flush waited";
    EXPECT_GE(flushes.Held(), 2) << "the undo's notes and its end were not held";
    EXPECT_EQ(Contents(Root + "/programa"), before) << "undone";
    EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
    EXPECT_EQ(Page->LabelDetail->text(), QString::fromUtf8("Se deshizo lo que la instalación había hecho."));
    if (c.cancel) {
      ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "the close question only";
      for (int i = 0; i < 10 && FormMain->isVisible(); ++i) QApplication::processEvents();
      EXPECT_FALSE(FormMain->isVisible()) << "the window closes once the undo is over";
    } else {
      EXPECT_EQ(message, "La instalación de prueba se detuvo en el paso \"Configurando archivo Ini...\": No se pudo "
                         "escribir el archivo Ini");
    }
  }
}

// A copy over an earlier installation whose journal's flush takes as long
// as a slow disk makes it: once it has waited kDiskWaitNoticeMs the detail
// line says that the copy waits for the disk, over a busy bar (the flush is
// held until the page says so); when the flush ends the line no longer
// says it, and the detail bar shows how many of the files are written, all
// of them at the copy's end.
TEST_F(InstallPageTest, ACopyThatWaitsOnTheDiskSaysSoAndOtherwiseShowsItsProgress) {
  const QString waiting = QString::fromUtf8("Esperando a que el disco termine de escribir...");
  fs::create_directories(Root + "/programa");
  for (size_t i = 0; i < Files.size(); i += 10) WriteFile(Files[i].Target, "anterior " + std::to_string(i));
  THeldFlush flush(1);
  Answer({});
  TCopyInstaller installer(FormMain->CancelFlag(), {Files}, Root + "/programa/servicio.ini");
  Listen(installer, [&](const std::string& AStep) {
    if (AStep == "Copiando archivos...") flush.Arm();
  }, {});
  bool said = false;  // the page said that the copy waits, over a busy bar
  std::optional<QString> afterWait;  // the line once the copy went on
  std::pair<int, int> bar{-1, -1};  // the detail bar's value and maximum as the copy last told
  installer.SetOnCopyProgress([&](const TCopyProgress& AProgress) {
    Page->SetCopyProgress(AProgress);
    if (said && !AProgress.DiskWait && !afterWait) afterWait = Page->LabelDetail->text();
    if (AProgress.Total > 0 && !AProgress.DiskWait)
      bar = {Page->ProgressBarDetail->value(), Page->ProgressBarDetail->maximum()};
  });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (said || !flush.Hold().Waiting() || Page->LabelDetail->text() != waiting) return;
    said = Page->ProgressBarDetail->maximum() == 0;
    if (said) flush.Hold().Release();
  });
  timer.start(10);
  Page->RunInstallation([&] { installer.Run(); });
  timer.stop();

  EXPECT_TRUE(flush.LetGo()) << "the page did not say that the copy waits for the disk";
  EXPECT_TRUE(said);
  ASSERT_TRUE(afterWait.has_value());
  EXPECT_NE(*afterWait, waiting) << "the line still said that the copy waits once it went on";
  EXPECT_GT(bar.second, 0);
  EXPECT_EQ(bar.first, bar.second) << "every file written";
  for (const TFileCopy& file : Files) EXPECT_EQ(ReadFile(file.Target), ReadFile(file.Source)) << file.Target;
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
