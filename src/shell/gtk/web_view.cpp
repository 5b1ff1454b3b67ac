#include "shell/gtk/web_view.hpp"

#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/webkit_library.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <dlfcn.h>

namespace brindle::gtk {

// --- replies -----------------------------------------------------------------------------------------

struct BridgeReply::State {
    MainThread& main;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string command;
    std::atomic<bool> answered{false};

    State(MainThread& m, WebKitScriptMessageReply* r, JSCContext* c, std::string cmd)
        : main(m), reply(r), context(c), command(std::move(cmd)) {}

    void answer(std::expected<std::string, CommandError> result) {
        if (answered.exchange(true)) {
            return;
        }
        WebKitScriptMessageReply* r = reply;
        JSCContext* c = context;
        // After the loop has ended nobody reads the answer; the reply is left to the ending process.
        (void)main.post([r, c, result = std::move(result)] {
            if (result) {
                JSCValue* value = webkit().jsc_value_new_string(c, result->c_str());
                webkit().webkit_script_message_reply_return_value(r, value);
                g_object_unref(value);
            } else {
                webkit().webkit_script_message_reply_return_error_message(
                    r, bridge_error_text(result.error()).c_str());
            }
            webkit().webkit_script_message_reply_unref(r);
            g_object_unref(c);
        });
    }

    ~State() {
        if (!answered.load()) {
            answer(std::unexpected("Brindle ended the " + command + " without an answer."));
        }
    }
};

BridgeReply::BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context,
                         std::string command)
    : state_(std::make_shared<State>(main, webkit().webkit_script_message_reply_ref(reply),
                                     static_cast<JSCContext*>(g_object_ref(context)), std::move(command))) {}

void BridgeReply::answer(std::expected<std::string, CommandError> result) const {
    state_->answer(std::move(result));
}

void BridgeReply::set_command(std::string command) const {
    state_->command = std::move(command);
}

// --- the page scheme ---------------------------------------------------------------------------------

