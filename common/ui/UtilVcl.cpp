// TUtilVcl's folder, input, window and picture helpers on the platform/win
// stand-ins.
#include "common/ui/UtilVcl.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <mutex>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/win/SystemFolders.h"

namespace qen {

// ---- Folders and system

std::string TUtilVcl::GetSpecialFolderPath(int32_t AFolder) {
  return win::CurrentSpecialFolders()->FolderPath(AFolder);
}

std::string TUtilVcl::GetSpecialFolderLocation(int32_t AFolder) {
  // The item-identifier route ends at the same folder as the path route.
  return win::CurrentSpecialFolders()->FolderPath(AFolder);
}

std::string TUtilVcl::GetProgramFilesFolderPath() {
  std::string path = GetSpecialFolderPath(win::csidl::ProgramFiles);
  // A 32-bit program on a 64-bit system is told the " (x86)" folder.
  if (Is64BitOS()) path = Replace(path, " (x86)", "");
  return path;
}

std::string TUtilVcl::GetTempFolderPath() { return win::CurrentSpecialFolders()->TempPath(); }

bool TUtilVcl::Is64BitOS() { return win::Is64BitOS(); }

// ---- Keyboard, mouse and windows

namespace {

Qt::Key QtKeyOf(uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return static_cast<Qt::Key>(key);
  if (key >= win::vk::Numpad0 && key <= win::vk::Numpad0 + 9) return static_cast<Qt::Key>(Qt::Key_0 + key - win::vk::Numpad0);
  if (key >= win::vk::F1 && key < win::vk::F1 + 24) return static_cast<Qt::Key>(Qt::Key_F1 + key - win::vk::F1);
  switch (key) {
    case win::vk::Back: return Qt::Key_Backspace;
    case win::vk::Tab: return Qt::Key_Tab;
    case win::vk::Return: return Qt::Key_Return;
    case win::vk::Shift: return Qt::Key_Shift;
    case win::vk::Control: return Qt::Key_Control;
    case win::vk::Menu: return Qt::Key_Alt;
    case win::vk::Escape: return Qt::Key_Escape;
    case win::vk::Space: return Qt::Key_Space;
    case win::vk::Left: return Qt::Key_Left;
    case win::vk::Up: return Qt::Key_Up;
    case win::vk::Right: return Qt::Key_Right;
    case win::vk::Down: return Qt::Key_Down;
    case win::vk::Delete: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
  }
}

// Delivers synthetic key input to the focus widget as posted Qt key events.
// Alt with keypad digits composes one character on Alt's release, as on
// Windows: with a leading "0" the digits are a Windows-1252 code (or a
// Unicode code point from 256 up), without it an ASCII code.
class QtKeyInputSink : public win::KeyInputSink {
public:
  void Send(const win::KeyInput& in) override {
    const bool up = in.flags & win::kKeyEventKeyUp;
    const uint32_t mod = in.virtualKey == win::vk::Control ? win::kModCtrl
                         : in.virtualKey == win::vk::Shift ? win::kModShift
                         : in.virtualKey == win::vk::Menu  ? win::kModAlt
                                                           : 0;
    if (mod) {
      FModifiers = up ? (FModifiers & ~mod) : (FModifiers | mod);
      Post(in.virtualKey, up, QString());
      if (mod == win::kModAlt && up && !FAltDigits.empty()) {
        const QString text = ComposedChar();
        FAltDigits.clear();
        if (!text.isEmpty()) {
          Post(0, false, text);
          Post(0, true, text);
        }
      }
      return;
    }
    const bool numpad = in.virtualKey >= win::vk::Numpad0 && in.virtualKey <= win::vk::Numpad0 + 9;
    if ((FModifiers & win::kModAlt) && numpad) {
      if (!up) FAltDigits += static_cast<char>('0' + in.virtualKey - win::vk::Numpad0);
      return;
    }
    const std::string text = win::CharOfVirtualKey(in.virtualKey, FModifiers & win::kModShift);
    Post(in.virtualKey, up, (FModifiers & (win::kModCtrl | win::kModAlt)) ? QString() : QString::fromStdString(text));
  }

private:
  QString ComposedChar() const {
    const unsigned long code = std::stoul(FAltDigits);
    std::string utf8;
    if (FAltDigits.front() == '0' && code > 0 && code < 256)
      utf8 = AnsiToUtf8(std::string(1, static_cast<char>(code)));
    else if (code > 0 && (code < 128 || FAltDigits.front() == '0') && code <= 0x10FFFF)
      utf8 = CodePointToUtf8(static_cast<char32_t>(code));
    return QString::fromStdString(utf8);
  }

  void Post(uint16_t vk, bool up, const QString& text) const {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) return;
    Qt::KeyboardModifiers mods;
    if (FModifiers & win::kModShift) mods |= Qt::ShiftModifier;
    if (FModifiers & win::kModCtrl) mods |= Qt::ControlModifier;
    if (FModifiers & win::kModAlt) mods |= Qt::AltModifier;
    if (vk >= win::vk::Numpad0 && vk <= win::vk::Numpad0 + 9) mods |= Qt::KeypadModifier;
    QCoreApplication::postEvent(target, new QKeyEvent(up ? QEvent::KeyRelease : QEvent::KeyPress,
                                                      vk ? QtKeyOf(vk) : Qt::Key_unknown, mods, text));
  }

