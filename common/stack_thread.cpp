#include "common/stack_thread.hpp"

#include <pthread.h>

#include "common/os_error.hpp"

namespace tessavo {
namespace {
void* thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

Status run_on_thread_with_stack(const std::string& name, std::size_t stack_bytes,
                                std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &work);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(os_error_text(rc));
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(thread, name.substr(0, 15).c_str());
  pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace tessavo
