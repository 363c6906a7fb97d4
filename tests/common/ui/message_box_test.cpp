#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "common/ui/UtilVcl.h"
#include "support/ModalBox.h"
#include "support/ScopedDialogs.h"

using namespace qen;
using qen::test::WhenBoxShows;

TEST(MessageBoxStyle, FlagsGiveButtonsIconDefaultAndEscape) {
  struct Case {
    int flags;
    std::vector<int> buttons;
    MessageBoxIcon icon;
    int defaultId;
    int escapeId;
  };
  const Case cases[] = {
      {0, {IDOK}, MessageBoxIcon::None, IDOK, IDOK},
      {16, {IDOK}, MessageBoxIcon::Error, IDOK, IDOK},
      {64, {IDOK}, MessageBoxIcon::Information, IDOK, IDOK},
      {36, {IDYES, IDNO}, MessageBoxIcon::Question, IDYES, 0},
      {49, {IDOK, IDCANCEL}, MessageBoxIcon::Warning, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, MessageBoxIcon::None, IDRETRY, 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, MessageBoxIcon::None, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, MessageBoxIcon::None, IDYES, 0},  // past the last: first
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, MessageBoxIcon::None, IDRETRY, IDCANCEL},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, MessageBoxIcon::None, IDCANCEL, IDCANCEL},
      {0x0F | 0x70, {IDOK}, MessageBoxIcon::None, IDOK, IDOK},  // unknown values
      {MB_OK | 0x1000 | 0x40000, {IDOK}, MessageBoxIcon::None, IDOK, IDOK},  // modality bits ignored
  };
  for (const auto& c : cases) {
    const auto layout = DecodeMessageBoxStyle(c.flags);
    std::vector<int> ids;
    for (const auto& b : layout.buttons) ids.push_back(b.id);
    EXPECT_EQ(ids, c.buttons) << c.flags;
    EXPECT_EQ(layout.icon, c.icon) << c.flags;
    EXPECT_EQ(layout.defaultId, c.defaultId) << c.flags;
    EXPECT_EQ(layout.escapeId, c.escapeId) << c.flags;
  }
  EXPECT_EQ(DecodeMessageBoxStyle(MB_YESNO).buttons,
            (std::vector<MessageBoxButtonSpec>{{IDYES, "Sí"}, {IDNO, "No"}}));
}

TEST(MessageButtons, ClearEmptiesAllFour) {
  TMessageButtons buttons;
  buttons.RightButton.SetButton("Sí", mrYes, true, 10);
  buttons.Left2Button.SetButton("x", mrAbort, true, 3);
  buttons.Clear();
  for (const TMessageButton* b : {&buttons.RightButton, &buttons.MiddleButton, &buttons.LeftButton, &buttons.Left2Button}) {
    EXPECT_EQ(b->Caption, "");
    EXPECT_EQ(b->ModalResult, mrNone);
    EXPECT_FALSE(b->IsDefault);
    EXPECT_EQ(b->TimeOut, 0u);
  }
}

class ProviderTest : public ::testing::Test {
protected:
  std::shared_ptr<TScriptedMessageDialog> Script = std::make_shared<TScriptedMessageDialog>(
      std::vector<TModalResult>{mrYes, mrNo, mrOk, mrCancel, mrOk}, mrNone);
  test::ScopedMessageDialogs ScriptScope{Script};
};

TEST_F(ProviderTest, KindsAddTheirValueToTheCallersFlags) {
  using Kind = std::function<TModalResult(const std::string&, int, const std::string&)>;
  const std::tuple<Kind, int, int> cases[] = {
      {&TUtilVcl::MsgQuestionDlg, 0, 36},
      {&TUtilVcl::MsgErrorDlg, 0, 16},
      {&TUtilVcl::MsgInformationDlg, 0, 64},
      {&TUtilVcl::MsgWarningDlg, 1, 49},
      {&TUtilVcl::MsgErrorDlg, 16, 32},  // added, not or-ed
  };
  for (const auto& [kind, given, shown] : cases) kind("texto", given, "");
  ASSERT_EQ(Script->Boxes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Script->Boxes[i].Flags, std::get<2>(cases[i])) << i;
    EXPECT_EQ(Script->Boxes[i].Caption, "") << "the provider gets the caption as the caller gave it";
  }
}

TEST_F(ProviderTest, TheProvidersAnswerIsTheResult) {
  EXPECT_EQ(TUtilVcl::MsgQuestionDlg("¿Continuar?", 0, ""), mrYes);
  EXPECT_EQ(TUtilVcl::MsgDlg("¿Salir?", 36, "Título"), mrNo);
  EXPECT_EQ(Script->Boxes[1].Text, "¿Salir?");
  EXPECT_EQ(Script->Boxes[1].Caption, "Título");
}

QPushButton* Button(QMessageBox* box, const char* name) { return box->findChild<QPushButton*>(name); }

TEST(PlatformMessageBox, AQuestionBoxAnsweredYesAndNo) {
  for (const auto& [name, result] : {std::pair{"IDYES", mrYes}, std::pair{"IDNO", mrNo}}) {
    QString title, text;
    QMessageBox::Icon icon{};
    QStringList captions;
    WhenBoxShows([&, name = name](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      for (auto* b : box->buttons()) captions << b->text();
      Button(box, name)->click();
    });
    EXPECT_EQ(TUtilVcl::MsgQuestionDlg("¿Desea continuar con la base existente?", 0, ""), result);
    EXPECT_EQ(title, "Instalador QEN") << "an empty caption takes the application's title";
    EXPECT_EQ(text, "¿Desea continuar con la base existente?");
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(captions, (QStringList{"Sí", "No"}));
  }
}

TEST(PlatformMessageBox, EscapeAnswersCancelOnlyWhenThereIsACancelButton) {
  auto escape = [](QMessageBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  };
  // Yes/No: Escape and the close box do nothing; the box waits for a button.
  bool stillOpen = false;
  WhenBoxShows([&](QMessageBox* box) {
    escape(box);
    box->close();
    stillOpen = box->isVisible();
    Button(box, "IDNO")->click();
  });
  EXPECT_EQ(TUtilVcl::MsgDlg("¿Salir?", 36, "Salir"), mrNo);
  EXPECT_TRUE(stillOpen);

  const std::pair<int, TModalResult> cases[] = {{MB_OKCANCEL, mrCancel}, {MB_YESNOCANCEL, mrCancel}, {MB_OK, mrOk}};
  for (const auto& [flags, result] : cases) {
    QString title;
    WhenBoxShows([&](QMessageBox* box) {
      title = box->windowTitle();
      escape(box);
    });
    EXPECT_EQ(TUtilVcl::MsgDlg("texto", flags, "Mi título"), result) << flags;
    EXPECT_EQ(title, "Mi título");
  }
}

TEST(PlatformMessageBox, TheDefaultButtonAnswersEnter) {
  WhenBoxShows([](QMessageBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  });
  EXPECT_EQ(TUtilVcl::MsgDlg("texto", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, ""), mrIgnore);
}
