// The message-box family of TUtilVcl and its Qt platform box.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "core/Exception.h"
#include "common/ui/UtilVcl.h"

namespace qen {

// When set, every MsgDlg overload and MsgDetailsDlg hand the box to this provider, and the Qt box
// is shown only while it is empty.
std::shared_ptr<IMessageDialog> MessageDialogProvider;

void TMessageButton::SetButton(const std::string& ACaption, TModalResult AModalResult, bool AIsDefault,
                               uint32_t ATimeOut) {
  Caption = ACaption;
  ModalResult = AModalResult;
  IsDefault = AIsDefault;
  TimeOut = ATimeOut;
}

void TMessageButtons::Clear() {
  // Resets each of the four button slots to an empty caption, result 0, not default and timeout 0.
  for (TMessageButton* b : {&RightButton, &MiddleButton, &LeftButton, &Left2Button}) b->SetButton("", 0, false, 0);
}

// The answers are handed out in call order, one per box, and calls beyond the list get the
// fallback.
TScriptedMessageDialog::TScriptedMessageDialog(std::vector<TModalResult> answers, TModalResult fallback)
    : Answers(std::move(answers)), FallbackResult(fallback) {}

// Records each box's text, flags and caption and returns the answer scripted for its position;
// position and buttons are ignored. Example: with answers {6, 7} and fallback 2, the first box
// returns 6, the second 7, and the third and later ones 2.
TModalResult TScriptedMessageDialog::MessageDlg(const std::string& AText, int AFlags, const std::string& ACaption,
                                                TPoint, TMessageButtons) {
  Boxes.push_back({AText, AFlags, ACaption});
  // After the push, Boxes.size() is this box's 1-based number, so index size - 1 is its answer.
  if (Boxes.size() <= Answers.size()) return Answers[Boxes.size() - 1];
  return FallbackResult;
}

TModalResult TScriptedMessageDialog::MessageDlgWithDetails(const std::string& AText, const std::string& ADetails,
                                                           int AFlags, const std::string& ACaption) {
  // Going through MessageDlg records the box and counts it against the same answer list; the
  // details are then attached to that just-recorded entry.
  const TModalResult result = MessageDlg(AText, AFlags, ACaption, TPoint{0, 0}, TMessageButtons{});
  Boxes.back().Details = ADetails;
  return result;
}

namespace {

// Qt draws the button of a box's details part with its own English caption;
// the program carries no Qt translations, so these two are given here.
class DetailsButtonTranslator : public QTranslator {
public:
  // Only the two details-button texts in the QMessageBox context are answered; an empty result for
  // anything else leaves Qt's own text in place.
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (qstrcmp(context, "QMessageBox") != 0) return {};
    if (qstrcmp(sourceText, "Show Details...") == 0) return QStringLiteral("Mostrar detalles...");
    if (qstrcmp(sourceText, "Hide Details...") == 0) return QStringLiteral("Ocultar detalles...");
    return {};
  }
  // Reports itself non-empty even though it loads no file, so it is not treated as a translator
  // with nothing in it.
  bool isEmpty() const override { return false; }
};

void InstallDetailsButtonTranslator() {
  // The static initialiser runs once per process, so the translator is installed only once;
  // parenting it to the application object ties its lifetime to the application.
  static DetailsButtonTranslator* translator = [] {
    auto* t = new DetailsButtonTranslator;
    t->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(t);
    return t;
  }();
  (void)translator;
}

}  // namespace

