// TUtilVcl: the user-interface helpers of the shared services, static
// operations only. Message boxes (shown with Qt, or answered by the
// replaceable MessageDialogProvider), special folders, 64-bit detection,
// keyboard and mouse input, window handling and pictures. The Windows
// facilities come from the stand-ins in platform/win; the service and
// adapter routines, which need no window, are in common/ServiceHelpers.h.
#pragma once

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ServiceHelpers.h"
#include "common/Util.h"
#include "common/ui/MessageBoxStyle.h"
#include "platform/win/KeyInput.h"
#include "common/ui/Picture.h"

namespace qen {

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrAbort = IDABORT, mrRetry = IDRETRY,
                       mrIgnore = IDIGNORE, mrYes = IDYES, mrNo = IDNO;

// A colour as Windows stores it: red in the low byte, blue in the high one.
using TColor = int32_t;

// Shift states of a key stroke.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = win::kModShift, ssAlt = win::kModAlt, ssCtrl = win::kModCtrl;

// A picture of any supported format; the caller owns what it is given.
using TGraphic = Picture;

struct TMessageButton {
  std::string Caption;
  TModalResult ModalResult = mrNone;
  bool IsDefault = false;
  uint32_t TimeOut = 0;  // no code reads it
  void SetButton(const std::string& ACaption, TModalResult AModalResult, bool AIsDefault, uint32_t ATimeOut);
};

struct TMessageButtons {
  TMessageButton RightButton;
  TMessageButton MiddleButton;
  TMessageButton LeftButton;
  TMessageButton Left2Button;
  void Clear();
};

// A replacement for the platform message box: tests install one to answer
// every box the code under test shows.
class IMessageDialog {
public:
  virtual ~IMessageDialog() = default;
  virtual TModalResult MessageDlg(const std::string& AText, int AFlags, const std::string& ACaption,
                                  TPoint APosition, TMessageButtons AButtons) = 0;
  // A box with a details part (TUtilVcl::MsgDetailsDlg); a provider that
  // does not record details answers it as a plain box.
  virtual TModalResult MessageDlgWithDetails(const std::string& AText, const std::string& ADetails, int AFlags,
                                             const std::string& ACaption) {
    (void)ADetails;
    return MessageDlg(AText, AFlags, ACaption, TPoint{0, 0}, TMessageButtons{});
  }
};

// Empty unless a test installs a provider; while empty every box is the
// platform message box. Main thread only.
extern std::shared_ptr<IMessageDialog> MessageDialogProvider;

// Answers boxes from a list of results, in order, and records each box.
// When the list runs out it answers FallbackResult.
class TScriptedMessageDialog : public IMessageDialog {
public:
  struct Shown {
    std::string Text;
    int Flags;
    std::string Caption;
    std::string Details = {};  // the details part, when the box has one
  };
  explicit TScriptedMessageDialog(std::vector<TModalResult> answers = {}, TModalResult fallback = mrNone);
  TModalResult MessageDlg(const std::string& AText, int AFlags, const std::string& ACaption, TPoint APosition,
                          TMessageButtons AButtons) override;
  TModalResult MessageDlgWithDetails(const std::string& AText, const std::string& ADetails, int AFlags,
                                     const std::string& ACaption) override;
  std::vector<Shown> Boxes;
  std::vector<TModalResult> Answers;
  TModalResult FallbackResult;
};

class TUtilVcl : public TUtil {
public:
  TUtilVcl() = delete;

  // ---- Message boxes
  static TModalResult MsgDlg(const std::string& AText, int AFlags, const std::string& ACaption);
  static TModalResult MsgDlg(const std::string& AText, int AFlags, const std::string& ACaption, TPoint APosition);
  static TModalResult MsgDlg(const std::string& AText, int AFlags, const std::string& ACaption, TPoint APosition,
                             TMessageButtons& AButtons);
  static TModalResult MsgErrorDlg(const std::string& AText, int AFlags, const std::string& ACaption);
  static TModalResult MsgInformationDlg(const std::string& AText, int AFlags, const std::string& ACaption);
  static TModalResult MsgQuestionDlg(const std::string& AText, int AFlags, const std::string& ACaption);
  static TModalResult MsgWarningDlg(const std::string& AText, int AFlags, const std::string& ACaption);
  // A box whose technical details stay folded under a "details" button, so
  // the text can speak to the user and the details to whoever supports him.
  static TModalResult MsgDetailsDlg(const std::string& AText, const std::string& ADetails, int AFlags,
                                    const std::string& ACaption);

  // ---- Folders and system
  static std::string GetSpecialFolderPath(int32_t AFolder);
  static std::string GetSpecialFolderLocation(int32_t AFolder);
  static std::string GetProgramFilesFolderPath();
  static std::string GetTempFolderPath();
  static bool Is64BitOS();

  // ---- Keyboard, mouse and windows
  static void ClearKeyboardBuffer();
  static void ClearMouseBuffer();
  static void KeyboardTabEvent();
  static void PostKeyEx32(uint16_t AKey, TShiftState AShift, bool ASpecialKey);
  static void SendCharKey(uint16_t AAscii);
  static std::string GetCharFromVirtualKey(uint16_t AKey);
  static bool ExistsInstance(const std::string& AClassName);
  static void ForceForegroundNoActivate(QWidget* hWnd);
  // Find-or-create: the open top-level form of exactly this class (the most
  // recent first), else a new one.
  template <typename T>
  static void CreateForm(T*& AReference);

  // Where synthetic key input goes: the Qt focus widget unless replaced
  // (null restores it).
  static void SetKeyInputSink(std::shared_ptr<win::KeyInputSink> ASink);

  // ---- Pictures and colours
  static std::unique_ptr<TGraphic> GetGraphic(TStream& AStream);
  static std::unique_ptr<TGraphic> GetGraphic(const Bytes& ABytes);
  static Bytes GetBytesFromGraphic(const TGraphic* AGraphic);
  static Bytes GetBytesFromGraphic(const TGraphic* AGraphic, int AMaxWidth, int AMaxHeight);
  static Bytes ConvertBmpToJpeg(const Bytes& ABytes);
  static TColor RGB2BGR(uint8_t R, uint8_t G, uint8_t B);
  static TColor RGB2BGR(int32_t RGB);
};

template <typename T>
void TUtilVcl::CreateForm(T*& AReference) {
  const auto widgets = QApplication::topLevelWidgets();
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
    if (std::strcmp((*it)->metaObject()->className(), T::staticMetaObject.className()) == 0) {
      AReference = static_cast<T*>(*it);
      return;
    }
  }
  AReference = new T(nullptr);
}


// The platform message box: a modal QMessageBox over the active window with
// the buttons, icon and default of AFlags; answers the Windows identifier of
// the button pressed. ADetails, when not empty, is the box's folded details
// part.
TModalResult ShowPlatformMessageBox(const std::string& AText, const std::string& ACaption, int AFlags,
                                    const std::string& ADetails = {});

}  // namespace qen
