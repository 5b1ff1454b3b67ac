// The page bridge end to end in WebKitGTK: calls from the page answered exactly once through its
// promise, refusals, events to every page, and foreign pages kept away from the bridge.

#include "in_process/test_shell.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace brindle::testing {
namespace {

// Runs a script in the page named by label that awaits window.__invoke and returns what it settles
// with; Json(cmd).dump() turns the command name into a quoted, escaped string literal, and
// args.dump() writes the arguments as an object literal.
Json invoke(std::string_view label, const std::string& cmd, const Json& args = Json::object()) {
    return TestShell::get().run_js(label, "return await window.__invoke(" + Json(cmd).dump() + ", " +
                                              args.dump() + ");");
}

TEST(Bridge, ASnapshotSentBeforeThePagesExistReachesTheHiddenPageWhenItIsShown) {
    // The test program's setup hook sent it, before the shell made any web view. First in the program,
    // since any later snapshot replaces it as the one a hidden page takes when shown.
    TestShell& t = TestShell::get();
    const WindowHandle overlay{"overlay"};
    // Notes the overlay's visibility so it can be put back at the end; value_or(false) treats an
    // unknown answer as hidden, so the test hides the overlay again in that case.
    const bool was_visible = t.shell().window_is_visible(overlay).value_or(false);
    ASSERT_TRUE(t.shell().show_window(overlay));
    // Polls the overlay page's recorded events until one is a snapshot whose payload has
    // before_pages true, the mark of the snapshot sent before any web view existed.
    EXPECT_TRUE(wait_until([&] {
        return t.run_js("overlay", "return window.__events.some((e) => e.event === 'brindle://snapshot' && "
                                   "e.payload.before_pages === true);") == true;
    }));
    // Puts the overlay back as it was, so later tests start with the same visibility.
    if (!was_visible) {
        ASSERT_TRUE(t.shell().hide_window(overlay));
    }
}

TEST(Bridge, CommandsFromThePageAreAnsweredThroughItsPromise) {
    TestShell& t = TestShell::get();
    // Empties the recorded calls, so calls() below holds only this test's two invocations.
    t.clear_records();
    const Json reply = invoke("main", "get_snapshot", {{"x", {1, "two", nullptr}}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    // The handler answers get_snapshot by echoing its arguments under "echo", so a match shows
    // that the array with an integer, a string and a null came through unchanged.
    EXPECT_EQ(reply["value"], (Json{{"echo", {{"x", {1, "two", nullptr}}}}})) << reply.dump();

    // The overlay's page may call commands too; each call reaches the handler once, on the main thread.
    EXPECT_EQ(invoke("overlay", "get_snapshot")["ok"], true);
    const auto calls = t.calls();
    // Exactly two records show that each promise came from one handler call, with no call
    // repeated.
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].name, "get_snapshot");
    EXPECT_EQ(calls[0].args, (Json{{"x", {1, "two", nullptr}}}));
    EXPECT_TRUE(calls[0].on_main_thread);
    // The overlay's call passed no arguments, so it is recorded with invoke's default of an empty
    // object.
    EXPECT_EQ(calls[1].args, Json::object());
}

TEST(Bridge, ErrorsLateAnswersAndUnansweredCallsAllSettleThePromise) {
    // One case per way a call can end: refused by the handler, answered, ended without an answer,
    // and a name no handler knows. Each case must still settle the promise with a reply.
    const struct {
        const char* cmd;
        Json expected;
    } cases[] = {
        {"trigger_cycle", {{"ok", false}, {"code", "failed"}, {"error", "Brindle test refusal."}}},
        {"main_window_visible", {{"ok", true}, {"value", true}}},
        {"clear_history",
         {{"ok", false},
          {"code", "failed"},
          {"error", "Brindle ended the command clear_history without an answer."}}},
        {"reset_cycle",
         {{"ok", false},
          {"code", "unknown_command"},
          {"error", "Brindle does not know the command reset_cycle."}}},
    };
    for (const auto& c : cases) {
        Json reply = invoke("main", c.cmd);
        // Each reply carries the call's id, whose value the table does not fix, so it is checked
        // for presence and then erased before the rest is compared whole.
        ASSERT_TRUE(reply.contains("id")) << c.cmd << ": " << reply.dump();
        reply.erase("id");
        EXPECT_EQ(reply, c.expected) << c.cmd;
    }
}

TEST(Bridge, CallsTheCapabilityDoesNotGrantAreRefusedBeforeTheyReachAnything) {
    TestShell& t = TestShell::get();
    t.clear_records();
    // None of these names is granted to the main page, so each is answered with code "refused" and
    // a message that quotes the name.
    for (const char* cmd : {"plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
                            "exec", "plugin:dialog|confirm_all"}) {
        const Json reply = invoke("main", cmd, {{"shortcut", "Ctrl+A"}});
        EXPECT_EQ(reply["ok"], false) << cmd;
        EXPECT_EQ(reply["code"], "refused") << cmd;
        EXPECT_EQ(reply["error"],
                  "Brindle refused the command '" + std::string(cmd) + "': this page may not call it.");
    }
    // The updater check is told apart from a refusal: it gets "unavailable", because the plug-in
    // is absent from the build.
    const Json update = invoke("main", "plugin:updater|check");
    EXPECT_EQ(update["code"], "unavailable");
    EXPECT_EQ(update["error"],
              "Brindle cannot update itself in this build: the self-update plug-in is not part of it.");
    // Because the records were cleared above, an empty list shows that neither the refused calls
    // nor the unavailable one reached the handler.
    EXPECT_TRUE(t.calls().empty());

    // Skips __invoke and dispatches the raw brindle:invoke event with args as an array, waiting
    // once for the brindle:reply event that answers it.
    const Json malformed = t.run_js("main", R"(
        return await new Promise((resolve) => {
            document.addEventListener("brindle:reply", (e) => resolve(JSON.parse(e.detail)), { once: true });
            document.dispatchEvent(new CustomEvent("brindle:invoke",
                { detail: JSON.stringify({ id: 99, cmd: "get_snapshot", args: [1, 2] }) }));
        });)");
    // An array where an object is required is refused as invalid_arguments, naming the command.
    EXPECT_EQ(malformed["ok"], false);
    EXPECT_EQ(malformed["code"], "invalid_arguments");
    EXPECT_EQ(malformed["error"],
              "Invalid arguments for command get_snapshot: the arguments must be a JSON object.");
}

TEST(Bridge, ADeeplyNestedArgumentIsRefusedWithoutReachingTheCommand) {
    TestShell& t = TestShell::get();
    t.clear_records();
    // The raw detail nests 20,000 arrays inside "x", far past the 64-level limit named in the
    // expected error, yet it stays shallow enough for the page's own JSON handling.
    const Json reply = t.run_js("main", R"(
        return await new Promise((resolve) => {
            document.addEventListener("brindle:reply", (e) => resolve(JSON.parse(e.detail)), { once: true });
            // As deep as the bridge script's own JSON.stringify goes: it gives up near 100,000 levels.
            const deep = "[".repeat(20000) + "]".repeat(20000);
            document.dispatchEvent(new CustomEvent("brindle:invoke",
                { detail: '{"id":98,"cmd":"get_snapshot","args":{"x":' + deep + '}}' }));
        });)");
    // The refusal still echoes id 98 as sent, so the page can match it to its call.
    EXPECT_EQ(reply, (Json{{"id", 98},
                           {"ok", false},
                           {"code", "invalid_call"},
                           {"error", "Brindle refused a command call whose arguments are nested more "
                                     "than 64 levels deep."}}));
    // The call was stopped before dispatch, so the handler recorded nothing.
    EXPECT_TRUE(t.calls().empty());
}

TEST(Bridge, ThePagesOwnWorldHasNoHandlerToCall) {
    // Only found[1] is asserted: the page's own script world has no message handler named brindle.
    // found[0] is there just to show up in the failure message.
    const Json found = TestShell::get().run_js(
        "main", "return [typeof window.webkit, typeof window.webkit?.messageHandlers?.brindle];");
    EXPECT_EQ(found[1], "undefined") << found.dump();
}

TEST(Bridge, EventsFromAnyThreadReachEveryPage) {
    TestShell& t = TestShell::get();
    const std::string payload = R"({"history":[{"text":"<b>x</b> \u00e9"}],"n":2})";
    ASSERT_TRUE(t.shell().emit_app_event("brindle://cycle-overlay", payload));
    ASSERT_TRUE(t.shell().emit_app_event("brindle://main-window-shown", "null"));
    for (const char* label : {"main", "overlay"}) {
        Json events;
        // Waits until the page's last two events end with main-window-shown, then checks that
        // cycle-overlay came just before it, which shows both pages received the events in the
        // order they were sent.
        EXPECT_TRUE(wait_until([&] {
            events = t.run_js(label, "return window.__events.slice(-2);");
            return events.is_array() && events.size() == 2 &&
                   events[1]["event"] == "brindle://main-window-shown";
        })) << label
            << ": " << events.dump();
        EXPECT_EQ(events[0], (Json{{"event", "brindle://cycle-overlay"}, {"payload", Json::parse(payload)}}));
        // The text "null" sent as a payload arrives as a JSON null.
        EXPECT_EQ(events[1]["payload"], nullptr);
    }
}

TEST(Bridge, AHiddenPageTakesOnlyTheLatestSnapshotWhenItIsShown) {
    TestShell& t = TestShell::get();
    Shell& shell = t.shell();
    const WindowHandle main{"main"};
    const WindowHandle overlay{"overlay"};
    const bool main_was_visible = shell.window_is_visible(main).value_or(false);
    // With main shown and the overlay hidden, the overlay is the hidden page whose snapshots must
    // be held back.
    ASSERT_TRUE(shell.show_window(main));
    ASSERT_TRUE(shell.hide_window(overlay));
    const auto count = [&](const char* label, const char* name) {
        return t.run_js(label, std::string("return window.__events.filter((e) => e.event === '") + name +
                                   "').length;");
    };
    // The overlay's snapshot count before any emit; it may already be above zero from earlier
    // tests, so later checks compare against it.
    const Json before = count("overlay", "brindle://snapshot");

    ASSERT_TRUE(shell.emit_app_event("brindle://snapshot", R"({"n":1})"));
    ASSERT_TRUE(shell.emit_app_event("brindle://snapshot", R"({"n":2})"));
    // A marker that is not a snapshot: once it is the overlay's last event, the snapshots sent
    // before it would already have arrived if they were not being held.
    ASSERT_TRUE(shell.emit_app_event("brindle://update-progress", R"({"marker":true})"));
    // Other events reach the hidden page at once; the shown page gets every snapshot.
    EXPECT_TRUE(wait_until([&] {
        return t.run_js("overlay", "const e = window.__events.at(-1); return e ? e.payload : null;") ==
               Json{{"marker", true}};
    }));
    EXPECT_EQ(count("overlay", "brindle://snapshot"), before);
    // The shown main page got both snapshots, n 1 then n 2.
    EXPECT_EQ(t.run_js("main", "return window.__events.filter((e) => e.event === 'brindle://snapshot')"
                               ".slice(-2).map((e) => e.payload.n);"),
              (Json{1, 2}));

    // Showing the overlay delivers only the newest held snapshot. For example, a count of 3 before
    // becomes 4, with payload n 2, not 5.
    ASSERT_TRUE(shell.show_window(overlay));
    EXPECT_TRUE(wait_until([&] {
        return t.run_js("overlay", "const e = window.__events.at(-1); return e ? e.payload : null;") ==
               Json{{"n", 2}};
    }));
    EXPECT_EQ(count("overlay", "brindle://snapshot"), before.get<int>() + 1);

    ASSERT_TRUE(shell.hide_window(overlay));
    // Hides main again only if it was hidden when the test began.
    if (!main_was_visible) {
        ASSERT_TRUE(shell.hide_window(main));
    }
}

TEST(Bridge, APageIsSentOnlyTheEventsItListensToAndGetsTheLatestOfOneItTakesUpLate) {
    TestShell& t = TestShell::get();
    Shell& shell = t.shell();
    const WindowHandle main{"main"};
    const bool main_was_visible = shell.window_is_visible(main).value_or(false);
    ASSERT_TRUE(shell.show_window(main));
    // The bridge's messages are read in order, so once the call after it is answered, so is the list.
    const auto listen = [&](const char* names) {
        // Dispatches brindle:listen with a JSON list of event names, then awaits a call. The catch
        // drops any failure of that call, since only its answer's place in the order matters.
        t.run_js("main",
                 std::string("document.dispatchEvent(new CustomEvent('brindle:listen', { detail: '") + names +
                     "' })); await window.__invoke('get_snapshot', {}).catch(() => null); return null;");
    };
    const auto last_payload = [&] {
        return t.run_js("main", "const e = window.__events.at(-1); return e ? e.payload : null;");
    };

    // From here main listens only for update-progress; the probe arriving shows that the list has
    // taken effect.
    listen(R"(["brindle://update-progress"])");
    ASSERT_TRUE(shell.emit_app_event("brindle://update-progress", R"({"probe":true})"));
    EXPECT_TRUE(wait_until([&] { return last_payload() == Json{{"probe", true}}; }));
    ASSERT_TRUE(shell.emit_app_event("brindle://snapshot", R"({"n":1})"));
    ASSERT_TRUE(shell.emit_app_event("brindle://snapshot", R"({"n":2})"));
    ASSERT_TRUE(shell.emit_app_event("brindle://update-progress", R"({"marker":true})"));
    EXPECT_TRUE(wait_until([&] { return last_payload() == Json{{"marker", true}}; }));
    // The event before the marker is still the probe, so neither snapshot was sent to main.
    EXPECT_EQ(t.run_js("main", "return window.__events.at(-2).payload;"), (Json{{"probe", true}}))
        << "the snapshots were left out";

    // Adding snapshot to the list delivers the latest one, n 2, at once, without n 1.
    listen(R"(["brindle://update-progress","brindle://snapshot"])");
    EXPECT_TRUE(wait_until([&] { return last_payload() == Json{{"n", 2}}; })) << last_payload().dump();

    // A new document listens to nothing yet, so it takes every event again.
    t.run_js("main", "setTimeout(() => location.reload(), 0); return true;");
    EXPECT_TRUE(wait_until([&] {
        // Waits until the new document is ready and has recorded no events yet.
        return t.run_js("main", "return window.__ready === true && window.__events.length === 0;") == true;
    }));
    ASSERT_TRUE(shell.emit_app_event("brindle://main-window-shown", "null"));
    EXPECT_TRUE(wait_until([&] {
        return t.run_js("main", "return window.__events.at(-1)?.event;") == "brindle://main-window-shown";
    }));
    if (!main_was_visible) {
        ASSERT_TRUE(shell.hide_window(main));
    }
}

TEST(Bridge, PayloadsInPiecesReachEveryPageWholeAlsoAfterAReload) {
    // The shared texts go to each page once and are named by number later; the page sees every payload
    // exactly as if it had been sent whole, also after its document was replaced.
    TestShell& t = TestShell::get();
    // Each URL is 6000 copies of one letter, a long text that emit passes as a shared piece rather
    // than inline.
    const auto url = [](char fill) {
        return std::make_shared<const std::string>("data:image/png;base64," + std::string(6000, fill));
    };
    const auto a = url('A');
    const auto b = url('B');
    const auto c = url('C');
    // {"history":["<url>","\u00e9<url>",...]}: the texts between the shared ones carry an escape too.
    const auto emit = [&](const std::vector<std::shared_ptr<const std::string>>& urls) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            texts.push_back(std::string(i == 0 ? R"({"history":[")" : R"(",")") +
                            (i % 2 == 1 ? R"(\u00e9)" : ""));
        }
        // An empty list gives one complete text with no shared piece.
        texts.push_back(urls.empty() ? R"({"history":[]})" : R"("]})");
        std::vector<Shell::PayloadPiece> pieces;
        std::string whole;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            pieces.push_back({texts[i], i < urls.size() ? urls[i] : nullptr});
            whole += texts[i] + (i < urls.size() ? *urls[i] : "");
        }
        EXPECT_TRUE(t.shell().emit_app_event_pieces("brindle://cycle-overlay", pieces));
        // The payload the pages should see, parsed from the same text joined whole.
        return Json::parse(whole);
    };
    const auto last_payload = [&](const char* label) {
        return t.run_js(label, "const e = window.__events.at(-1); return e ? e.payload : null;");
    };
    const auto check = [&](const Json& expected, const char* label) {
        Json seen;
        // Keeps the first 200 characters of what the page shows, so a 6000-character URL does not
        // flood the failure output.
        EXPECT_TRUE(wait_until([&] { return (seen = last_payload(label)) == expected; }))
            << label << " shows " << seen.dump().substr(0, 200);
    };

    // The sequence reuses a, b and c in new orders and positions and includes an empty list, so
    // later payloads refer to texts that were sent earlier.
    for (const auto& urls :
         std::vector<std::vector<std::shared_ptr<const std::string>>>{{a}, {b, a}, {c, b}, {}, {a, c}}) {
        const Json expected = emit(urls);
        check(expected, "main");
        check(expected, "overlay");
    }

    // A new document holds none of the texts the old one was sent.
    t.run_js("main", "setTimeout(() => location.reload(), 0); return true;");
    EXPECT_TRUE(wait_until([&] {
        return t.run_js("main", "return window.__ready === true && window.__events.length === 0;") == true;
    }));
    // After the reload, main's new document must be given c and a in full again, while the overlay
    // keeps its document and already holds them.
    const Json after_reload = emit({c, a});
    check(after_reload, "main");
    check(after_reload, "overlay");
}

