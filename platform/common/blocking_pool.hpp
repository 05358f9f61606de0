#pragma once
// The asynchronous runtime's blocking pool of the real backends: workers started on demand,
// up to a few, each waiting for the next piece of work.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "zelvon/platform/system.hpp"

namespace zelvon::platform {

class BlockingPool {
public:
    void submit(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
        if (idle_ == 0 && workers_ < kMaxWorkers) {
            ++workers_;
            if (!spawn_thread("blocking-worker", [this] { loop(); })) --workers_;
        }
        cv_.notify_one();
    }

private:
    static constexpr int kMaxWorkers = 8;
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    int workers_ = 0;
    int idle_ = 0;
};

}  // namespace zelvon::platform
