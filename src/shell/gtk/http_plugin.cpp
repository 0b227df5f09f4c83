#include <libsoup/soup.h>

#include "src/shell/assets/script_hash.hpp"
#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"
#include "src/shell/plugins/bytes.hpp"

namespace tessavo::shell {
namespace {

// One request the page made through "plugin:http|fetch", until its body is read or it is closed.
struct HttpRequest final : Resource {
  SoupMessage* message = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  std::optional<guint> timeout_ms;
  bool timed_out = false;
  std::string body;
  ~HttpRequest() override {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (message) g_object_unref(message);
  }
};

struct PendingSend {
  std::shared_ptr<HttpRequest> request;
  std::shared_ptr<app::ReplyChannel> reply;
  std::uint32_t rid;
  guint timer = 0;
};

SoupSession* shared_session() {
  static SoupSession* session = soup_session_new();  // GUI thread only
  return session;
}

std::shared_ptr<HttpRequest> request_of(const PluginCall& call, ResourceTable& resources) {
  auto request = resources.get<HttpRequest>(call.args.u32("rid"));
  if (!request) throw PluginError("no HTTP request with resource id " + std::to_string(call.args.u32("rid")));
  return request;
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingSend> pending(static_cast<PendingSend*>(data));
  if (pending->timer) g_source_remove(pending->timer);
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  HttpRequest& request = *pending->request;
  if (!bytes) {
    std::string text = request.timed_out                                          ? "request timed out"
                       : g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? "request canceled"
                       : error                                                    ? error->message
                                                                                  : "request failed";
    if (error) g_error_free(error);
    pending->reply->reject(Json(text));
    return;
  }
  gsize size = 0;
  const char* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  request.body.assign(data_bytes ? data_bytes : "", size);
  g_bytes_unref(bytes);

  Json headers = Json::array();
  SoupMessageHeadersIter iter;
  const char *name = nullptr, *value = nullptr;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(request.message));
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.push_back(Json::array({name, value}));
  gchar* url = g_uri_to_string(soup_message_get_uri(request.message));
  const char* reason = soup_message_get_reason_phrase(request.message);
  pending->reply->resolve(Json{{"status", soup_message_get_status(request.message)},
                               {"statusText", reason ? reason : ""},
                               {"url", url ? url : ""},
                               {"headers", std::move(headers)},
                               {"rid", pending->rid}});
  g_free(url);
}

}  // namespace

void add_http_plugin(PluginRegistry& registry, ShellApp& app) {
  auto resources = app.resources();
  registry.add("http", "fetch", RunOn::Gui, [resources](PluginCall& call) -> std::optional<Json> {
    const Json& config = call.args.value("clientConfig");
    if (!config.is_object()) call.args.fail("clientConfig", invalid_type(config, "a map"));
    auto field_text = [&](const char* key, std::string fallback) {
      auto it = config.find(key);
      if (it == config.end() || it->is_null()) return fallback;
      if (!it->is_string())
        call.args.fail("clientConfig", std::string("`") + key + "`: " + invalid_type(*it, "a string"));
      return it->get<std::string>();
    };
    std::string url = field_text("url", "");
    std::string method = field_text("method", "GET");
    if (!url_allowed(call.scope, url)) throw PluginError("url not allowed on the configured scope: " + url);
    auto request = std::make_shared<HttpRequest>();
    request->message = soup_message_new(method.c_str(), url.c_str());
    if (!request->message) throw PluginError("invalid request: " + method + " " + url);
    // Redirects are never followed: the next address would escape the checked scope.
    soup_message_add_flags(request->message, SOUP_MESSAGE_NO_REDIRECT);
    if (config.contains("headers") && config["headers"].is_array()) {
      SoupMessageHeaders* headers = soup_message_get_request_headers(request->message);
      for (const Json& pair : config["headers"]) {
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
          soup_message_headers_append(headers, pair[0].get<std::string>().c_str(),
                                      pair[1].get<std::string>().c_str());
        }
      }
    }
    std::string data = field_text("data", "");
    if (!data.empty()) {
      std::optional<std::string> body = base64_decode(data);
      if (!body) call.args.fail("clientConfig", "`data`: not valid Base64");
      GBytes* bytes = g_bytes_new(body->data(), body->size());
      soup_message_set_request_body_from_bytes(request->message, nullptr, bytes);
      g_bytes_unref(bytes);
    }
    if (config.contains("connectTimeout") && config["connectTimeout"].is_number()) {
      double ms = config["connectTimeout"].get<double>();
      if (ms > 0) request->timeout_ms = static_cast<guint>(std::min(ms, 3600000.0));
    }
    return Json(resources->add(request));
  });
  registry.add("http", "fetch_send", RunOn::Gui, [resources](PluginCall& call) -> std::optional<Json> {
    auto request = request_of(call, *resources);
    auto* pending = new PendingSend{request, call.reply, call.args.u32("rid")};
    if (request->timeout_ms) {
      pending->timer = g_timeout_add(
          *request->timeout_ms,
          [](gpointer data) -> gboolean {
            auto* p = static_cast<PendingSend*>(data);
            p->timer = 0;
            p->request->timed_out = true;
            g_cancellable_cancel(p->request->cancellable);
            return G_SOURCE_REMOVE;
          },
          pending);
    }
    soup_session_send_and_read_async(shared_session(), request->message, G_PRIORITY_DEFAULT,
                                     request->cancellable, on_sent, pending);
    return std::nullopt;
  });
  registry.add("http", "fetch_read_body", RunOn::Gui, [resources](PluginCall& call) -> std::optional<Json> {
    auto request = request_of(call, *resources);
    resources->close(call.args.u32("rid"));
    return Json(base64_encode(request->body));
  });
  registry.add("http", "fetch_cancel", RunOn::Gui, [resources](PluginCall& call) -> std::optional<Json> {
    if (auto request = resources->get<HttpRequest>(call.args.u32("rid")))
      g_cancellable_cancel(request->cancellable);
    return Json(nullptr);
  });
  registry.add("http", "fetch_cancel_body", RunOn::Gui, [resources](PluginCall& call) -> std::optional<Json> {
    resources->close(call.args.u32("rid"));
    return Json(nullptr);
  });
}

}  // namespace tessavo::shell
