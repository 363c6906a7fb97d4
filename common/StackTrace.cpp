#include "common/StackTrace.h"

#include <boost/stacktrace.hpp>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "core/Exception.h"

namespace qen {

namespace {

constexpr size_t kMaxFrames = 64;

std::atomic<bool> Installed{false};

// The routine's name without its parameter list. "(anonymous namespace)"
// is part of the name, not a parameter list.
std::string RoutineName(const std::string& full) {
  static constexpr std::string_view anon = "(anonymous namespace)";
  size_t pos = 0;
  while ((pos = full.find('(', pos)) != std::string::npos) {
    if (std::string_view(full).substr(pos, anon.size()) == anon) {
      pos += anon.size();
      continue;
    }
    return full.substr(0, pos);
  }
  return full;
}

// True for a constructor of an exception class ("qen::EFoo::EFoo",
// "qen::Exception::Exception", inherited ones written "qen::EFoo::Exception").
bool IsExceptionConstructor(const std::string& routine) {
  size_t last = routine.rfind("::");
  if (last == std::string::npos || last == 0) return false;
  std::string method = routine.substr(last + 2);
  size_t prev = routine.rfind("::", last - 1);
  std::string cls = routine.substr(prev == std::string::npos ? 0 : prev + 2,
                                   last - (prev == std::string::npos ? 0 : prev + 2));
  bool exceptionClass = [&] {
    if (cls.find("Exception") != std::string::npos) return true;
    return cls.size() > 1 && cls[0] == 'E' && std::isupper(static_cast<unsigned char>(cls[1]));
  }();
  if (!exceptionClass) return false;
  bool methodIsClass = method.find("Exception") != std::string::npos ||
                       (method.size() > 1 && method[0] == 'E' &&
                        std::isupper(static_cast<unsigned char>(method[1])));
  return methodIsClass;
}

// Frames of the capture itself (the hook, std::function, the exception's
// constructors) that stand in front of the point where the exception was made.
bool IsCaptureFrame(const std::string& routine) {
  if (routine.empty()) return false;
  if (routine.rfind("boost::stacktrace", 0) == 0) return true;
  if (routine.rfind("std::_Function_handler", 0) == 0) return true;
  if (routine.rfind("std::function", 0) == 0) return true;
  if (routine.find("StackCapture") != std::string::npos) return true;
  return IsExceptionConstructor(routine);
}

// A captured frame holds the return address: the instruction after the
// call. When the call is the last instruction of its routine (a call that
// does not return, such as a throw), that address is already the start of
// the next routine, and its line is the line after the call in any case.
// The call itself lies one byte before.
boost::stacktrace::frame CallSite(const boost::stacktrace::frame& f) {
  const auto* address = static_cast<const char*>(f.address());
  if (address == nullptr) return f;
  return boost::stacktrace::frame(address - 1);
}

std::string FrameLine(const boost::stacktrace::frame& f) {
  char addr[32];
  std::snprintf(addr, sizeof addr, "[%p]", f.address());
  const boost::stacktrace::frame call = CallSite(f);
  std::string name = call.name();
  if (name.empty()) return std::string(addr) + "\r\n";
  std::string line = std::string(addr) + " " + name;
  std::size_t lineNo = call.source_line();
  if (lineNo != 0) line += " (Line " + std::to_string(lineNo) + ", \"" + call.source_file() + "\")";
  return line + "\r\n";
}

std::string Render(const boost::stacktrace::stacktrace& st, bool dropCapture) {
  std::string text;
  bool leading = dropCapture;
  for (const auto& f : st) {
    if (leading && IsCaptureFrame(RoutineName(CallSite(f).name()))) continue;
    leading = false;
    text += FrameLine(f);
  }
  return text;
}

class CapturedStack final : public StackTraceSlot {
public:
  CapturedStack() : FStack(0, kMaxFrames) {}
  std::string Render() const override { return qen::Render(FStack, true); }

private:
  boost::stacktrace::stacktrace FStack;
};

// The hook itself: must not throw, whatever happens.
std::shared_ptr<const StackTraceSlot> StackCaptureHookImpl() noexcept {
  try {
    return std::make_shared<const CapturedStack>();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

bool InstallStackTraces() {
  SetStackCaptureHook(&StackCaptureHookImpl);
  Installed = true;
  return true;
}

void UninstallStackTraces() {
  SetStackCaptureHook(nullptr);
  Installed = false;
}

bool StackTracesInstalled() { return Installed; }

std::string CurrentStackText() {
  try {
    return Render(boost::stacktrace::stacktrace(1, kMaxFrames), false);
  } catch (...) {
    return {};
  }
}

std::string CallerRoutineName(const std::string& callee) {
  try {
    boost::stacktrace::stacktrace st(1, kMaxFrames);
    bool seen = false;
    for (const auto& f : st) {
      std::string routine = RoutineName(CallSite(f).name());
      bool isCallee = !routine.empty() && routine.rfind(callee, 0) == 0;
      if (isCallee) {
        seen = true;
        continue;
      }
      if (seen) return routine;
    }
  } catch (...) {
  }
  return {};
}

}  // namespace qen
