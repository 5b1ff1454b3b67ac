#pragma once
// The web views of Brindle's windows: the page scheme they load from, the page bridge in its isolated
// script world, the navigation policy that keeps every foreign page out, and the events sent to the page.
// Main thread only, except where a function says otherwise.

#include "shell/command_error.hpp"
#include "shell/gtk/app_config.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_assets.hpp"
#include "shell/gtk/page_events.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

using WebKitWebContext = struct _WebKitWebContext;
using WebKitWebView = struct _WebKitWebView;
using WebKitScriptMessageReply = struct _WebKitScriptMessageReply;
using JSCContext = struct _JSCContext;

namespace brindle::gtk {

// The answer to one bridge message. Copies share one answer: the first `answer` wins, later ones do
// nothing, and when the last copy goes without an answer the page's promise is rejected, so every call
// settles exactly once. `answer` may be called on any thread; the reply reaches the page on the main
// thread.
class BridgeReply {
  public:
    BridgeReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context, std::string command);
    // A JSON text on success, the error (code and text) otherwise.
    void answer(std::expected<std::string, CommandError> result) const;
    // Names the command in the error sent when nobody answers. Call it before sharing the reply.
    void set_command(std::string command) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Called on the main thread for each message of a view's bridge: the view, the message text and its reply.
using BridgeMessageHandler =
    std::function<void(WebKitWebView* view, std::string_view message, const BridgeReply& reply)>;

// Serves `files` on the page scheme of `context`. The files must outlive the context.
void register_page_scheme(WebKitWebContext* context, std::span<const PageFile> files);

// The web context of Brindle's pages. Its web processes, which decode clipboard images any X client can
// offer, run in WebKit's sandbox (bubblewrap and seccomp: of the user's home they see only WebKit's
// folders and the cache folder, which WebKit lends them); what WebKit keeps (local storage, caches) goes
// to WebKit's usual folders for this program, made for the user alone (mode 0700) before WebKit writes
// into them. Made for two small local pages: the smallest caches, and WebKit's memory-pressure watch
// (which reads /proc/meminfo in every web and network process) every 30 s instead of every 5 s, so the
// helpers stay asleep while Brindle idles. Call it before any view exists: the settings reach only
// processes started afterwards.
// Sets what WebKit reads from the environment when its first process starts. Before any other thread
// runs, as the environment is not safe to change while another thread may read it.
void prepare_web_environment();
WebKitWebContext* create_web_context();

struct WebViewSetup {
    const AppConfig* config = nullptr;
    MainThread* main = nullptr;
    std::string bridge_script;
    // Injected into the main world of Brindle's own pages; empty for none.
    std::string dialog_script;
    BridgeMessageHandler on_message;
    // The view's bridge holds none of the shared texts it was sent: a new document was committed
    // (`resend` false), or the bridge met a text it does not hold and asks for the latest events again.
    std::function<void(WebKitWebView* view, bool resend)> on_bridge_emptied;
    // The page named the events it listens to (parse_listen_message).
    std::function<void(WebKitWebView* view, const std::vector<std::string>& names)> on_bridge_listens;
};

// A web view for `window`, with the bridge and the policy in place, not yet loading anything. `setup`
// must outlive it. With `related`, the view shares that view's web process (one process for both windows
// instead of one each); each view keeps its own bridge, scripts and settings.
WebKitWebView* create_web_view(WebKitWebContext* context, const WebViewSetup& setup,
                               const WindowConfig& window, WebKitWebView* related = nullptr);

// Whether the view shows one of Brindle's own pages, the only ones that get events.
bool shows_own_page(WebKitWebView* view, const AppConfig& config);

// Hands `delivery` to the view's bridge script, which puts the payload together from its texts, the
// shared texts it holds and the new ones, and sends the DOM event "brindle:event" to the page.
void dispatch_page_delivery(WebKitWebView* view, const PageDelivery& delivery);

} // namespace brindle::gtk
