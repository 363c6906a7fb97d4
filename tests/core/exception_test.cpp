#include <gtest/gtest.h>

#include "core/Exception.h"

namespace qen {
namespace {

TEST(Exception, ClassNamesAndMessages) {
  struct Case {
    std::exception_ptr e;
    const char* cls;
    const char* msg;
  } cases[] = {
      {std::make_exception_ptr(Exception("a")), "Exception", "a"},
      {std::make_exception_ptr(EWarningException("b")), "EWarningException", "b"},
      {std::make_exception_ptr(EConvertError("c")), "EConvertError", "c"},
      {std::make_exception_ptr(std::runtime_error("d")), "Exception", "d"},
      {std::make_exception_ptr(42), "Unknown", "Unknown exception"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExceptionClassName(c.e), c.cls);
    EXPECT_EQ(ExceptionMessage(c.e), c.msg);
  }
}

TEST(Exception, FailingCaptureHookNeverReplacesTheException) {
  SetStackCaptureHook([]() -> std::shared_ptr<const StackTraceSlot> { throw std::runtime_error("x"); });
  try {
    throw EWarningException("real");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "real");
    EXPECT_EQ(e.StackTrace(), "");
  }
  SetStackCaptureHook(nullptr);
}

TEST(Exception, AbortIsSilentAbortClass) {
  try {
    Abort();
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.ClassName(), "EAbort");
  }
}

}  // namespace
}  // namespace qen
