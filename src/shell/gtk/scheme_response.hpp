#pragma once
// Finishing requests of our custom schemes, from any thread.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/app/invocation.hpp"

namespace tessavo::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Must be called on the GTK main thread.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const HeaderList& headers,
                           std::string body);

// Answers one ipc:// request exactly once; callable from any thread (the answer is handed to the
// main loop with g_main_context_invoke).
class IpcResponder final : public app::ReplyChannel {
 public:
  explicit IpcResponder(WebKitURISchemeRequest* request);
  ~IpcResponder() override;

  // A status other than 200/400 (403, 404, 204 for a preflight).
  void answer_with(int status, const Json& body);

 protected:
  void send(bool ok, const Json& value) override;

 private:
  void finish(int status, std::string body);
  WebKitURISchemeRequest* request_;
  std::atomic<bool> done_{false};
};

HeaderList ipc_response_headers();

}  // namespace tessavo::shell
