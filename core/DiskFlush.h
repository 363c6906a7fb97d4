// A flush to the disk (fsync, fdatasync, syncfs) waits until the disk has
// written what it was given: on a slow or busy disk, seconds. The writers
// that flush mark each flush, so that whoever runs them on a thread of its
// own can hear that the thread waits for the disk (a copy's page says so).
#pragma once

#include <functional>

namespace qen {

// Hears, on the thread that flushes, true as a flush of that thread begins
// and false as it ends. It must not raise (what it raises is dropped).
using TFlushListener = std::function<void(bool AFlushing)>;

// Makes AListener the calling thread's for the object's lifetime (the one
// before comes back after).
class TScopedFlushListener {
public:
  explicit TScopedFlushListener(TFlushListener AListener);
  ~TScopedFlushListener();
  TScopedFlushListener(const TScopedFlushListener&) = delete;
  TScopedFlushListener& operator=(const TScopedFlushListener&) = delete;

private:
  TFlushListener FListener;
  TFlushListener* FPrevious;
};

// One flush of the calling thread, for the object's lifetime: its listener
// hears it begin and end. A flush inside another is heard as the outer one.
class TFlushing {
public:
  TFlushing() noexcept;
  ~TFlushing();
  TFlushing(const TFlushing&) = delete;
  TFlushing& operator=(const TFlushing&) = delete;
};

}  // namespace qen
