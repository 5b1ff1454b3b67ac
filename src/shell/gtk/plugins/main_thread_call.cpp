#include "shell/gtk/plugins/main_thread_call.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace brindle::gtk {

namespace {

struct PendingCall {
    std::mutex mutex;
    std::condition_variable finished;
    std::function<ShellResult()> work;
    std::optional<ShellResult> result;
    bool withdrawn = false;
};

gboolean run_pending_call(gpointer data) {
    auto& call = **static_cast<std::shared_ptr<PendingCall>*>(data);
    // The work runs under the call's lock, so the waiting thread either sees it done or withdraws it
    // before it starts: never in between.
    std::lock_guard lock(call.mutex);
    if (!call.withdrawn) {
        call.result = call.work();
        call.finished.notify_all();
    }
    return G_SOURCE_REMOVE;
}

void free_pending_call(gpointer data) {
    delete static_cast<std::shared_ptr<PendingCall>*>(data);
}

} // namespace

ShellResult call_on_main_thread(std::thread::id main_thread, std::function<ShellResult()> work,
                                std::chrono::milliseconds limit) {
    if (std::this_thread::get_id() == main_thread) {
        return work();
    }
    auto call = std::make_shared<PendingCall>();
    call->work = std::move(work);
    std::unique_lock lock(call->mutex);
    // Always queued: g_main_context_invoke would run the work right here on this thread whenever the main
    // thread is between two iterations of its loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_pending_call, new std::shared_ptr<PendingCall>(call),
                    free_pending_call);
    if (!call->finished.wait_for(lock, limit, [&] { return call->result.has_value(); })) {
        call->withdrawn = true;
        return std::unexpected("the main thread did not take the request within " +
                               std::to_string(limit.count()) + " ms");
    }
    return std::move(*call->result);
}

} // namespace brindle::gtk
