// Long operations run on a worker thread while the calling (user-interface)
// thread waits and keeps processing window messages.
//
// The GUI installs its event processing once at start:
//   SetMessagePump([] { QCoreApplication::processEvents(); });
//   SetMainThreadWakeup([] {
//     QMetaObject::invokeMethod(qApp, [] { ProcessMainThreadQueue(); }, Qt::QueuedConnection);
//   });
// Without a pump nothing is processed but the queue of RunOnMainThread,
// which the waiting loop of Launch drains itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace qen {

// Called on the waiting thread every 10 ms while a worker runs; a no-op
// until set. Set it before any worker starts.
void SetMessagePump(std::function<void()> pump);
// Whether a message pump is set: a window is there to keep answering.
bool HasMessagePump();
// Called (on a worker) each time work is queued for the main thread, so the
// GUI can have its event loop drain the queue; a no-op until set.
void SetMainThreadWakeup(std::function<void()> wakeup);

// The thread that ran static initialisation, i.e. the process's main thread.
bool IsMainThread();

// Runs fn on the main thread and waits for it; an exception fn raises comes
// back to the caller. On the main thread fn runs at once.
void RunOnMainThread(const std::function<void()>& fn);
// Queues fn for the main thread and returns at once (on the main thread fn
// runs at once). Exceptions fn raises are dropped.
void QueueOnMainThread(std::function<void()> fn);
// Runs what is queued for the main thread; call it on the main thread only.
void ProcessMainThreadQueue();

// The worker thread base: names the thread after ClassName(), runs DoExecute
// and captures what it raises.
//
// Destruction rule: C++ destroys a derived object's part before its base
// part, so this base can no longer wait for the worker once a derived class's
// members are gone while DoExecute may still use them. Therefore a class that
// overrides DoExecute is `final` and calls WaitFor() first in its own
// destructor (as TBackgroundExecution does). An object destroyed with its
// worker still running that broke this rule ends the process with a message
// naming its class instead of letting the worker use freed memory.
class TThreadBase {
public:
  using TThreadBaseExceptionEvent = std::function<void(std::exception_ptr, uint32_t)>;

  TThreadBase() = default;
  TThreadBase(const TThreadBase&) = delete;
  TThreadBase& operator=(const TThreadBase&) = delete;
  // Waits for a started thread that has finished and has not been waited
  // for; a worker still running here means a derived class broke the
  // destruction rule above, and the process is ended (see there).
  virtual ~TThreadBase();

  // The message of what ended the work routine; empty when it ended
  // normally. Read it once the thread has finished.
  const std::string& MsgErr() const { return FMsgErr; }
  // True when the work routine raised, whatever the message.
  bool Failed() const { return FFailed; }
  // What the work routine raised; null when it ended normally.
  std::exception_ptr Error() const { return FError; }

  // Called on the worker with what DoExecute raised and the worker's id.
  const TThreadBaseExceptionEvent& OnException() const { return FOnException; }
  void SetOnException(TThreadBaseExceptionEvent handler) { FOnException = std::move(handler); }

  // The name the worker carries in debuggers (cut to 15 characters there).
  virtual const char* ClassName() const { return "TThreadBase"; }

  // Starts the worker; once only.
  void Start();
  bool Finished() const { return FFinished.load(); }
  // Blocks until a started worker has ended, without processing messages.
  void WaitFor();
  // Until the worker has finished: run the message pump and the main-thread
  // queue, then wait up to 10 ms. Joins the worker at the end.
  void ProccessMessagesUntilFinish();

protected:
  // The work routine; empty here.
  virtual void DoExecute() {}

private:
  void Execute();

  std::string FMsgErr;
  bool FFailed = false;
  std::exception_ptr FError;
  TThreadBaseExceptionEvent FOnException;
  std::atomic<bool> FFinished{false};
  std::string FStartedAs;  // ClassName() at Start, for the destructor's message
  std::thread FThread;
};

// Runs one procedure on a worker and raises its failure on the caller.
// Final: its destructor waits for the worker, which a derived class's own
// members would not survive (see TThreadBase).
class TBackgroundExecution final : public TThreadBase {
public:
  TBackgroundExecution() = default;
  explicit TBackgroundExecution(std::function<void()> method) : FMethod(std::move(method)) {}
  // The worker may still be running the method when the object goes away
  // without Launch having waited for it.
  ~TBackgroundExecution() override { WaitFor(); }

  const std::function<void()>& Method() const { return FMethod; }
  void SetMethod(std::function<void()> method) { FMethod = std::move(method); }

  const char* ClassName() const override { return "TBackgroundExecution"; }

  // Starts the worker, processes messages until it has finished, then
  // raises a plain Exception with the worker's message when it failed; the
  // silent abort (a cancel) comes back as the silent abort. A failure
  // without a message, or a thrown object that is not an exception, still
  // raises. msgWait is not used.
  void Launch(const std::string& msgWait = {});

protected:
  void DoExecute() override;

private:
  std::function<void()> FMethod;
};

}  // namespace qen
