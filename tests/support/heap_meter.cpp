#include "tests/support/heap_meter.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that other threads' allocations never count; operator new has nowhere else to keep it.
struct Count {
  bool on = false;
  long long live = 0;
  long long peak = 0;
};
thread_local Count count;

void* counted_allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (count.on) {
    count.live += static_cast<long long>(malloc_usable_size(block));
    if (count.live > count.peak) count.peak = count.live;
  }
  return block;
}

void counted_free(void* block) noexcept {
  if (block == nullptr) return;
  if (count.on) count.live -= static_cast<long long>(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

namespace tessavo::testing {

HeapMeter::HeapMeter() {
  count = Count{true, 0, 0};
}

HeapMeter::~HeapMeter() {
  count.on = false;
}

std::size_t HeapMeter::peak() const {
  return static_cast<std::size_t>(count.peak);
}

}  // namespace tessavo::testing

void* operator new(std::size_t size) {
  return counted_allocate(size);
}
void* operator new[](std::size_t size) {
  return counted_allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept {
  counted_free(block);
}
void operator delete[](void* block) noexcept {
  counted_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  counted_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  counted_free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  counted_free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  counted_free(block);
}
