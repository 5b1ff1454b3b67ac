// The hand-off to the main thread on a real GLib main loop (no display needed): inline on the main
// thread, queued in order from others, results carried back, and every waiter released when the loop
// ends.

#include "shell/gtk/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace brindle::gtk {
namespace {

using namespace std::chrono_literals;

// A main thread of its own: constructs the MainThread there and runs GLib's default main context (the
// one the shell uses) until `stop`; then closes the hand-off, as the shell does when its loop ends.
class LoopThread {
  public:
    LoopThread() {
        std::promise<void> started;
        auto ready = started.get_future();
        thread_ = std::thread([this, &started] {
            g_main_context_acquire(g_main_context_default());
            main_ = std::make_unique<MainThread>();
            loop_ = g_main_loop_new(nullptr, FALSE);
            started.set_value();
            g_main_loop_run(loop_);
            main_->close();
            g_main_loop_unref(loop_);
            g_main_context_release(g_main_context_default());
        });
        ready.wait();
    }
    ~LoopThread() {
        if (thread_.joinable()) {
            stop();
            thread_.join();
        }
    }
    MainThread& main() { return *main_; }
    // Thread-safe: asks the loop to end after the current dispatch.
    void stop() { g_main_loop_quit(loop_); }
    void join() { thread_.join(); }

  private:
    std::thread thread_;
    std::unique_ptr<MainThread> main_;
    GMainLoop* loop_ = nullptr;
};

TEST(MainThreadThreads, QueuedTasksRunOnTheMainThreadInOrderAndPostsThereRunInline) {
    LoopThread loop;
    MainThread& main = loop.main();
    EXPECT_FALSE(main.is_main_thread());

    std::vector<int> order;
    std::promise<void> done;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(main.post([&, i] {
            EXPECT_TRUE(main.is_main_thread());
            order.push_back(i);
            if (i == 49) {
                done.set_value();
            }
        }));
    }
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(order, expected);

    // On the main thread a post runs inside the call.
    const auto inline_run = main.call([&]() -> std::expected<bool, std::string> {
        bool ran = false;
        EXPECT_TRUE(main.post([&] { ran = true; }));
        return ran;
    });
    ASSERT_TRUE(inline_run);
    EXPECT_TRUE(*inline_run);
}

TEST(MainThreadThreads, CallCarriesTheResultBack) {
    LoopThread loop;
    const auto answer = loop.main().call(
        [&]() -> std::expected<std::thread::id, std::string> { return std::this_thread::get_id(); });
    ASSERT_TRUE(answer);
    EXPECT_NE(*answer, std::this_thread::get_id());
    const auto failure =
        loop.main().call([]() -> std::expected<int, std::string> { return std::unexpected("no"); });
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error(), "no");
}

// A bounded call gets the result when the loop takes the work in time; when the loop stays busy past the
// limit the work is withdrawn, the caller hears so, and the work never runs later.
TEST(MainThreadThreads, CallWithinWithdrawsWorkTheLoopDoesNotTakeInTime) {
    LoopThread loop;
    MainThread& main = loop.main();
    const auto quick = main.call_within([]() -> std::expected<int, std::string> { return 5; }, 2s);
    ASSERT_TRUE(quick);
    EXPECT_EQ(*quick, 5);

    std::promise<void> release;
    auto released = release.get_future().share();
    ASSERT_TRUE(main.post([released] { released.wait(); }));
    std::atomic<bool> ran{false};
    const auto late = main.call_within(
        [&]() -> std::expected<void, std::string> {
            ran = true;
            return {};
        },
        100ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "the main thread did not take the request within 100 ms");
    release.set_value();
    // Once this call has run, the loop has passed the withdrawn work.
    ASSERT_TRUE(main.call([]() -> std::expected<int, std::string> { return 0; }));
    EXPECT_FALSE(ran);
}

// A caller blocked on a task that the ending loop never ran gets an error instead of hanging, and later
// posts are refused.
TEST(MainThreadThreads, WaitersAreReleasedWhenTheLoopEnds) {
    LoopThread loop;
    MainThread& main = loop.main();
    std::promise<void> busy;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The main thread stays inside this task while the caller below queues its call; the loop ends as
    // the task returns, before the queued call gets its turn.
    ASSERT_TRUE(main.post([&, released] {
        busy.set_value();
        released.wait();
        loop.stop();
    }));
    busy.get_future().wait();

    auto caller = std::async(
        std::launch::async, [&] { return main.call([]() -> std::expected<int, std::string> { return 7; }); });
    // Long enough for the caller to have queued its call.
    std::this_thread::sleep_for(200ms);
    release.set_value();
    ASSERT_EQ(caller.wait_for(5s), std::future_status::ready) << "the blocked caller was never released";
    const auto result = caller.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), LOOP_ENDED_TEXT);

    loop.join();
    EXPECT_FALSE(main.post([] {}));
    const auto late = main.call([]() -> std::expected<int, std::string> { return 1; });
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), LOOP_ENDED_TEXT);
}

} // namespace
} // namespace brindle::gtk
