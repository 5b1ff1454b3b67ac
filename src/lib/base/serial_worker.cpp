/*
 * Runs posted tasks in order on one detached thread that shares a Queue with the worker through a
 * shared_ptr. post appends under the queue lock and signals; serve waits, pops one task and runs
 * it outside the lock. The destructor only marks the queue closed, and serve returns once the
 * tasks still queued have run. start spawns the thread once, and started_ is set only after the
 * spawn succeeds.
 */
#include "lib/base/serial_worker.hpp"

#include <system_error>
#include <thread>

namespace brindle {

SerialWorker::SerialWorker() : queue_(std::make_shared<Queue>()) {}

SerialWorker::~SerialWorker() {
    {
        MutexLock guard(queue_->lock);
        queue_->closed = true;
    }
    queue_->changed.notify_all();
}

std::expected<void, std::string> SerialWorker::start(const std::function<void()>& on_start) {
    MutexLock guard(start_lock_);
    if (started_) {
        return {};
    }
    try {
        // The thread captures its own copy of the queue pointer, not this, so it can keep draining
        // after the worker is destroyed.
        std::thread([queue = queue_, on_start] {
            if (on_start) {
                on_start();
            }
            serve(queue);
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().message());
    }
    started_ = true;
    return {};
}

void SerialWorker::post(std::function<void()> task) {
    {
        MutexLock guard(queue_->lock);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->changed.notify_one();
}

void SerialWorker::serve(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> task;
        {
            MutexLock guard(queue->lock);
            while (queue->tasks.empty() && !queue->closed) {
                queue->changed.wait(queue->lock);
            }
            if (queue->tasks.empty()) {
                return; // closed, with nothing left to run
            }
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        task();
        // Whatever the task owned goes before the next wait, so an owner it kept alive can end.
        task = nullptr;
    }
}

} // namespace brindle