// Shows a modal box and maps the clicked button back to the id it was created with in the decoded
// layout. Throws when the running application is not a QApplication, which includes the case where
// no application exists.
TModalResult ShowPlatformMessageBox(const std::string& AText, const std::string& ACaption, int AFlags,
                                    const std::string& ADetails) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw EInvalidOperation("Showing the message box \"" + AText + "\": the application has no user interface");
  const MessageBoxLayout layout = DecodeMessageBoxStyle(AFlags);

  QMessageBox box(QApplication::activeWindow());
  box.setObjectName("MessageBox");
  box.setWindowTitle(QString::fromStdString(ACaption));
  box.setText(QString::fromStdString(AText));
  // Plain text, so markup-like characters in the message show literally.
  box.setTextFormat(Qt::PlainText);
  if (!ADetails.empty()) {
    // The translator is installed only when the box has a details part, because only then is that
    // button drawn.
    InstallDetailsButtonTranslator();
    box.setDetailedText(QString::fromStdString(ADetails));
  }
  switch (layout.icon) {
    case MessageBoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageBoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageBoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageBoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageBoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  // Every button takes the same neutral role, so that Qt neither reorders
  // them nor picks an escape button of its own: only Cancel (or a lone OK)
  // answers Escape and the close box, as on Windows.
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  for (const auto& spec : layout.buttons) {
    QPushButton* b = box.addButton(QString::fromStdString(spec.caption), QMessageBox::ActionRole);
    b->setObjectName(QString::fromStdString(MessageBoxButtonName(spec.id)));
    buttons.emplace_back(b, spec.id);
    if (spec.id == layout.defaultId) box.setDefaultButton(b);
    if (spec.id == layout.escapeId) box.setEscapeButton(b);
  }
  // With no escape id, no button answers the close box, so the close box is removed.
  if (layout.escapeId == 0) box.setWindowFlag(Qt::WindowCloseButtonHint, false);
  box.exec();
  for (const auto& [button, id] : buttons)
    if (box.clickedButton() == button) return id;
  // Reached when the box closes without a click, for example on Escape; with escapeId 0 the result
  // is 0.
  return layout.escapeId;
}

TModalResult TUtilVcl::MsgDlg(const std::string& AText, int AFlags, const std::string& ACaption) {
  return MsgDlg(AText, AFlags, ACaption, TPoint{0, 0});
}

TModalResult TUtilVcl::MsgDlg(const std::string& AText, int AFlags, const std::string& ACaption, TPoint APosition) {
  TMessageButtons buttons;
  // The default overload sends four cleared buttons.
  buttons.Clear();
  return MsgDlg(AText, AFlags, ACaption, APosition, buttons);
}

TModalResult TUtilVcl::MsgDlg(const std::string& AText, int AFlags, const std::string& ACaption, TPoint APosition,
                              TMessageButtons& AButtons) {
  const TMessageButtons buttons = AButtons;
  const TPoint position = APosition;
  // Position and buttons reach only the provider; the platform box is built from the flags alone.
  if (MessageDialogProvider) return MessageDialogProvider->MessageDlg(AText, AFlags, ACaption, position, buttons);
  const std::string caption =
      !ACaption.empty() ? ACaption : QGuiApplication::applicationDisplayName().toStdString();
  return ShowPlatformMessageBox(AText, caption, AFlags);
}

// The kind is added to the caller's flags, not or-ed in.
TModalResult TUtilVcl::MsgErrorDlg(const std::string& AText, int AFlags, const std::string& ACaption) {
  return MsgDlg(AText, AFlags + MB_ICONERROR, ACaption);
}

TModalResult TUtilVcl::MsgInformationDlg(const std::string& AText, int AFlags, const std::string& ACaption) {
  return MsgDlg(AText, AFlags + MB_ICONINFORMATION, ACaption);
}

TModalResult TUtilVcl::MsgQuestionDlg(const std::string& AText, int AFlags, const std::string& ACaption) {
  // The yes/no buttons are always added to the caller's flags, on top of the question icon.
  return MsgDlg(AText, AFlags + MB_ICONQUESTION + MB_YESNO, ACaption);
}

TModalResult TUtilVcl::MsgWarningDlg(const std::string& AText, int AFlags, const std::string& ACaption) {
  return MsgDlg(AText, AFlags + MB_ICONWARNING, ACaption);
}

TModalResult TUtilVcl::MsgDetailsDlg(const std::string& AText, const std::string& ADetails, int AFlags,
                                     const std::string& ACaption) {
  // A provider gets the details separately; without one, they become the Qt box's expandable part.
  if (MessageDialogProvider) return MessageDialogProvider->MessageDlgWithDetails(AText, ADetails, AFlags, ACaption);
  const std::string caption =
      !ACaption.empty() ? ACaption : QGuiApplication::applicationDisplayName().toStdString();
  return ShowPlatformMessageBox(AText, caption, AFlags, ADetails);
}

}  // namespace qen