  uint32_t FModifiers = 0;
  std::string FAltDigits;
};

std::mutex SinkLock;
std::shared_ptr<win::KeyInputSink> Sink;

std::shared_ptr<win::KeyInputSink> CurrentSink() {
  std::lock_guard lock(SinkLock);
  if (!Sink) Sink = std::make_shared<QtKeyInputSink>();
  return Sink;
}

void SendAll(const std::vector<win::KeyInput>& inputs) {
  const auto sink = CurrentSink();
  for (const auto& in : inputs) sink->Send(in);
}

}  // namespace

void TUtilVcl::SetKeyInputSink(std::shared_ptr<win::KeyInputSink> ASink) {
  std::lock_guard lock(SinkLock);
  Sink = std::move(ASink);
}

void TUtilVcl::ClearKeyboardBuffer() {
  for (auto type : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::ShortcutOverride})
    QCoreApplication::removePostedEvents(nullptr, type);
}

void TUtilVcl::ClearMouseBuffer() {
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                    QEvent::MouseMove, QEvent::Wheel, QEvent::HoverMove})
    QCoreApplication::removePostedEvents(nullptr, type);
}

void TUtilVcl::KeyboardTabEvent() { SendAll({{win::vk::Tab, 0, 0}}); }

void TUtilVcl::PostKeyEx32(uint16_t AKey, TShiftState AShift, bool ASpecialKey) {
  SendAll(win::KeyStrokeInputs(AKey, AShift, ASpecialKey));
}

void TUtilVcl::SendCharKey(uint16_t AAscii) { SendAll(win::AltNumpadInputs(AAscii)); }

std::string TUtilVcl::GetCharFromVirtualKey(uint16_t AKey) {
  const bool shift = QCoreApplication::instance() && (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
  return win::CharOfVirtualKey(AKey, shift);
}

bool TUtilVcl::ExistsInstance(const std::string& AClassName) {
  // Windows of this process only: the class name is the form's class, with
  // or without its namespace.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const std::string cls = w->metaObject()->className();
    const auto colon = cls.rfind("::");
    const std::string bare = colon == std::string::npos ? cls : cls.substr(colon + 2);
    if (cls != AClassName && bare != AClassName) continue;
    // Tool windows and pop-ups are the windows without a task-bar button.
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Tool && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen) {
      w->showMaximized();
      w->raise();
      w->activateWindow();
    }
    return true;
  }
  return false;
}

void TUtilVcl::ForceForegroundNoActivate(QWidget* hWnd) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->isMinimized() && w->parentWidget() == nullptr && w != hWnd) {
      w->setAttribute(Qt::WA_ShowWithoutActivating);
      w->showNormal();
    }
  }
  if (!hWnd) return;
  hWnd->setAttribute(Qt::WA_ShowWithoutActivating);
  hWnd->raise();
}

// ---- Pictures and colours

std::unique_ptr<TGraphic> TUtilVcl::GetGraphic(TStream& AStream) {
  if (AStream.Size() < 2) return nullptr;
  AStream.SetPosition(0);
  return GetGraphic(GetBytesFromStream(AStream));
}

std::unique_ptr<TGraphic> TUtilVcl::GetGraphic(const Bytes& ABytes) { return LoadPicture(ABytes); }

Bytes TUtilVcl::GetBytesFromGraphic(const TGraphic* AGraphic) {
  if (!AGraphic) return {};
  return AGraphic->Save();
}

Bytes TUtilVcl::GetBytesFromGraphic(const TGraphic* AGraphic, int AMaxWidth, int AMaxHeight) {
  if (!AGraphic) return {};
  const TPoint size = GetProportionalSize({AGraphic->Width(), AGraphic->Height()}, {AMaxWidth, AMaxHeight});
  if (size.X <= 0 || size.Y <= 0)
    throw EInvalidOperation("Scaling a picture of " + std::to_string(AGraphic->Width()) + "x" +
                            std::to_string(AGraphic->Height()) + " to fit " + std::to_string(AMaxWidth) + "x" +
                            std::to_string(AMaxHeight) + " leaves no pixels");
  const QImage scaled =
      AGraphic->Image().scaled(size.X, size.Y, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return EncodeJpeg(scaled);
}

Bytes TUtilVcl::ConvertBmpToJpeg(const Bytes& ABytes) {
  if (ABytes.empty()) return {};
  if (ABytes.size() < 2 || ABytes[0] != 'B' || ABytes[1] != 'M') return ABytes;
  const auto bitmap = LoadPicture(ABytes);
  if (!bitmap) throw EInvalidOperation("Converting a bitmap to JPEG: the bitmap cannot be read");
  return EncodeJpeg(bitmap->Image());
}

TColor TUtilVcl::RGB2BGR(uint8_t R, uint8_t G, uint8_t B) { return R + G * 256 + B * 65536; }

TColor TUtilVcl::RGB2BGR(int32_t RGB) {
  return (RGB / 65536) + ((RGB % 65536) / 256) * 256 + (RGB % 256) * 65536;
}

}  // namespace qen
