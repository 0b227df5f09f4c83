#pragma once
// The most bytes a piece of code holds on the heap at once, for tests of what a reader of outside
// input may cost. A program that links heap_meter.cpp has its global operator new and delete
// replaced by counting ones; they count only on a thread where a meter is running, one at a time.
#include <cstddef>

namespace tessavo::testing {

class HeapMeter {
 public:
  // Starts counting on the calling thread, from zero.
  HeapMeter();
  // Stops counting.
  ~HeapMeter();
  HeapMeter(const HeapMeter&) = delete;
  HeapMeter& operator=(const HeapMeter&) = delete;

  // The most bytes held at once since the start, beyond what was held before it.
  std::size_t peak() const;
};

}  // namespace tessavo::testing