namespace {

struct SchemeFiles {
    std::span<const PageFile> files;
};

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const SchemeFiles*>(data);
    PageResponse page =
        serve_page_request(scheme->files, webkit().webkit_uri_scheme_request_get_uri(request));
    const gsize size = page.body.size();
    GBytes* bytes = g_bytes_new(page.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit().webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit().webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
    webkit().webkit_uri_scheme_response_set_content_type(response, page.mime_type.c_str());
    // The headers replace what the response knows, so they carry the type as well: with nosniff, a
    // stylesheet or script without its type would be refused.
    SoupMessageHeaders* headers = webkit().soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    webkit().soup_message_headers_replace(headers, "Content-Type", page.mime_type.c_str());
    webkit().soup_message_headers_append(headers, "Content-Security-Policy",
                                         std::string(PAGE_CONTENT_SECURITY_POLICY).c_str());
    webkit().soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit().webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit().webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// --- one view ----------------------------------------------------------------------------------------

struct ViewHooks {
    const WebViewSetup* setup;
    std::string label;
    WebKitWebView* view = nullptr;
};

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* hooks = static_cast<ViewHooks*>(data);
    const BridgeReply answer(*hooks->setup->main, reply, webkit().jsc_value_get_context(value),
                             "command call");
    if (!webkit().jsc_value_is_string(value)) {
        answer.answer(std::unexpected("Brindle could not read a command call: it is not a JSON text."));
        return TRUE;
    }
    char* text = webkit().jsc_value_to_string(value);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    if (message == BRIDGE_RESYNC_MESSAGE) {
        if (hooks->setup->on_bridge_emptied) {
            hooks->setup->on_bridge_emptied(hooks->view, true);
        }
        answer.answer(std::string("null"));
        return TRUE;
    }
    if (const auto names = parse_listen_message(message)) {
        if (hooks->setup->on_bridge_listens) {
            hooks->setup->on_bridge_listens(hooks->view, *names);
        }
        answer.answer(std::string("null"));
        return TRUE;
    }
    hooks->setup->on_message(hooks->view, message, answer);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* hooks = static_cast<ViewHooks*>(data);
    // A committed load is a new document with a new bridge script, which holds nothing yet.
    if (event == WEBKIT_LOAD_COMMITTED && hooks->setup->on_bridge_emptied) {
        hooks->setup->on_bridge_emptied(view, false);
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* hooks = static_cast<ViewHooks*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit().webkit_navigation_policy_decision_get_navigation_action(
            as_navigation_policy_decision(decision));
        const char* uri =
            webkit().webkit_uri_request_get_uri(webkit().webkit_navigation_action_get_request(action));
        // Any frame, the main one included, may load only Brindle's own page. External links go through
        // the page's `open_external_url` command instead.
        if (uri != nullptr && is_own_page_uri(*hooks->setup->config, uri)) {
            webkit().webkit_policy_decision_use(decision);
        } else {
            webkit().webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit().webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // No page opens windows of its own.
    return nullptr;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
    auto* hooks = static_cast<ViewHooks*>(data);
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        std::fprintf(stderr, "Brindle page of the window %s stopped unexpectedly; loading it again.\n",
                     hooks->label.c_str());
        webkit().webkit_web_view_reload(view);
    }
    return FALSE;
}

void free_hooks(gpointer data, GClosure*) {
    delete static_cast<ViewHooks*>(data);
}

// The allow-list pattern of the origin: WebKit's patterns name a scheme, a host and a path, no port.
std::string origin_pattern(std::string_view origin) {
    std::string pattern(origin);
    const auto scheme_end = pattern.find("://");
    const auto port = pattern.find(':', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    if (port != std::string::npos) {
        pattern.resize(port);
    }
    return pattern + "/*";
}

WebKitUserScript* own_pages_script(const WebViewSetup& setup, const std::string& source, const char* world) {
    const std::string own = origin_pattern(page_origin());
    const std::string dev = setup.config->page_source.dev_server_origin.empty()
                                ? std::string()
                                : origin_pattern(setup.config->page_source.dev_server_origin);
    const char* allow[] = {own.c_str(), dev.empty() ? nullptr : dev.c_str(), nullptr};
    if (world == nullptr) {
        return webkit().webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    }
    return webkit().webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                     allow, nullptr);
}

} // namespace

void register_page_scheme(WebKitWebContext* context, std::span<const PageFile> files) {
    const std::string scheme(PAGE_SCHEME);
    webkit().webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_page_request, new SchemeFiles{files},
        [](gpointer data) { delete static_cast<SchemeFiles*>(data); });
    WebKitSecurityManager* security = webkit().webkit_web_context_get_security_manager(context);
    // A secure context like https, and allowed to load its own module scripts with CORS.
    webkit().webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit().webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

namespace {

// "<base>/<program name>", WebKit's own default, created with mode 0700; one an older build left open
// to others is narrowed.
std::string private_folder(const char* base) {
    const char* program = g_get_prgname();
    gchar* path = g_build_filename(base, program != nullptr ? program : "brindle", nullptr);
    std::string folder(path);
    g_free(path);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        std::fprintf(stderr, "Brindle could not create the folder %s: %s\n", folder.c_str(),
                     g_strerror(errno));
        return folder;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), info.st_mode & 0700);
    }
    return folder;
}

// Brindle's pages are drawn by the web process's CPU (the views' hardware acceleration is off), so
// WebKit's side in this process never draws with GL; yet it opens an EGL display when it starts, and Mesa's
// EGL brings its GL driver, with the compiler of its software driver: a quarter of this process's memory.
// The GL dispatch library looks for its EGL drivers once per process, at the first EGL call, and reads
// their list from the environment then; asked first with a list that names none, it keeps none, and
// WebKit's display here fails and goes without. The list goes back to what it was at once, so the web
// process, which needs its EGL display, and every other program started later find their drivers.
void keep_egl_drivers_out() {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (egl == nullptr) {
        return; // WebKit cannot start without it either, and says so itself
    }
    using QueryString = const char* (*)(void*, int);
    auto* query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
    if (query == nullptr) {
        return;
    }
    static constexpr const char* drivers = "__EGL_VENDOR_LIBRARY_FILENAMES";
    const char* chosen = g_getenv(drivers);
    const std::string before = chosen != nullptr ? chosen : "";
    g_setenv(drivers, "/nonexistent/brindle-no-egl-driver.json", TRUE);
    constexpr int egl_extensions = 0x3055; // EGL_EXTENSIONS, asked of no display: loads the driver list
    (void)query(nullptr, egl_extensions);
    if (chosen != nullptr) {
        g_setenv(drivers, before.c_str(), TRUE);
    } else {
        g_unsetenv(drivers);
    }
    // The library stays loaded, driver list and all: WebKit's own link to it finds this one.
}

} // namespace

