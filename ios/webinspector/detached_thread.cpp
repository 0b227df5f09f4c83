#include "ios/webinspector/detached_thread.hpp"

#include <pthread.h>

#include <memory>

#include "common/os_error.hpp"

namespace tessavo::ios::webinspector {

namespace {

void* thread_main(void* arg) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return nullptr;
}

}  // namespace

Status start_detached_thread(std::size_t stack_bytes, std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc != 0) return make_error(os_error_text(rc));
  rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attributes, thread_main, owned.get());
  pthread_attr_destroy(&attributes);
  if (rc != 0) return make_error(os_error_text(rc));
  owned.release();  // the thread owns it now
  return ok_status();
}

}  // namespace tessavo::ios::webinspector