// A loopback listener that counts the connections a foreign page would open.
class Listener {
  public:
    Listener() {
        // Binds to the loopback address with port 0, so the kernel picks a free port; getsockname
        // then reads that port back.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Polls with a 50 ms timeout so stop_ is checked at least that often; each connection it
        // accepts is counted and closed at once, without reading.
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    const int client = accept(fd_, nullptr, nullptr);
                    if (client >= 0) {
                        ++connections_;
                        close(client);
                    }
                }
            }
        });
    }
    // Sets stop_ and joins the thread before closing the socket, so the thread is never left
    // polling a closed descriptor.
    ~Listener() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    [[nodiscard]] std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Atomic because the listening thread increments it while the test thread reads it.
    std::atomic<int> connections_{0};
    std::thread thread_;
};

TEST(Bridge, ForeignPagesNeverLoadAndOwnFramesGetTheBridge) {
    TestShell& t = TestShell::get();
    // Lives for the whole test, so any late attempt to connect would still be counted.
    const Listener listener;
    t.clear_records();

    // A navigation of the main frame, an iframe and a new window, all to another origin.
    t.run_js("main", "location.href = " + Json(listener.url("/navigate")).dump() + "; return null;");
    t.run_js("main", "const f = document.createElement('iframe'); f.id = 'foreign'; f.src = " +
                         Json(listener.url("/frame")).dump() + "; document.body.append(f); return null;");
    // window.open returns null when the new window is refused.
    const Json opened =
        t.run_js("main", "return window.open(" + Json(listener.url("/window")).dump() + ") === null;");
    EXPECT_EQ(opened, true);
    // Leaves 1.5 s for any of the three loads to be tried; zero connections means none of them
    // reached even a TCP connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(listener.connections(), 0);
    // The main frame stayed on Brindle's own page, and __ready below shows that its document was
    // not replaced.
    EXPECT_EQ(t.page_uri("main"), "brindle://app/index.html");
    EXPECT_EQ(t.run_js("main", "return window.__ready === true;"), true) << "the page itself was left alone";

    // A frame of Brindle's own origin is its page too: its calls go through.
    const Json own = t.run_js("main", R"(
        const f = document.createElement('iframe');
        f.src = 'brindle://app/index.html';
        document.body.append(f);
        await new Promise((resolve) => f.addEventListener('load', resolve, { once: true }));
        for (let i = 0; i < 100 && !f.contentWindow.__ready; ++i) await new Promise((r) => setTimeout(r, 20));
        const reply = await f.contentWindow.__invoke('get_snapshot', { frame: true });
        f.remove();
        return reply;)");
    // The call from the same-origin iframe was answered with its arguments echoed.
    EXPECT_EQ(own["ok"], true) << own.dump();
    EXPECT_EQ(own["value"], (Json{{"echo", {{"frame", true}}}}));
    const auto calls = t.calls();
    // One record means only the own frame's call reached the handler.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].args, (Json{{"frame", true}}));
    // Removes the blocked iframe from main's document, so it does not stay there after this test.
    t.run_js("main", "document.getElementById('foreign')?.remove(); return null;");
}

} // namespace
} // namespace brindle::testing
