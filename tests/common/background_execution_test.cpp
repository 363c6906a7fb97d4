/*
 * Tests that TBackgroundExecution runs its method on a named worker thread while Launch blocks the
 * caller and keeps calling the message pump there, and that every failure on the worker comes back
 * to the caller: most as a plain Exception, an abort as EAbort. Work can also be passed from the
 * worker to the caller's thread with RunOnMainThread and QueueOnMainThread. The fixture installs a
 * counting pump in SetUp and removes it in TearDown. The last two tests check how a TThreadBase
 * subclass must be destroyed while its thread is still running.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <thread>

#include "common/BackgroundExecution.h"
#include "core/Exception.h"

namespace qen {
namespace {

using namespace std::chrono_literals;

// Counts the pump's passes and where it ran; removed after each test.
class BackgroundExecution : public ::testing::Test {
protected:
  // Each pass of the pump adds to the count and records whether it ran on a thread other than the
  // one that created the fixture.
  void SetUp() override {
    SetMessagePump([this] {
      ++pumped_;
      if (std::this_thread::get_id() != caller_) pumpedElsewhere_ = true;
    });
  }
  // The pump captures this, so it is cleared here and cannot be called after the fixture is gone.
  void TearDown() override { SetMessagePump({}); }

  // Set when the fixture is built on the test's thread, which is the thread that later calls
  // Launch.
  std::thread::id caller_ = std::this_thread::get_id();
  // Both flags are atomics, so a pump pass on a wrong thread would not also be a data race.
  std::atomic<int> pumped_{0};
  std::atomic<bool> pumpedElsewhere_{false};
};

TEST_F(BackgroundExecution, RunsTheMethodOnAWorkerAndPumpsWhileWaiting) {
  std::thread::id worker;
  // Linux thread names are at most 15 characters plus the terminating zero, and "TBackgroundExec"
  // fills all 15.
  char name[16] = {};
  TBackgroundExecution job([&] {
    worker = std::this_thread::get_id();
    pthread_getname_np(pthread_self(), name, sizeof name);
    // The sleep keeps Launch waiting long enough for the test to expect at least three pump
    // passes.
    std::this_thread::sleep_for(150ms);
  });
  job.Launch();
  // Launch has returned, so the worker has ended and its write to worker can be read here.
  EXPECT_NE(worker, caller_);
  EXPECT_TRUE(job.Finished());
  EXPECT_TRUE(job.MsgErr().empty());
  EXPECT_STREQ(name, "TBackgroundExec");
  EXPECT_GE(pumped_.load(), 3) << "the window was not kept responsive";
  EXPECT_FALSE(pumpedElsewhere_.load());
}

TEST_F(BackgroundExecution, WithoutMethodFinishesAtOnce) {
  TBackgroundExecution job;
  EXPECT_NO_THROW(job.Launch());
  EXPECT_FALSE(job.Failed());
}

TEST_F(BackgroundExecution, EveryFailureComesBackAsAPlainException) {
  struct Case {
    const char* what;
    std::function<void()> work;
    const char* message;  // expected exact message, or null: any non-empty text
  } cases[] = {
      {"Exception", [] { throw Exception("No se pudo descargar"); }, "No se pudo descargar"},
      {"EWarningException", [] { throw EWarningException("aviso"); }, "aviso"},
      {"std::runtime_error", [] { throw std::runtime_error("boom"); }, "boom"},
      {"empty message", [] { throw Exception(""); }, nullptr},
      {"not an exception", [] { throw 42; }, nullptr},
  };
  // Each case gets a new job, because a job may be launched only once.
  for (const Case& c : cases) {
    TBackgroundExecution job(c.work);
    try {
      job.Launch();
      ADD_FAILURE() << c.what << " was reported as success";
    } catch (const Exception& e) {
      // Every kind of throw, including EWarningException, std::runtime_error and an int, reaches
      // the caller as the class named Exception.
      EXPECT_STREQ(e.ClassName(), "Exception") << c.what;
      if (c.message != nullptr) {
        EXPECT_STREQ(e.what(), c.message) << c.what;
      } else {
        // With an empty message or a non-exception throw, the test asks only for some text.
        EXPECT_STRNE(e.what(), "") << c.what;
      }
    }
    EXPECT_TRUE(job.Failed()) << c.what;
  }
}

// A cancel on the worker stays the silent abort: no error box says
// "Operation aborted".
TEST_F(BackgroundExecution, TheSilentAbortComesBackSilent) {
  // The test expects EAbort itself from Launch, not a plain Exception carrying the abort's text.
  TBackgroundExecution job([] { Abort(); });
  EXPECT_THROW(job.Launch(), EAbort);
  EXPECT_TRUE(job.Failed());
}

TEST_F(BackgroundExecution, OnExceptionSeesTheFailureOnTheWorker) {
  std::thread::id seenOn;
  std::string seenMessage;
  TBackgroundExecution job([] { throw Exception("x"); });
  // The handler runs on the worker with a nonzero thread id, before the failure is rethrown from
  // Launch; MsgErr keeps the same message afterwards.
  job.SetOnException([&](std::exception_ptr e, uint32_t threadId) {
    seenOn = std::this_thread::get_id();
    seenMessage = ExceptionMessage(e);
    EXPECT_NE(threadId, 0u);
  });
  EXPECT_THROW(job.Launch(), Exception);
  EXPECT_NE(seenOn, caller_);
  EXPECT_EQ(seenMessage, "x");
  EXPECT_EQ(job.MsgErr(), "x");
}

TEST_F(BackgroundExecution, WorkerRunsCodeOnTheMainThread) {
  std::thread::id ranOn;
  std::vector<int> labels;
  TBackgroundExecution job([&] {
    RunOnMainThread([&] { ranOn = std::this_thread::get_id(); });
    // i is captured by value because the queued calls may run after the loop has ended.
    for (int i = 1; i <= 3; ++i) QueueOnMainThread([&labels, i] { labels.push_back(i); });
  });
  job.Launch();
  EXPECT_EQ(ranOn, caller_);
  EXPECT_TRUE(IsMainThread());
  // The queued calls arrive on the caller's thread in the order they were queued.
  EXPECT_EQ(labels, (std::vector<int>{1, 2, 3})) << "queued updates arrive before Launch returns";
}

TEST_F(BackgroundExecution, MainThreadFailureReachesTheWorker) {
  // A throw inside RunOnMainThread happens on the caller's thread, passes back into the worker and
  // then out of Launch with its message unchanged.
  TBackgroundExecution job([] { RunOnMainThread([] { throw Exception("etiqueta"); }); });
  try {
    job.Launch();
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "etiqueta");
  }
}

TEST_F(BackgroundExecution, RunsOnce) {
  TBackgroundExecution job([] {});
  job.Launch();
  EXPECT_THROW(job.Launch(), EInvalidOperation);
}

// A worker that keeps using a member of its own class for a while.
class TSlowCounter final : public TThreadBase {
public:
  explicit TSlowCounter(std::atomic<int>* done) : FDone(done) {}
  // Waiting in the most-derived destructor keeps FText alive until DoExecute has finished; by the
  // time the base destructor runs, FText would already be destroyed.
  ~TSlowCounter() override { WaitFor(); }
  const char* ClassName() const override { return "TSlowCounter"; }

protected:
  void DoExecute() override {
    std::this_thread::sleep_for(100ms);
    FText.assign(1000, 'x');  // a member, alive until WaitFor returned
    FDone->store(static_cast<int>(FText.size()));
  }

private:
  // Points into the test's own atomic, which outlives the counter.
  std::atomic<int>* FDone;
  std::string FText;
};

// The same worker without the wait in its destructor.
class TCarelessCounter : public TThreadBase {
public:
  const char* ClassName() const override { return "TCarelessCounter"; }

protected:
  void DoExecute() override {
    std::this_thread::sleep_for(300ms);
    FText.assign(1000, 'x');
  }

private:
  std::string FText;
};

TEST(ThreadBaseDestruction, AFinalClassThatWaitsFirstIsDestroyedSafelyWhileRunning) {
  // Checks that TBackgroundExecution is final, so no subclass can add members that its own wait
  // would fail to protect.
  static_assert(std::is_final_v<TBackgroundExecution>);
  std::atomic<int> done{0};
  {
    TSlowCounter counter(&done);
    // The scope ends right after Start, so the destructor's WaitFor blocks until the 100 ms of
    // work is done.
    counter.Start();
  }
  EXPECT_EQ(done.load(), 1000);
}

TEST(ThreadBaseDestructionDeathTest, AClassThatDoesNotWaitEndsTheProcessInsteadOfUsingFreedMemory) {
  // The threadsafe style runs the death statement in a fresh process, which is needed because the
  // statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The 500 ms wait outlasts the worker's 300 ms sleep, so the worker would still reach the freed
  // FText if delete returned normally.
  EXPECT_DEATH(
      {
        auto* counter = new TCarelessCounter;
        counter->Start();
        delete counter;
        std::this_thread::sleep_for(500ms);
      },
      "TCarelessCounter was destroyed while its thread was still running");
}

}  // namespace
}  // namespace qen