void prepare_web_environment() {
    // WebKit's own process would read the system's free memory every few seconds to tell the web
    // processes about pressure. Each web process already watches its own memory (the settings below),
    // which is all two small pages need, and the idle process then stays asleep.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    keep_egl_drivers_out();
}

WebKitWebContext* create_web_context() {
    const std::string data = private_folder(g_get_user_data_dir());
    const std::string cache = private_folder(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit().webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Seconds between two looks at the system's free memory; WebKit's own default is 5.
    constexpr double memory_poll_interval_s = 30;
    WebKitMemoryPressureSettings* memory = webkit().webkit_memory_pressure_settings_new();
    webkit().webkit_memory_pressure_settings_set_poll_interval(memory, memory_poll_interval_s);
    // The network process (which serves nothing but Brindle's own scheme here) reads the same.
    webkit().webkit_website_data_manager_set_memory_pressure_settings(memory);
    auto* context =
        as_web_context(g_object_new(webkit().webkit_web_context_get_type(), "website-data-manager", manager,
                                    "memory-pressure-settings", memory, nullptr));
    webkit().webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    // No history of pages to go back to and no page loaded twice: no page cache, the least memory cache.
    webkit().webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Must come before the first web process starts, which is when the first view loads.
    webkit().webkit_web_context_set_sandbox_enabled(context, TRUE);
    return context;
}

WebKitWebView* create_web_view(WebKitWebContext* context, const WebViewSetup& setup,
                               const WindowConfig& window, WebKitWebView* related) {
    WebKitUserContentManager* content = webkit().webkit_user_content_manager_new();
    const std::string world(BRIDGE_WORLD);
    WebKitUserScript* bridge = own_pages_script(setup, setup.bridge_script, world.c_str());
    webkit().webkit_user_content_manager_add_script(content, bridge);
    webkit().webkit_user_script_unref(bridge);
    if (!setup.dialog_script.empty()) {
        WebKitUserScript* dialog = own_pages_script(setup, setup.dialog_script, nullptr);
        webkit().webkit_user_content_manager_add_script(content, dialog);
        webkit().webkit_user_script_unref(dialog);
    }
    const std::string handler(BRIDGE_HANDLER);
    webkit().webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                                    world.c_str());

    WebKitSettings* settings = webkit().webkit_settings_new();
    webkit().webkit_settings_set_enable_javascript(settings, window.javascript_disabled ? FALSE : TRUE);
    webkit().webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit().webkit_settings_set_enable_developer_extras(
        settings, setup.config->page_source.dev_server_origin.empty() ? FALSE : TRUE);
    // Brindle's pages are small and flat. Drawn by the web process's CPU into the view, a page shows
    // with its first map; composited with GL (software GL where there is no GPU), a view that has never
    // been on screen took one to two seconds to show anything, which for the overlay is the whole cycle.
    webkit().webkit_settings_set_hardware_acceleration_policy(settings,
                                                              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A related view takes its web context from the view it is related to.
    auto* view = as_web_view(
        related != nullptr ? g_object_new(webkit().webkit_web_view_get_type(), "related-view", related,
                                          "user-content-manager", content, "settings", settings, nullptr)
                           : g_object_new(webkit().webkit_web_view_get_type(), "web-context", context,
                                          "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    auto* hooks = new ViewHooks{&setup, window.label, view};
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_bridge_message), hooks, free_hooks,
                          GConnectFlags{});
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), hooks);
    g_signal_connect(view, "create", G_CALLBACK(on_create), hooks);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), hooks);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), hooks);
    return view;
}

bool shows_own_page(WebKitWebView* view, const AppConfig& config) {
    const char* uri = webkit().webkit_web_view_get_uri(view);
    return uri != nullptr && is_own_page_uri(config, uri);
}

void dispatch_page_delivery(WebKitWebView* view, const PageDelivery& delivery) {
    // A script of literals rather than a function with arguments: WebKit turns arguments into
    // JavaScript values in this process and serialises them again, several copies of every megabyte of
    // an image's data URL, while a script is only handed on to the page's process.
    const std::string script = delivery_script(delivery);
    const std::string world(BRIDGE_WORLD);
    // Run in the bridge's world, where its delivery function lives; the page's own script cannot reach
    // it, nor stand in for CustomEvent or dispatchEvent.
    webkit().webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                                 world.c_str(), nullptr, nullptr, nullptr, nullptr);
}

} // namespace brindle::gtk
