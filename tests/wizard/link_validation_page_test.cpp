// The ERP configuration validation page offscreen, its SQL Server answered
// by the recording back-end: the lists filled on showing, one line with its
// mark per check, the page locked while the worker runs (a second press
// starts nothing), lines cleared by any change, the refusals of
// "&Siguiente >", and failures shown with the page restored.
#include <QComboBox>
#include <QPixmap>

#include <functional>

#include "WizardFixture.h"
#include "common/BackgroundExecution.h"
#include "support/RecordingBackend.h"
#include "wizard/FormLinkValidation.h"
#include "wizard/Guard.h"
#include "wizard/installation/LinkValidation.h"

namespace qen::test {
namespace {

class LinkValidationPageTest : public WizardTest {
protected:
  TFormLinkValidation* Page() const { return FormLinkValidation; }

  // Queues the company list before showing, because showing the page runs its `SELECT [Empresa]`
  // query at once. The default list has a name with an apostrophe and an accent, so the later
  // tests see it quoted and shown intact.
  void Show(std::vector<Variant> companies = {Variant("ACME"), Variant("D'Ávila"), Variant("ZETA")}) {
    Recorded->Answer("Empresa", std::move(companies));
    FormMain->ShowForm(FormLinkValidation);
  }

  // The answers of a whole run: the company's settings (multi-units on),
  // every SincroID column a row version except those of badTables, the
  // entity, and every required column right.
  void AnswerRun(const std::string& company, std::vector<std::string> badTables = {}) {
    // The answers are queued in the order a run asks for them. A clean run gives 7 lines: the
    // company, five settings and the entity. Each table in `badTables` adds one failed line, so
    // two bad tables give 9 lines and one gives 8. The required columns add no line while they are
    // right.
    Recorded->Answer("Empresa", {Variant(company)});
    for (Variant v : {Variant(true), Variant("Articulo"), Variant(true), Variant(true), Variant(true)})
      Recorded->Answer("v", {v});
    for (const char* table : kLinkTables) {
      const bool bad = std::find(badTables.begin(), badTables.end(), table) != badTables.end();
      // A type other than a row version is what turns a table's check into a "Tipo de dato
      // incorrecto en <tabla>.SincroID" line.
      Recorded->Answer("DATA_TYPE", {Variant(bad ? "binary" : "timestamp")});
    }
    Recorded->Answer("object_id", {Variant(565577053)});
    for (const TRequiredColumn& c : kRequiredColumns) Recorded->Answer("DATA_TYPE", {Variant(c.DataType)});
  }

  // The version is picked by index into the page's fixed list 3500, 4500, 4600, 4000, 4588, so
  // index 2 is 4600. The company is picked by its text.
  void Choose(int version, const QString& company) {
    Page()->ComboBoxVersion->setCurrentIndex(version);
    Page()->ComboBoxEmpresa->setCurrentText(company);
  }

  // Reads back each row's image index. In these tests 0 goes with a passed line and 1 with a
  // failed one.
  std::vector<int> Marks() const {
    std::vector<int> marks;
    for (int row = 0; row < Page()->ListViewResult->rowCount(); ++row) marks.push_back(Page()->ResultImageIndex(row));
    return marks;
  }

  // "&Siguiente >"; the one box it showed, or none.
  std::string Next() {
    // Cleared first, so `back()` is this press's box and not an earlier one. The `EXPECT_LE`
    // catches a press that shows two boxes.
    Dialogs->Boxes.clear();
    Click(Page()->btnNext);
    EXPECT_LE(Dialogs->Boxes.size(), 1u);
    return Dialogs->Boxes.empty() ? std::string() : Dialogs->Boxes.back().Text;
  }

  // Counts the connections opened since the last `Clear`, because `Texts` keeps growing across
  // shows and runs.
  size_t Connects() const {
    return static_cast<size_t>(std::count(Recorded->Texts().begin(), Recorded->Texts().end(), "<connect>"));
  }

