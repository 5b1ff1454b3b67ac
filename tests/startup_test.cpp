#include "lib/cycle/cycle_controller.hpp"
#include "lib/cycle/keyboard_watcher.hpp"
#include "lib/cycle/permission_watchers.hpp"
#include "lib/history/clipboard_watcher.hpp"
#include "lib/history/snapshot.hpp"
#include "lib/startup.hpp"
#include "lib/window/tray_status.hpp"

#include "platform/threads.hpp"
#include "support/latch_gate.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace brindle {
namespace {

using testing::eventually;
using testing::FakeShell;
using testing::ManualClock;
using testing::TestApp;

// A thread body for the setup tests: it ends at once, after noting what it saw when it started.
std::atomic<int> bodies_run{0};
std::atomic<bool> body_saw_tray_status{false};

void recording_body(const AppHandle& app) {
    auto* shell = dynamic_cast<FakeShell*>(&app.shell());
    const auto calls = shell->calls();
    body_saw_tray_status =
        std::find(calls.begin(), calls.end(),
                  "set_tray_tooltip varrow-main Brindle - Input Monitoring permission needed") != calls.end();
    app.lookup_app_state().with_locked([](StateRecord& s) { s.last_status = "a thread holds this app"; });
    ++bodies_run;
}

constexpr LongLivedThread recording_threads[] = {{"recording", recording_body},
                                                 {"recording", recording_body}};

ShellResult run_setup(TestApp& t, std::span<const LongLivedThread> threads) {
    ShellResult result;
    t.shell.run_on_main_sync([&] { result = setup_app(t.app, threads); });
    return result;
}

TEST(SetupAppThreads, CallsTheShellInOrderAndStartsTheThreadsLast) {
    TestApp t;
    bodies_run = 0;
    body_saw_tray_status = false;
    t.shell.clear_calls();
    ASSERT_TRUE(run_setup(t, recording_threads));

    const std::vector<std::string> expected{
        "set_activation_policy accessory",
        "run_on_main_thread",
        "create_menu_item show Show Brindle",
        "run_on_main_thread",
        "create_menu_item quit Quit Brindle",
        "run_on_main_thread",
        "create_menu",
        "append_menu_items show quit",
        "image_from_bytes",
        "build_tray_icon varrow-main",
        "find_webview_window main",
        "hide_window main",
        "find_tray_icon varrow-main",
        "image_from_bytes",
        "set_tray_icon varrow-main",
        "set_tray_title varrow-main <none>",
        "set_tray_tooltip varrow-main Brindle - Input Monitoring permission needed",
    };
    auto calls = t.shell.calls();
    calls.resize(std::min(calls.size(), expected.size() + 1));
    EXPECT_EQ(calls, expected) << "no shell call may follow the first tray status but the threads' own";

    ASSERT_TRUE(eventually([] { return bodies_run.load() == 2; }));
    EXPECT_TRUE(body_saw_tray_status) << "threads start after the first tray status";
    t.with_state([](StateRecord& s) { EXPECT_EQ(s.last_status, "a thread holds this app"); });
    EXPECT_FALSE(t.shell.window("main").visible);
    EXPECT_TRUE(t.shell.events_named(SNAPSHOT_EVENT).empty()) << "setup sends no snapshot event";
}

TEST(SetupAppThreads, BuildsTheTrayIconFromItsSettings) {
    TestApp t;
    ASSERT_TRUE(run_setup(t, {}));
    const FakeShell::TrayView tray = t.shell.tray();
    ASSERT_TRUE(tray.exists && tray.config);
    const TrayIconConfig& config = *tray.config;
    EXPECT_EQ(config.id, "varrow-main");
    EXPECT_EQ(config.tooltip, "Brindle - 0 saved clips");
    EXPECT_FALSE(config.icon_as_template);
    EXPECT_FALSE(config.menu_on_left_click);
    EXPECT_TRUE(config.menu_on_right_click);
    ASSERT_EQ(config.menu.items.size(), 2u);
    EXPECT_EQ(config.menu.items[0].id, "show");
    EXPECT_EQ(config.menu.items[0].caption, "Show Brindle");
    EXPECT_TRUE(config.menu.items[0].enabled);
    EXPECT_EQ(config.menu.items[1].id, "quit");
    EXPECT_EQ(config.menu.items[1].caption, "Quit Brindle");

    const auto attention = attention_tray_icon();
    auto decoded = t.shell.image_from_bytes(attention.data(), attention.size());
    ASSERT_TRUE(config.image && decoded);
    EXPECT_EQ(config.image->rgba, decoded->rgba);
    EXPECT_EQ(config.image->width, 32u);

    // The first tray status replaced the creation tooltip at once.
    EXPECT_EQ(tray.tooltip, "Brindle - Input Monitoring permission needed");
    EXPECT_FALSE(tray.title);

    // The icon handler is wired: a left press opens the main window that setup hid; "show" shows it again.
    ASSERT_FALSE(t.shell.window("main").visible);
    t.shell.run_on_main_sync([&] { config.on_icon_event(TrayIconEvent{}); });
    EXPECT_TRUE(t.shell.window("main").visible);
    t.shell.run_on_main_sync([&] { config.on_menu_event("show"); });
    EXPECT_EQ(t.shell.events_named("brindle://main-window-shown").size(), 2u);

    // The menu handler is wired: "quit" ends the event loop with code 0.
    t.shell.run_on_main_sync([&] { config.on_menu_event("quit"); });
    EXPECT_EQ(t.shell.exit_code(), 0);
}

TEST(SetupAppThreads, AFailingMenuOrIconStepEndsTheHookWithItsError) {
    static const struct {
        const char* operation;
        const char* error;
    } cases[] = {
        {"run_on_main_thread", "fake shell: run_on_main_thread failed"},
        {"create_menu_item", "fake shell: create_menu_item failed"},
        {"create_menu", "fake shell: create_menu failed"},
        {"append_menu_items", "fake shell: append_menu_items failed"},
        {"image_from_bytes", "fake shell: image_from_bytes failed"},
        {"build_tray_icon", "fake shell: build_tray_icon failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        TestApp t;
        bodies_run = 0;
        t.shell.fail(c.operation);
        ShellResult result = run_setup(t, recording_threads);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_FALSE(t.shell.tray().exists);
        const auto calls = t.shell.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "find_webview_window main"), 0)
            << "nothing after the failure";
        EXPECT_TRUE(t.shell.window("main").visible);
        EXPECT_EQ(bodies_run.load(), 0);
    }
}

