#include "src/shell/gtk/scheme_response.hpp"

#include "src/shell/assets/asset_request.hpp"

namespace tessavo::shell {
namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Internal Server Error";
  }
}

struct PendingFinish {
  WebKitURISchemeRequest* request;
  int status;
  std::string body;
};

gboolean finish_on_main(gpointer data) {
  std::unique_ptr<PendingFinish> pending(static_cast<PendingFinish*>(data));
  try {
    finish_scheme_request(pending->request, pending->status, ipc_response_headers(),
                          std::move(pending->body));
  } catch (...) {
  }
  g_object_unref(pending->request);
  return G_SOURCE_REMOVE;
}

}  // namespace

HeaderList ipc_response_headers() {
  return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
          {"Access-Control-Allow-Methods", "POST, OPTIONS"},
          {"Access-Control-Allow-Headers", "Content-Type, Tessavo-Invoke-Id"},
          {"Content-Type", "application/json"}};
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const HeaderList& headers,
                           std::string body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_phrase(status));
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

IpcResponder::IpcResponder(WebKitURISchemeRequest* request)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

IpcResponder::~IpcResponder() {
  if (!done_.load()) {
    // Never leave the page's call hanging; nothing else can answer it now.
    finish(500, dump_json(Json("the command ended without an answer")));
  }
  // The last reference may go on any thread; the request is released on the main loop.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      request_);
}

void IpcResponder::answer_with(int status, const Json& body) {
  finish(status, dump_json(body));
}

void IpcResponder::send(bool ok, const Json& value) {
  finish(ok ? 200 : 400, dump_json(value));
}

void IpcResponder::finish(int status, std::string body) {
  if (done_.exchange(true)) return;
  auto* pending =
      new PendingFinish{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_)), status, std::move(body)};
  g_main_context_invoke(nullptr, finish_on_main, pending);
}

}  // namespace tessavo::shell
