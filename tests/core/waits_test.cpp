// The process-wide waits: a scope puts back what it replaced, and a thread
// that reads them while another thread changes them sees one set of values
// whole (a test server's connection threads read them while tests change
// them).
#include "core/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qen {
namespace {

using std::chrono::milliseconds;

// Every wait set to the same value.
TWaits AllWaits(milliseconds value) {
  TWaits w;
  for (milliseconds* field : {&w.ServiceRegistration, &w.ServiceStartDeadline, &w.LoadRetryPause,
                              &w.DownloadLowSpeedTime, &w.HttpConnectDeadline, &w.RemoteServerIdle,
                              &w.RemoteServerRequest, &w.ServiceRegistrationDeadline, &w.ServiceStopDeadline,
                              &w.LinkLoadPollInterval, &w.LinkLoadStallDeadline})
    *field = value;
  return w;
}

// True when every wait of w holds the same value.
bool OneSet(const TWaits& w) {
  const milliseconds v = w.ServiceRegistration;
  return w.ServiceStartDeadline == v && w.LoadRetryPause == v && w.DownloadLowSpeedTime == v &&
         w.HttpConnectDeadline == v && w.RemoteServerIdle == v && w.RemoteServerRequest == v &&
         w.ServiceRegistrationDeadline == v && w.ServiceStopDeadline == v && w.LinkLoadPollInterval == v &&
         w.LinkLoadStallDeadline == v;
}

TEST(Waits, AScopePutsBackTheWaitsItReplacedEvenWhenScopesNest) {
  const TWaits before = Waits();
  {
    ScopedWaits outer(AllWaits(milliseconds(1)));
    EXPECT_EQ(Waits().LoadRetryPause, milliseconds(1));
    {
      ScopedWaits inner(AllWaits(milliseconds(2)));
      EXPECT_EQ(Waits().RemoteServerIdle, milliseconds(2));
    }
    EXPECT_EQ(Waits().RemoteServerIdle, milliseconds(1));
  }
  EXPECT_EQ(Waits().LoadRetryPause, before.LoadRetryPause);
  EXPECT_EQ(Waits().RemoteServerIdle, before.RemoteServerIdle);
  EXPECT_EQ(Waits().LinkLoadStallDeadline, before.LinkLoadStallDeadline);
}

TEST(Waits, AReaderOnAnotherThreadSeesOneWholeSetWhileAScopeChangesThem) {
  // Each scope's set is uniform, so a read that mixes two sets shows. A
  // plain build catches an unguarded copy now and then; the ThreadSanitizer
  // build reports it at every run.
  constexpr int kChanges = 200000;
  ScopedWaits base(AllWaits(milliseconds(1)));
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (!OneSet(Waits())) mixed.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < kChanges; ++i) ScopedWaits changed(AllWaits(milliseconds(2 + i % 2)));
  done = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0) << "of " << reads.load() << " reads";
}

}  // namespace
}  // namespace qen