TEST(SetupAppThreads, IgnoresTheActivationPolicyAndTheMainWindow) {
    TestApp t;
    t.shell.fail("set_activation_policy");
    t.shell.fail("hide_window");
    EXPECT_TRUE(run_setup(t, {}));
    EXPECT_TRUE(t.shell.tray().exists);

    FakeShell bare; // a shell without any window
    ManualClock clock;
    AppHandle app(bare, t.app.platform(), clock);
    ShellResult result;
    bare.run_on_main_sync([&] { result = setup_app(app, {}); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(bare.tray().exists);
}

TEST(SetupAppThreads, CreatesMenuItemsOnTheMainThreadFromAnyThread) {
    TestApp t;
    auto item = create_tray_menu_item(t.app, "show", "Show Brindle"); // called off the main thread
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->id, "show");
    EXPECT_EQ(item->caption, "Show Brindle");
    EXPECT_TRUE(item->enabled);

    t.shell.refuse_main_thread_tasks(true);
    auto refused = create_tray_menu_item(t.app, "quit", "Quit Brindle");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "fake shell: run_on_main_thread failed");
}

TEST(LongLivedThreads, StartInTheDocumentedOrder) {
    using Body = void (*)(const AppHandle&);
    const std::vector<std::pair<std::string_view, Body>> documented{
        {"watch_clipboard", &watch_clipboard},
        {"watch_accessibility_trust", &watch_accessibility_trust},
        {"watch_input_monitoring", &watch_input_monitoring},
        {"run_cycle_controller", &run_cycle_controller},
        {"watch_keyboard_activity", &watch_keyboard_activity},
    };
    std::vector<std::pair<std::string_view, Body>> table;
    for (const LongLivedThread& thread : long_lived_threads()) {
        table.emplace_back(thread.name, thread.body);
    }
    EXPECT_EQ(table, documented); // each name with its own body
}

