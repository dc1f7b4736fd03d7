/*
 * Registers two custom URI schemes on a WebKitGTK web context. One serves the embedded UI files
 * from GResources under the app's asset scheme. The other, "ipc", carries command calls from the
 * page to the host's CommandTable. A bridge call passes through preflight or caller checks,
 * command lookup, a bounded body read and request parsing. It then runs either at once on the
 * window's thread, or on a GTask worker whose completion finishes the request back on the main
 * context. Every reply is assembled as a Reply and written by finish().
 */
#include "app_schemes.hpp"

#include <libsoup/soup.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "gobject_ptr.hpp"
#include "web_assets.hpp"

namespace veltra::host::desktop {
namespace {

constexpr const char* ui_resource_prefix = "/veltra/ui/";
// A body over this size is refused by read_body, not truncated.
constexpr gsize max_request_bytes = gsize{64} * 1024 * 1024;

// A response before it is written: status, type, body bytes and extra headers. The map keeps
// header names sorted and unique.
struct Reply {
    guint status = 200;
    std::string content_type;
    GBytesPtr body;
    std::map<std::string, std::string> headers;
};

void finish(WebKitURISchemeRequest* request, const Reply& reply) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(reply.body.get()));
    auto* response = webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(reply.body.get())));
    webkit_uri_scheme_response_set_status(response, reply.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header list replaces the response's headers, so the type must be in it too, or a
    // page's fetch() sees none and cannot tell raw bytes from JSON.
    soup_message_headers_append(headers, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Releases the reference from webkit_uri_scheme_response_new now that the request has been
    // finished with it.
    g_object_unref(response);
}

GBytesPtr bytes_of(const std::string& text) {
    return GBytesPtr(g_bytes_new(text.data(), text.size()));
}

// ---- the app's own origin ----

struct AssetScheme {
    std::string policy;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const AssetScheme*>(data);
    const auto name = web::ui_asset_name(webkit_uri_scheme_request_get_path(request));
    GBytesPtr body;
    if (name) {
        const std::string resource = ui_resource_prefix + *name;
        // A failed lookup gives null, leaving body empty.
        body.reset(
            g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    }
    // A path that ui_asset_name rejects and a name with no embedded resource both end in this 404.
    if (!body) {
        finish(request, {404, "text/plain; charset=utf-8", bytes_of("không tìm thấy"), {}});
        return;
    }
    // The policy text was built once at registration and is shared by every asset reply.
    finish(request, {200,
                     std::string(web::mime_type_of(*name)),
                     std::move(body),
                     {{"Content-Security-Policy", scheme->policy},
                      // Frames of other origins never get the camera or the microphone, even
                      // when a page would allow them.
                      {"Permissions-Policy", "camera=(self), microphone=(self)"},
                      {"Cache-Control", "no-cache"}}});
}

// ---- the command bridge ----

struct IpcScheme {
    const CommandTable* commands;
    const BridgeAccess* access;
};

// Header names are stored lower-cased, since HTTP header names are case-insensitive and lookups
// below use lower-case keys.
std::string lower(const char* text) {
    GCharPtr folded(g_ascii_strdown(text, -1));
    return folded.get();
}

// Request headers with lower-case names.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    // No headers gives an empty map, so every later lookup falls back to an empty string.
    if (soup_headers == nullptr) return headers;
    SoupMessageHeadersIter iter;
    // A name repeated in the request keeps its last value.
    soup_message_headers_iter_init(&iter, soup_headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers[lower(name)] = value;
    return headers;
}

std::string header_or_empty(const std::map<std::string, std::string>& headers,
                            const std::string& name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Appends to a body that may hold a secret: a buffer outgrown is wiped before it is freed.
void append_wiping(RawBytes& body, const std::uint8_t* bytes, std::size_t count) {
    // Growth is done by hand, because letting insert reallocate would free the old buffer with the
    // secret still in it. Example: a full 64 KiB buffer taking 10 KiB more reserves max(128, 74) =
    // 128 KiB.
    if (body.size() + count > body.capacity()) {
        RawBytes larger;
        larger.reserve(std::max(body.capacity() * 2, body.size() + count));
        larger.assign(body.begin(), body.end());
        // The old bytes are wiped before swap hands the old buffer to `larger`, which frees it
        // when it goes out of scope.
        sodium_memzero(body.data(), body.size());
        body.swap(larger);
    }
    body.insert(body.end(), bytes, bytes + count);
}

// Reads the request body. The body may carry a secret, so no copy of it is left behind: not in
// the read buffer, and not in a buffer the body outgrew.
bool read_body(WebKitURISchemeRequest* request, RawBytes& body) {
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    // No body stream counts as an empty, complete body.
    if (!stream) return true;
    std::array<std::uint8_t, std::size_t{64} * 1024> chunk{};
    bool complete = false;
    for (;;) {
        const gssize got =
            g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, nullptr);
        // A read error (negative), end of stream (zero) or a chunk that would pass the limit all
        // stop the loop. Only a clean end of stream is complete, so an oversized body is refused
        // rather than cut short.
        if (got <= 0 || body.size() + static_cast<gsize>(got) > max_request_bytes) {
            complete = got == 0;
            break;
        }
        append_wiping(body, chunk.data(), static_cast<std::size_t>(got));
    }
    // The stack buffer still holds the last chunk in the clear; it is wiped on every path out.
    sodium_memzero(chunk.data(), chunk.size());
    // A refused body is zeroed here, so the caller is left holding zeros, never partial data.
    if (!complete) sodium_memzero(body.data(), body.size());
    return complete;
}

Reply reply_of(CommandResult result, const std::string& origin) {
    Reply reply;
    // Every bridge reply, errors included, names the caller's origin for CORS. Vary keeps a cache
    // from reusing it for another origin.
    reply.headers = {{"Access-Control-Allow-Origin", origin}, {"Vary", "Origin"}};
    if (auto* json = std::get_if<nlohmann::json>(&result)) {
        reply.content_type = "application/json";
        reply.body = bytes_of(json_text(*json));
    } else if (auto* raw = std::get_if<RawBytes>(&result)) {
        reply.content_type = "application/octet-stream";
        reply.body.reset(g_bytes_new(raw->data(), raw->size()));
    } else {
        reply.status = 400;
        reply.content_type = "text/plain; charset=utf-8";
        reply.body = bytes_of(std::get<CommandError>(result).message);
    }
    return reply;
}

// A 403 naming the command, sent without the CORS headers that reply_of adds.
Reply refusal(const std::string& command) {
    return {403, "text/plain; charset=utf-8", bytes_of("lệnh bị từ chối: " + command), {}};
}

bool allowed_caller(const BridgeAccess& access, WebKitURISchemeRequest* request,
                    const std::map<std::string, std::string>& headers) {
    const auto origin = header_or_empty(headers, "origin");
    const auto key = header_or_empty(headers, "x-veltra-bridge");
    // All four must hold: the request came from the registered web view, its Origin is listed, a
    // key has been set, and the x-veltra-bridge header equals that key. An empty key refuses every
    // call instead of matching a missing header.
    return webkit_uri_scheme_request_get_web_view(request) == access.view &&
           std::find(access.origins.begin(), access.origins.end(), origin) !=
               access.origins.end() &&
           !access.key.empty() && key == access.key;
}

// A CORS preflight: answered for allowed origins only, with whatever headers they asked for.
Reply preflight(const BridgeAccess& access, const std::map<std::string, std::string>& headers) {
    const auto origin = header_or_empty(headers, "origin");
    // 204 with an empty body for a listed origin; otherwise 403 with no CORS headers.
    Reply reply{204, "text/plain", bytes_of(""), {}};
    if (std::find(access.origins.begin(), access.origins.end(), origin) == access.origins.end()) {
        reply.status = 403;
        return reply;
    }
    reply.headers = {
        {"Access-Control-Allow-Origin", origin},
        {"Access-Control-Allow-Methods", "POST"},
        {"Access-Control-Allow-Headers",
         header_or_empty(headers, "access-control-request-headers")},
        {"Access-Control-Max-Age", "600"},
        {"Vary", "Origin"},
    };
    return reply;
}

std::string command_name(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path must start with "/". The rest is percent-decoded, so "/plugin:app%7Cname" names
    // "plugin:app|name". A missing path or a failed decode gives an empty name.
    if (path == nullptr || *path != '/') return "";
    GCharPtr decoded(g_uri_unescape_string(path + 1, nullptr));
    return decoded ? decoded.get() : "";
}

// A command that runs on a worker thread; the request is finished back on the window's thread.
struct PendingCall {
    GObjectPtr<WebKitURISchemeRequest> request;
    const Command* command;
    CommandRequest call;
    std::string origin;
    CommandResult result;
};

// The completion callback runs on the main context that was current when g_task_new was called,
// the window's thread, and writes the reply there. The worker only fills `result`.
void run_on_worker(PendingCall* pending) {
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* done = static_cast<PendingCall*>(g_task_get_task_data(G_TASK(result)));
            finish(done->request.get(), reply_of(std::move(done->result), done->origin));
        },
        nullptr);
    g_task_set_task_data(task, pending,
                         [](gpointer data) { delete static_cast<PendingCall*>(data); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* call = static_cast<PendingCall*>(data);
        call->result = CommandTable::run(*call->command, call->call);
        g_task_return_boolean(t, TRUE);
    });
    // Drops the creator's reference; the running task keeps itself alive until its callback has
    // run.
    g_object_unref(task);
}

