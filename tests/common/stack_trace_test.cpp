#include "common/StackTrace.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Exception.h"

using namespace qen;

namespace {

// Not inlined, so the trace shows them under their own names.
[[gnu::noinline]] void RaiseConvertErrorForTrace(int depth) {
  if (depth > 0) {
    RaiseConvertErrorForTrace(depth - 1);
    asm volatile("");  // keeps the recursive call from becoming a jump
    return;
  }
  throw EConvertError("'abc' is not a valid integer value");
}

[[gnu::noinline]] std::string CallerOfCurrentStack() { return CurrentStackText(); }

[[gnu::noinline]] std::string AskForMyCaller() { return CallerRoutineName("(anonymous namespace)::AskForMyCaller"); }
[[gnu::noinline]] std::string NamedOuterRoutine() {
  std::string name = AskForMyCaller();
  asm volatile("");
  return name;
}

class StackTraceTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(InstallStackTraces()); }
  void TearDown() override { UninstallStackTraces(); }
};

std::string TraceOfRaise() {
  try {
    RaiseConvertErrorForTrace(2);
  } catch (const Exception& e) {
    return e.StackTrace();
  }
  return "not raised";
}

TEST_F(StackTraceTest, TraceNamesTheRaisingRoutineFirst) {
  std::string trace = TraceOfRaise();
  ASSERT_FALSE(trace.empty());
  // The first line is the raising routine, not the capture machinery.
  std::string first = trace.substr(0, trace.find("\r\n"));
  EXPECT_NE(first.find("RaiseConvertErrorForTrace"), std::string::npos) << trace;
  EXPECT_NE(first.find("stack_trace_test.cpp"), std::string::npos) << trace;
  EXPECT_NE(trace.find("TraceOfRaise"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Exception::Exception"), std::string::npos) << trace;
  EXPECT_EQ(trace.substr(trace.size() - 2), "\r\n");
}

TEST_F(StackTraceTest, WorkerThreadsCaptureTheirOwnStacks) {
  std::string trace;
  std::thread([&] { trace = TraceOfRaise(); }).join();
  EXPECT_NE(trace.find("RaiseConvertErrorForTrace"), std::string::npos) << trace;
  // A new exception made from the worker's message carries the main
  // thread's stack, not the worker's.
  try {
    throw Exception("from worker");
  } catch (const Exception& e) {
    EXPECT_EQ(e.StackTrace().find("RaiseConvertErrorForTrace"), std::string::npos);
    EXPECT_NE(e.StackTrace().find("WorkerThreadsCaptureTheirOwnStacks"), std::string::npos)
        << e.StackTrace();
  }
}

TEST(StackTraceOff, WithoutTheHookTracesAreEmpty) {
  UninstallStackTraces();
  EXPECT_FALSE(StackTracesInstalled());
  try {
    RaiseConvertErrorForTrace(0);
  } catch (const Exception& e) {
    EXPECT_EQ(e.StackTrace(), "");
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST_F(StackTraceTest, AFailingCaptureNeverReplacesTheException) {
  SetStackCaptureHook([]() -> std::shared_ptr<const StackTraceSlot> { throw std::bad_alloc(); });
  try {
    RaiseConvertErrorForTrace(0);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.StackTrace(), "");
  }
}

TEST_F(StackTraceTest, CurrentStackAndCallerName) {
  EXPECT_NE(CallerOfCurrentStack().find("CallerOfCurrentStack"), std::string::npos);
  EXPECT_EQ(NamedOuterRoutine(), "(anonymous namespace)::NamedOuterRoutine");
  EXPECT_EQ(CallerRoutineName("no::such::routine"), "");
}

}  // namespace

// A routine whose last instruction is a call that does not return: its
// return address is the first byte of the routine after it. Written in
// assembly so nothing (alignment padding, a trailing trap) lies between the
// two; the call frame information lets the unwinder pass through it.
#if defined(__x86_64__) && defined(__ELF__)
extern "C" [[noreturn, gnu::noinline]] void qen_stack_test_raise() { throw EConvertError("raised by the last call"); }
extern "C" [[noreturn]] void qen_stack_test_call_last();

asm(R"(
    .text
    .p2align 4
    .globl qen_stack_test_call_last
    .type qen_stack_test_call_last, @function
qen_stack_test_call_last:
    .cfi_startproc
    subq $8, %rsp
    .cfi_def_cfa_offset 16
    call qen_stack_test_raise
    .cfi_endproc
    .size qen_stack_test_call_last, .-qen_stack_test_call_last
    .globl qen_stack_test_next_routine
    .type qen_stack_test_next_routine, @function
qen_stack_test_next_routine:
    .cfi_startproc
    ret
    .cfi_endproc
    .size qen_stack_test_next_routine, .-qen_stack_test_next_routine
)");

TEST_F(StackTraceTest, ACallThatIsTheLastInstructionIsShownInItsOwnRoutine) {
  std::string trace;
  try {
    qen_stack_test_call_last();
  } catch (const Exception& e) {
    trace = e.StackTrace();
  }
  EXPECT_NE(trace.find("qen_stack_test_raise"), std::string::npos) << trace;
  EXPECT_NE(trace.find("qen_stack_test_call_last"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("qen_stack_test_next_routine"), std::string::npos) << trace;
}
#endif