  RecordingBackends Recorded;
};

TEST_F(LinkValidationPageTest, ShowingFillsBothListsWithoutAChoiceAndClearsTheLines) {
  Show();
  EXPECT_EQ(Current(), FormLinkValidation);
  const std::vector<std::string>& texts = Recorded->Texts();
  // The list query is the last statement before its connection closes, so showing leaves no
  // connection open.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "SELECT [Empresa] FROM [Empresa] ORDER BY [Empresa]");
  EXPECT_EQ(texts.back(), "<disconnect>");
  QStringList versions, companies;
  for (int i = 0; i < Page()->ComboBoxVersion->count(); ++i) versions << Page()->ComboBoxVersion->itemText(i);
  for (int i = 0; i < Page()->ComboBoxEmpresa->count(); ++i) companies << Page()->ComboBoxEmpresa->itemText(i);
  // The versions keep the page's own order; they are not sorted.
  EXPECT_EQ(versions, (QStringList{"3500", "4500", "4600", "4000", "4588"}));
  EXPECT_EQ(companies, (QStringList{"ACME", QString::fromUtf8("D'Ávila"), "ZETA"}));
  EXPECT_EQ(Page()->ComboBoxVersion->currentIndex(), -1);
  EXPECT_EQ(Page()->ComboBoxEmpresa->currentIndex(), -1);
  EXPECT_FALSE(Page()->ComboBoxVersion->isEditable());
  EXPECT_FALSE(Page()->ComboBoxEmpresa->isEditable());
  EXPECT_FALSE(Page()->Image1->isVisible());

  // A run, then back to the parameters page and forward again: the lines
  // are gone and the choices must be made again.
  Choose(2, "ACME");
  // A clean run's answers, so the 7 lines below are the whole run.
  AnswerRun("ACME");
  Click(Page()->ButtonValidateCfg);
  ASSERT_EQ(Page()->ListViewResult->rowCount(), 7);
  Click(Page()->btnBack);
  EXPECT_EQ(Current(), FormLinkParams);
  // Showing again queries the companies again, so a new answer has to be queued.
  Show({Variant("ACME")});
  EXPECT_EQ(Page()->ListViewResult->rowCount(), 0);
  EXPECT_EQ(Page()->ComboBoxVersion->currentIndex(), -1);
  // The version choice was reset, so "&Siguiente >" refuses for the version before anything else.
  EXPECT_EQ(Next(), kErpVersionRequired);
}

TEST_F(LinkValidationPageTest, EachCheckAddsALineWithItsMarkAndOnlyACleanRunGoesOn) {
  Show();
  Choose(2, QString::fromUtf8("D'Ávila"));
  // Two bad tables put failed lines at rows 6 and 7, between the settings and the entity, for 9
  // lines in all.
  AnswerRun("D'Ávila", {"Venta", "Art"});
  Click(Page()->ButtonValidateCfg);
  // No answer is left over, which proves the run also read the required columns even though they
  // added no line.
  EXPECT_EQ(Recorded->AnswersLeft(), 0u);
  // The company's apostrophe reaches SQL Server doubled inside the quoted literal.
  EXPECT_NE(std::find(Recorded->Texts().begin(), Recorded->Texts().end(),
                      "SELECT [Empresa] FROM [Empresa] WHERE [Empresa]='D''Ávila'"),
            Recorded->Texts().end());
  EXPECT_EQ(Recorded->Texts().back(), "<disconnect>") << "the run's connection is closed";
  EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 0}));
  const QString texts[] = {"Empresa",
                           "Multi Unidades",
                           "Nivel Factor Multi Unidades",
                           "Permitir Devoluciones/Bonificaciones sin Antecedentes",
                           "Permitir Devoluciones/Bonificaciones sin Antecedentes (Serie/Lote)",
                           "Control Cajeros",
                           "Tipo de dato incorrecto en Venta.SincroID",
                           "Tipo de dato incorrecto en Art.SincroID",
                           "Entidad [TipoImpuesto]"};
  for (int row = 0; row < 9; ++row) {
    EXPECT_EQ(Page()->ResultText(row), texts[row]);
    // The mark column carries only an icon, and it must be the same pixmap as the image list's
    // entry for that row's mark.
    const QTableWidgetItem* mark = Page()->ListViewResult->item(row, 0);
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->text().isEmpty());
    EXPECT_EQ(mark->icon().cacheKey(), Page()->ImageList1[static_cast<size_t>(Marks()[row])].cacheKey());
  }
  EXPECT_EQ(Next(), kErpConfigurationFailed);
  EXPECT_EQ(Current(), FormLinkValidation);

  // Pressing again replaces the lines; a clean run lets the installation follow.
  AnswerRun("D'Ávila");
  Click(Page()->ButtonValidateCfg);
  EXPECT_EQ(Marks(), (std::vector<int>(7, 0)));
  // The installation page follows (here it stops at once: the test has no
  // distribution to install from).
  const std::string box = Next();
  EXPECT_EQ(Current(), FormLinkInstall) << box;
}

