#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace brindle::gtk {

MainThread::MainThread() : main_id_(std::this_thread::get_id()) {}

bool MainThread::post(std::move_only_function<void()> task) {
    if (is_main_thread()) {
        {
            MutexLock guard(lock_);
            if (closed_) {
                return false;
            }
        }
        task();
        return true;
    }
    bool schedule = false;
    {
        MutexLock guard(lock_);
        if (closed_) {
            return false;
        }
        queue_.push_back(std::move(task));
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) {
        // Default priority, so queued work is not starved by redraws and layout.
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::dispatch, this, nullptr);
    }
    return true;
}

int MainThread::dispatch(void* self) {
    static_cast<MainThread*>(self)->run_queued();
    return G_SOURCE_REMOVE;
}

void MainThread::run_queued() {
    std::deque<std::move_only_function<void()>> batch;
    {
        MutexLock guard(lock_);
        batch.swap(queue_);
        scheduled_ = false;
    }
    for (auto& task : batch) {
        task();
        // Destroyed right after it ran, so what it captured goes now and not with the whole batch.
        task = nullptr;
    }
}

void MainThread::close() {
    std::deque<std::move_only_function<void()>> dropped;
    {
        MutexLock guard(lock_);
        closed_ = true;
        dropped.swap(queue_);
    }
    // Destroying the tasks outside the lock settles their waiters with the loop-ended error.
    dropped.clear();
}

} // namespace brindle::gtk
