#include "common/BackgroundExecution.h"

#include <pthread.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "core/Exception.h"

namespace qen {

namespace {

const std::thread::id gMainThread = std::this_thread::get_id();

// Hooks, the main-thread queue and the signal that wakes a waiting loop.
struct Dispatcher {
  std::mutex lock;
  std::condition_variable changed;
  std::function<void()> pump;
  std::function<void()> wakeup;
  std::deque<std::function<void()>> queue;
};

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

void Enqueue(std::function<void()> fn) {
  Dispatcher& d = TheDispatcher();
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.queue.push_back(std::move(fn));
    wakeup = d.wakeup;
  }
  d.changed.notify_all();
  if (wakeup) wakeup();
}

}  // namespace

void SetMessagePump(std::function<void()> pump) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> guard(d.lock);
  d.pump = std::move(pump);
}

bool HasMessagePump() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> guard(d.lock);
  return static_cast<bool>(d.pump);
}

void SetMainThreadWakeup(std::function<void()> wakeup) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> guard(d.lock);
  d.wakeup = std::move(wakeup);
}

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }

void RunOnMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  auto task = std::make_shared<std::packaged_task<void()>>(fn);
  std::future<void> done = task->get_future();
  Enqueue([task] { (*task)(); });
  done.get();
}

void QueueOnMainThread(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Enqueue([fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      // Nobody waits for a queued call; its failure has no one to go to.
    }
  });
}

void ProcessMainThreadQueue() {
  Dispatcher& d = TheDispatcher();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> guard(d.lock);
      if (d.queue.empty()) return;
      fn = std::move(d.queue.front());
      d.queue.pop_front();
    }
    fn();
  }
}

// ---- TThreadBase -------------------------------------------------------------

TThreadBase::~TThreadBase() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id() && !FFinished.load()) {
    // The derived part of this object is already destroyed while its
    // DoExecute may still be using it: stopping here is the only safe way.
    std::fprintf(stderr,
                 "Fatal: the worker object %s was destroyed while its thread was still running; a class that "
                 "overrides DoExecute must be final and call WaitFor() first in its destructor\n",
                 FStartedAs.c_str());
    std::fflush(stderr);
    std::abort();
  }
  WaitFor();
}

void TThreadBase::WaitFor() {
  if (!FThread.joinable()) return;
  // A worker cannot wait for itself; it lets its own thread go instead.
  if (FThread.get_id() == std::this_thread::get_id()) {
    FThread.detach();
    return;
  }
  FThread.join();
}

void TThreadBase::Start() {
  if (FThread.joinable() || FFinished.load()) {
    throw EInvalidOperation(std::string("Starting the worker thread ") + ClassName() + ": it has already been started");
  }
  FStartedAs = ClassName();
  FThread = std::thread([this] { Execute(); });
}

void TThreadBase::Execute() {
  // Debuggers show the class name; the kernel keeps 15 characters of it.
  const std::string name = std::string(ClassName()).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  FMsgErr.clear();
  FFailed = false;
  FError = nullptr;
  try {
    DoExecute();
  } catch (...) {
    FError = std::current_exception();
    FFailed = true;
    FMsgErr = ExceptionMessage(FError);
    if (FOnException) {
      try {
        FOnException(FError, uint32_t(syscall(SYS_gettid)));
      } catch (...) {
        // The handler only observes the failure, which is already recorded.
      }
    }
  }
  {
    Dispatcher& d = TheDispatcher();
    std::lock_guard<std::mutex> guard(d.lock);
    FFinished.store(true);
  }
  TheDispatcher().changed.notify_all();
}

void TThreadBase::ProccessMessagesUntilFinish() {
  Dispatcher& d = TheDispatcher();
  const bool onMain = IsMainThread();
  for (;;) {
    if (onMain) {
      std::function<void()> pump;
      {
        std::lock_guard<std::mutex> guard(d.lock);
        pump = d.pump;
      }
      if (pump) pump();
      ProcessMainThreadQueue();
    }
    std::unique_lock<std::mutex> guard(d.lock);
    if (FFinished.load()) break;
    d.changed.wait_for(guard, std::chrono::milliseconds(10),
                       [&] { return FFinished.load() || (onMain && !d.queue.empty()); });
    if (FFinished.load()) break;
  }
  WaitFor();
  // What the worker queued last still reaches the page before Launch returns.
  if (onMain) ProcessMainThreadQueue();
}

// ---- TBackgroundExecution ------------------------------------------------------

void TBackgroundExecution::DoExecute() {
  if (FMethod) FMethod();
}

void TBackgroundExecution::Launch(const std::string& /*msgWait*/) {
  Start();
  ProccessMessagesUntilFinish();
  if (!Failed()) return;
  // A cancel stays the silent abort.
  try {
    std::rethrow_exception(Error());
  } catch (const EAbort&) {
    throw;
  } catch (...) {
  }
  if (!MsgErr().empty()) throw Exception(MsgErr());
  throw Exception("The background operation failed (" + ExceptionClassName(Error()) + ") without a message");
}

}  // namespace qen