TEST_F(LinkValidationPageTest, WhileTheChecksRunThePageIsLockedAndASecondPressStartsNothing) {
  Show();
  Choose(0, "ACME");
  AnswerRun("ACME");
  // Cleared so that `Connects` and `AnswersLeft` count this run alone.
  Recorded->Clear();
  int pumped = 0;
  bool lockedSeen = false;
  // The pump runs while the worker is busy. Only its first call inspects the page, so the second
  // presses below happen once.
  ScopedMessagePump pump([&] {
    if (pumped++ > 0) return;
    TFormLinkValidation* p = Page();
    lockedSeen = p->Running() && !p->ButtonValidateCfg->isEnabled() && !p->btnNext->isEnabled() &&
                 !p->btnBack->isEnabled() && !p->ComboBoxEmpresa->isEnabled() && !p->ComboBoxVersion->isEnabled() &&
                 p->Image1->isVisible() && !p->ListViewResult->updatesEnabled();
    // The direct call to the handler gets past the disabled button. This checks that the handler
    // itself refuses to start a second run while `Running()`.
    Click(p->ButtonValidateCfg);
    GuardedCall([p] { p->ButtonValidateCfgClick(); });
  });
  Click(Page()->ButtonValidateCfg);
  EXPECT_GT(pumped, 0);
  EXPECT_TRUE(lockedSeen);
  // A single connection shows that neither second press started a run of its own.
  EXPECT_EQ(Connects(), 1u) << "one run, one connection";
  EXPECT_EQ(Recorded->AnswersLeft(), 0u);
  EXPECT_EQ(Page()->ListViewResult->rowCount(), 7);
  EXPECT_TRUE(Dialogs->Boxes.empty());
  // Once the run ends, every control the lock disabled is enabled again.
  for (QWidget* w : std::initializer_list<QWidget*>{Page()->ButtonValidateCfg, Page()->btnNext, Page()->btnBack,
                                                    Page()->ComboBoxEmpresa, Page()->ComboBoxVersion})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(Page()->Image1->isVisible());
  EXPECT_TRUE(Page()->ListViewResult->updatesEnabled());
  EXPECT_FALSE(Page()->Running());
}

TEST_F(LinkValidationPageTest, ChangingTheVersionOrTheCompanyClearsTheLines) {
  // Each change follows a passed run and must throw its lines away.
  const std::function<void(TFormLinkValidation*)> changes[] = {
      [](TFormLinkValidation* p) { p->ComboBoxVersion->setCurrentIndex(4); },
      [](TFormLinkValidation* p) { p->ComboBoxEmpresa->setCurrentIndex(2); },
  };
  Show();
  for (const auto& change : changes) {
    Choose(1, "ACME");
    AnswerRun("ACME");
    Click(Page()->ButtonValidateCfg);
    ASSERT_EQ(Page()->ListViewResult->rowCount(), 7);
    change(Page());
    EXPECT_EQ(Page()->ListViewResult->rowCount(), 0);
    // The old run passed, but for other choices, so "&Siguiente >" asks for a new run.
    EXPECT_EQ(Next(), kErpValidationNotRun) << "a passed run of other choices does not count";
    // The refusal moves the focus to the button that starts the run.
    EXPECT_EQ(QApplication::focusWidget(), Page()->ButtonValidateCfg);
  }
}