// A clock whose sleeps are recorded and whose `stop_after`th sleep ends the loop that sleeps on it.
struct StopSleeping {};
class SleepCountingClock final : public Clock {
  public:
    explicit SleepCountingClock(int stop_after) : stop_after_(stop_after) {}
    std::uint64_t current_time_ms() override { return 1'700'000'000'000; }
    std::uint64_t monotonic_ms() override { return 1'000'000; }
    void sleep_ms(std::uint64_t ms) override {
        sleeps.push_back(ms);
        slept.store(static_cast<int>(sleeps.size()));
        if (during_sleep) {
            during_sleep();
        }
        if (static_cast<int>(sleeps.size()) == stop_after_) {
            throw StopSleeping{};
        }
    }
    void pause_ms(std::uint64_t ms) override { sleep_ms(ms); }
    bool wait_until_ms(std::condition_variable&, std::unique_lock<std::mutex>&, std::uint64_t,
                       const std::function<bool()>& ready) override {
        return ready();
    }
    std::vector<std::uint64_t> sleeps;
    std::atomic<int> slept{0};
    std::function<void()> during_sleep; // runs in every sleep, before a stop

  private:
    int stop_after_;
};

// The clipboard watcher's first wait ends early once the gate opens (clipboard_watcher_test.cpp).
TEST(LongLivedThreads, EachLoopSleepsItsPeriodBeforeEveryTick) {
    static const struct {
        const char* name;
        void (*body)(const AppHandle&);
        std::uint64_t period_ms;
    } loops[] = {
        {"watch_accessibility_trust", watch_accessibility_trust, 500},
        {"watch_input_monitoring", watch_input_monitoring, 1000},
        {"run_cycle_controller", run_cycle_controller, 20},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        TestApp t; // nothing granted: every tick returns at once
        SleepCountingClock clock(3);
        const AppHandle app(t.shell, t.app.platform(), clock);
        // The cycle controller only ticks while a request waits: a selection step keeps the keyboard end
        // pending through every tick.
        app.values().KEYBOARD_END_REQUESTED_MS = 42;
        clock.during_sleep = [&] { app.values().SELECTION_STEP = 1; };
        EXPECT_THROW(loop.body(app), StopSleeping);
        EXPECT_EQ(clock.sleeps, std::vector<std::uint64_t>(3, loop.period_ms));
    }
}

