/*
 * Implements the test fixture's singleton: it records every command call and window event that the
 * shell hands to its handlers, all under one mutex, and runs work on GTK's main thread by posting
 * a closure and waiting on a promise. run_js builds on on_main: it starts WebKit's async
 * JavaScript call there and gets the result back through a heap-allocated ScriptCall, which the
 * completion callback then owns and frees. create must run first, because on_main, run_js and
 * page_uri dereference the shell pointer it stores.
 */
#include "in_process/test_shell.hpp"

#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <thread>

namespace brindle::testing {

TestShell& TestShell::get() {
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe, so main() and the test thread share this one instance.
    static TestShell instance;
    return instance;
}

std::vector<CommandCall> TestShell::calls() {
    // Returns a copy taken under the lock, so a test can scan it while the handlers keep
    // appending.
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<WindowEvent> TestShell::window_events() {
    std::lock_guard guard(lock_);
    return events_;
}

void TestShell::clear_records() {
    std::lock_guard guard(lock_);
    calls_.clear();
    events_.clear();
}

bool TestShell::on_main(const std::function<void()>& fn, std::chrono::milliseconds timeout) {
    // Shared ownership keeps the promise alive even after a timed-out wait has returned and this
    // frame is gone, for when the closure runs late and calls set_value.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!shell_->run_on_main_thread([fn, done] {
            fn();
            done->set_value();
        })) {
        return false;
    }
    // True only when fn finished within the timeout; false also when the shell refused to post the
    // closure.
    return finished.wait_for(timeout) == std::future_status::ready;
}

namespace {

WebKitWebView* view_of(Shell& shell, std::string_view label) {
    GtkWindow* window = gtk::gtk_window_of(shell, label);
    // The window's single child is taken as its web view; a label with no window gives nullptr.
    return window != nullptr ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

// Carries the promise through WebKit's untyped user-data pointer into on_script_done.
struct ScriptCall {
    std::promise<Json> result;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership here frees the call on every return path below.
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        call->result.set_value(Json{{"error", error != nullptr ? error->message : "no result"}});
        g_clear_error(&error);
        return;
    }
    // The value is serialised to JSON text and parsed with exceptions off, so a null or unparsable
    // text comes back as null; a page result of [false, false] arrives as that two-element array.
    char* text = jsc_value_to_json(value, 0);
    Json parsed = text != nullptr ? Json::parse(text, nullptr, false) : Json(nullptr);
    g_free(text);
    g_object_unref(value);
    call->result.set_value(parsed.is_discarded() ? Json(nullptr) : parsed);
}

} // namespace

Json TestShell::run_js(std::string_view label, std::string_view body, std::chrono::milliseconds timeout) {
    // Allocated with new because ownership passes either to on_script_done or to the no-window
    // branch, which deletes it.
    auto* call = new ScriptCall;
    // The future is taken before posting, so it stays valid after the call object is freed.
    auto answer = call->result.get_future();
    const bool started = on_main([&] {
        WebKitWebView* view = view_of(*shell_, label);
        if (view == nullptr) {
            call->result.set_value(Json{{"error", "no such window"}});
            delete call;
            return;
        }
        // A null world name runs the body in the page's main world, where page scripts such as the
        // dialog plug-in's live; -1 means the body is NUL-terminated.
        webkit_web_view_call_async_javascript_function(view, std::string(body).c_str(), -1, nullptr, nullptr,
                                                       nullptr, nullptr, on_script_done, call);
    });
    if (!started || answer.wait_for(timeout) != std::future_status::ready) {
        // The call may still finish later; it then owns its own result.
        return Json{{"error", "the script did not finish in time"}};
    }
    return answer.get();
}

std::string TestShell::page_uri(std::string_view label) {
    // Stays empty when the window is missing, the view shows no URI, or the main thread did not
    // run in time.
    std::string uri;
    on_main([&] {
        if (WebKitWebView* view = view_of(*shell_, label)) {
            const char* shown = webkit_web_view_get_uri(view);
            uri = shown != nullptr ? shown : "";
        }
    });
    return uri;
}

void TestShell::create(Shell& shell) {
    shell_ = &shell;
    shell.set_window_event_handler([this](const WindowEvent& event) {
        {
            std::lock_guard guard(lock_);
            events_.push_back(event);
        }
        // The main window stays, as Brindle keeps it: a close only hides it.
        if (event.kind == WindowEvent::Kind::CloseRequested && event.label == "main") {
            (void)shell_->prevent_window_close(event);
        }
    });
    shell.set_command_handler(
        [this](std::string_view name, std::string_view args, const CommandReply& reply) {
            {
                std::lock_guard guard(lock_);
                // Args are parsed with exceptions off, so malformed args are stored as a discarded
                // value; the thread flag lets tests check where the handler ran.
                calls_.push_back(
                    {std::string(name), Json::parse(args, nullptr, false), shell_->is_main_thread()});
            }
            if (name == "get_snapshot") {
                // Echoes the parsed args: {"a":1} is answered with {"echo":{"a":1}}.
                reply(Json{{"echo", Json::parse(args, nullptr, false)}}.dump());
            } else if (name == "trigger_cycle") {
                // An error reply, which the page should see as a rejection.
                reply(std::unexpected("Brindle test refusal."));
            } else if (name == "main_window_visible") {
                // Answered later, from another thread, as plug-ins do.
                std::thread([reply] {
                    // The reply is copied into the detached thread, so it outlives this handler
                    // call.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    reply("true");
                }).detach();
            } else if (name == "clear_history") {
                // Never answered: the shell must settle the page's promise all the same.
            } else {
                // Any other name is reported as not handled here.
                return false;
            }
            return true;
        });
}

} // namespace brindle::testing