TEST_F(LinkValidationPageTest, NextRefusesWithoutVersionThenWithoutRunThenWithAFailedLine) {
  Show();
  struct Case {
    int version;
    std::vector<bool> lines;
    std::string message;
    QWidget* focus;
  } cases[] = {
      {-1, {true, true}, kErpVersionRequired, Page()->ComboBoxVersion},
      {3, {}, kErpValidationNotRun, Page()->ButtonValidateCfg},
      {3, {true, false, true}, kErpConfigurationFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Page()->ComboBoxVersion->setCurrentIndex(c.version);
    // `AddResult` puts lines on the page without a run, so each refusal is tested on its own.
    for (bool passed : c.lines) Page()->AddResult("línea", passed);
    // Focus is moved away first, so any focus change that "&Siguiente >" makes can be seen.
    Page()->ComboBoxEmpresa->setFocus();
    EXPECT_EQ(Next(), c.message);
    EXPECT_EQ(Dialogs->Boxes.back().Flags & 0xF0, 0x30) << "a warning box";
    EXPECT_EQ(Current(), FormLinkValidation);
    if (c.focus) {
      EXPECT_EQ(QApplication::focusWidget(), c.focus);
    }
    // Cleared so the next case starts with no lines.
    Page()->ClearResults();
  }
}

TEST_F(LinkValidationPageTest, AFailingQueryIsShownWithTheLinesBeforeAndThePageRestored) {
  Show();
  Choose(0, "ACME");
  AnswerRun("ACME");
  // The failure hits the first table check. The company line and the five settings lines come
  // before it, hence the 6 lines kept below.
  Recorded->FailOn("information_schema", "Invalid object name 'information_schema.columns'.");
  Click(Page()->ButtonValidateCfg);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_NE(Dialogs->Boxes[0].Text.find("Invalid object name"), std::string::npos) << Dialogs->Boxes[0].Text;
  EXPECT_EQ(Dialogs->Boxes[0].Flags & 0xF0, 0x10) << "an error box";
  EXPECT_EQ(Page()->ListViewResult->rowCount(), 6);
  // The run's connection is closed even when a query fails.
  EXPECT_EQ(Recorded->Texts().back(), "<disconnect>");
  EXPECT_TRUE(Page()->ButtonValidateCfg->isEnabled());
  EXPECT_TRUE(Page()->btnNext->isEnabled());
  EXPECT_TRUE(Page()->btnBack->isEnabled());
  EXPECT_FALSE(Page()->Image1->isVisible());
  EXPECT_TRUE(Page()->ListViewResult->updatesEnabled());
}

TEST_F(LinkValidationPageTest, ACompanyListThatCannotBeReadLeavesItEmpty) {
  Show({Variant("ACME")});
  ASSERT_EQ(Page()->ComboBoxEmpresa->count(), 1);
  Dialogs->Boxes.clear();
  // Only the company list query contains `ORDER BY`, so only the list fails.
  Recorded->FailOn("ORDER BY", "Invalid object name 'Empresa'.");
  GuardedCall([] { FormMain->ShowForm(FormLinkValidation); });
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_NE(Dialogs->Boxes[0].Text.find("Invalid object name 'Empresa'."), std::string::npos);
  EXPECT_EQ(Current(), FormLinkValidation);
  // The fixed version list is still filled. The company list is emptied instead of keeping the
  // "ACME" of the earlier show.
  EXPECT_EQ(Page()->ComboBoxVersion->count(), 5);
  EXPECT_EQ(Page()->ComboBoxEmpresa->count(), 0);
}

// The page after a run with two faults, as a technician sees it. The file
// goes to $QEN_SCREENSHOT_DIR (scripts/screenshots.sh) or the test's folder.
TEST_F(LinkValidationPageTest, PageWithResultsRendersToPicture) {
  const std::string folder = ScreenshotFolder(Root);
  Show({Variant("ACME"), Variant("MAYOREO"), Variant("ZETA")});
  Choose(2, "MAYOREO");
  // One bad table adds one failed line to the clean 7, for the 8 checked below.
  AnswerRun("MAYOREO", {"ListaPreciosSubUnidad"});
  Click(Page()->ButtonValidateCfg);
  ASSERT_EQ(Page()->ListViewResult->rowCount(), 8);
  // With no row selected and pending events handled, the grab shows the lines as they stand and
  // not a highlighted row.
  Page()->ListViewResult->clearSelection();
  QApplication::processEvents();
  const std::string path = folder + "/10b-enlace-validacion-resultados.png";
  const QPixmap picture = FormMain->grab();
  EXPECT_EQ(picture.size(), QSize(664, 501));
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
}

}  // namespace
}  // namespace qen::test