TEST(LongLivedThreads, TheTrustWatcherWaitsForAnnouncedChangesAfterItsFirstCheck) {
    TestApp t;
    ChangeSignal changes;
    t.accessibility.changes = &changes;
    SleepCountingClock clock(2); // a second sleep would end the loop
    const AppHandle app(t.shell, t.app.platform(), clock);
    std::atomic<int> answers{0};
    // The start's answer, the first check's, then the check that the announcement brings, which ends it.
    t.accessibility.query_hook = [&](const char*) {
        if (++answers == 3) {
            throw StopSleeping{};
        }
    };
    std::thread watcher([&] {
        try {
            watch_accessibility_trust(app);
        } catch (const StopSleeping&) {
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answers.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The manual clock takes no real time, so a watcher that polled would have asked many times by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answers.load(), 2);
    changes.announce();
    watcher.join();
    EXPECT_EQ(answers.load(), 3);
    EXPECT_EQ(clock.sleeps, std::vector<std::uint64_t>{500}) << "only the first check waits a period";
}

TEST(LongLivedThreads, AnIdleCycleControllerWaitsWithoutWakingUntilARequestIsLeft) {
    TestApp t;
    SleepCountingClock clock(1);
    const AppHandle app(t.shell, t.app.platform(), clock);
    std::thread controller([&] {
        try {
            run_cycle_controller(app);
        } catch (const StopSleeping&) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clock.slept.load(), 0) << "an idle controller must not tick";
    // A release ends the session: the observer's request wakes the controller, which sleeps its period.
    app.values().KEYBOARD_END_REQUESTED_MS = 42;
    wake_cycle_controller(app.values());
    controller.join();
    EXPECT_EQ(clock.sleeps, std::vector<std::uint64_t>{CYCLE_CONTROLLER_PERIOD_MS});
}

// Lowers the default stack size of new threads for the scope, so that a thread created with the default
// is told apart from one created with an explicit 8 MiB stack.
struct SmallDefaultStack {
    SmallDefaultStack() {
        pthread_getattr_default_np(&saved);
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, 1024 * 1024);
        pthread_setattr_default_np(&small);
        pthread_attr_destroy(&small);
    }
    ~SmallDefaultStack() {
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }
    pthread_attr_t saved;
};

TEST(RunThreads, RegistersInOrderBuildsTheContextOnALargeStackAndReturnsTheLoopsCode) {
    TestApp t;
    t.shell.exit_app(3); // the code the fake event loop will end with
    t.shell.clear_calls();
    // The machine's thread support, so that the stack size of the context's thread is real.
    Platform platform = t.app.platform();
    platform.threads = &system_threads();
    int code = -1;
    {
        SmallDefaultStack small_default;
        code = run_with(t.shell, platform, t.clock);
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{
                                   "register_plugin global-shortcut",
                                   "register_plugin dialog",
                                   "register_plugin process",
                                   "register_plugin updater",
                                   "set_setup_hook",
                                   "set_window_event_handler",
                                   "set_command_handler",
                                   "create_app_context",
                                   "build_app",
                                   "run_app",
                               }));
    const auto context_thread = t.shell.app_context_thread();
    ASSERT_TRUE(context_thread);
    EXPECT_NE(context_thread->id, std::this_thread::get_id());
    EXPECT_EQ(context_thread->stack_size, 8u * 1024 * 1024);

    EXPECT_TRUE(t.shell.setup_hook());
    // The window-event handler is the main window's: a close request is refused and hides the window.
    ASSERT_TRUE(t.shell.window("main").visible);
    EXPECT_TRUE(t.shell.request_close("main"));
    EXPECT_FALSE(t.shell.window("main").visible);
    // The command handler reaches the dispatcher with the managed state.
    std::optional<std::expected<std::string, CommandError>> answer;
    bool known = false;
    t.shell.run_on_main_sync([&] {
        known = t.shell.command_handler()("set_update_available", R"({"available":true})",
                                          [&](auto reply) { answer = std::move(reply); });
    });
    EXPECT_TRUE(known);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->rfind(R"({"history":[],)", 0), 0u) << **answer;
    EXPECT_NE((*answer)->find(R"("updateAvailable":true)"), std::string::npos) << **answer;
}

// Its destructor would run at the end of a normal exit, while detached threads may still use what such
// objects hold.
struct AnnouncesItsDestruction {
    ~AnnouncesItsDestruction() { std::fputs("a static destructor ran\n", stderr); }
};

TEST(StartupDeathTest, EndingTheProcessFlushesStandardErrorAndRunsNoStaticDestructor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static AnnouncesItsDestruction announces;
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer); // nothing reaches the file unflushed
            std::fputs("the last line\n", stderr);
            end_process(3);
        },
        ::testing::ExitedWithCode(3), "^the last line\n$");
}

TEST(StartupDeathTest, AFailingSetupHookEndsTheProcessWithItsError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(call_setup_hook([]() -> ShellResult { return std::unexpected("no status bar"); }),
                ::testing::ExitedWithCode(EXIT_FAILURE),
                "^Failed to setup app: error encountered during setup hook: no status bar\n$");
}

TEST(StartupDeathTest, AFailingBuildEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestApp t;
            t.shell.fail("build_app");
            run_with(t.shell, t.app.platform(), t.clock);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "^error while running Brindle: fake shell: build_app failed\n$");
    EXPECT_EXIT(
        {
            TestApp t;
            t.shell.fail("create_app_context");
            run_with(t.shell, t.app.platform(), t.clock);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "^Brindle could not create its application context: fake shell: create_app_context failed\n$");
}

} // namespace
} // namespace brindle