void answer_call(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const IpcScheme*>(data);
    const auto headers = request_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Preflights are answered before the key check, since a preflight carries no custom headers.
    if (g_strcmp0(method, "OPTIONS") == 0) {
        finish(request, preflight(*scheme->access, headers));
        return;
    }
    const std::string name = command_name(request);
    // Refused before the command is resolved or the body is read.
    if (g_strcmp0(method, "POST") != 0 || !allowed_caller(*scheme->access, request, headers)) {
        finish(request, refusal(name));
        return;
    }
    const std::string origin = header_or_empty(headers, "origin");
    // An unknown command becomes a 400 carrying the table's message.
    const auto resolved = scheme->commands->resolve(name);
    if (const auto* error = std::get_if<CommandError>(&resolved)) {
        finish(request, reply_of(*error, origin));
        return;
    }
    RawBytes body;
    // The body is read only for a known command from an allowed caller.
    if (!read_body(request, body)) {
        finish(request,
               reply_of(CommandError{"lệnh " + name + ": không đọc được dữ liệu gửi lên"}, origin));
        return;
    }
    auto parsed = CommandRequest::parse(name, std::move(body), headers);
    if (auto* error = std::get_if<CommandError>(&parsed)) {
        finish(request, reply_of(*error, origin));
        return;
    }
    const Command* command = std::get<const Command*>(resolved);
    auto& call = std::get<CommandRequest>(parsed);
    // Window-thread commands run inline and reply at once; all others go to a worker.
    if (command->affinity == Affinity::window_thread) {
        finish(request, reply_of(CommandTable::run(*command, call), origin));
        return;
    }
    // Taken because the request must stay alive after this handler returns, until the worker's
    // result comes back; the PendingCall's pointer holds it meanwhile.
    g_object_ref(request);
    // The result starts as an empty JSON value and is overwritten by the worker.
    run_on_worker(new PendingCall{GObjectPtr<WebKitURISchemeRequest>(request), command,
                                  std::move(call), origin, nlohmann::json()});
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config) {
    // The scheme record is allocated once per registration and deleted through the destroy
    // callback passed below.
    auto* scheme = new AssetScheme{content_security_policy_header(config.content_security_policy)};
    auto* security = webkit_web_context_get_security_manager(context);
    // Registered as secure and CORS-enabled, so pages served from it count as a secure origin and
    // can make CORS requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, config.asset_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                config.asset_scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context, config.asset_scheme.c_str(), serve_asset, scheme,
        [](gpointer data) { delete static_cast<AssetScheme*>(data); });
}

void register_ipc_scheme(WebKitWebContext* context, const CommandTable& commands,
                         const BridgeAccess& access) {
    // Stores only pointers, and `commands` and `access` are read on every call. The key, origins
    // and view set after registration are therefore the ones checked.
    auto* scheme = new IpcScheme{&commands, &access};
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_web_context_register_uri_scheme(context, "ipc", answer_call, scheme, [](gpointer data) {
        delete static_cast<IpcScheme*>(data);
    });
}

}  // namespace veltra::host::desktop
