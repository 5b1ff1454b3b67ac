#pragma once
// One long-lived thread that runs tasks one after another, for work that must not hold up its caller and
// never runs twice at once (the clipboard reads). It runs from `start` until its owner is gone and the
// task it runs, if any, has returned: a task that never returns keeps only this thread, never its owner.
//
// Why not a thread per task: starting one costs a stack mapping and a clone each time, and while the
// dynamic loader holds its lock (a large library being opened on another thread, as the shell does with
// its web engine at start) no thread can start at all; a read that waited for that came a fifth of a
// second late.

#include "lib/base/thread_annotations.hpp"

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace brindle {

class SerialWorker {
  public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Starts the thread unless it runs, with `on_start` first on it (to name it, say); the system's
    // reason when it cannot start, and a later call tries again.
    std::expected<void, std::string> start(const std::function<void()>& on_start);
    // Queues `task`; it runs once the thread has started.
    void post(std::function<void()> task);

  private:
    struct Queue {
        Mutex lock;
        std::condition_variable_any changed;
        std::deque<std::function<void()>> tasks GUARDED_BY(lock);
        bool closed GUARDED_BY(lock) = false;
    };
    static void serve(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
    Mutex start_lock_;
    bool started_ GUARDED_BY(start_lock_) = false;
};

} // namespace brindle
