// Threads on the simulated desktop. Long-lived shell threads are recorded and not
// run: tests drive their passes directly. A joined thread really runs, with the
// stack it asks for.
#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>

#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::sim {
namespace {

std::vector<std::string>& threads() {
    static std::vector<std::string> t;
    return t;
}

const ResetHook reset_threads([] { threads().clear(); });

// Carries the body into the thread and its failure text back. It lives on the caller's stack,
// which the join keeps alive until the thread has ended.
struct Job {
    std::function<void()> body;
    std::string failure;
};

// An exception leaving a thread's entry function would end the process, so it becomes text in the
// job for the joining caller to return.
void* trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
    try {
        job->body();
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> started_threads() {
    Guard g(mutex());
    return threads();
}

}  // namespace zelvon::sim

namespace zelvon::platform {

// The body is dropped unrun. A switched-on failure returns before the log and the thread list
// change, and a stack size of 0 is left out of the log entry.
Result<void> spawn_thread(std::string name, std::function<void()>, std::size_t stack_size) {
    sim::Guard g(sim::mutex());
    if (auto e = sim::failure("spawn_thread")) return err(*e);
    sim::record("spawn_thread " + name + (stack_size ? " " + std::to_string(stack_size) : ""));
    sim::threads().push_back(std::move(name));
    return {};
}

Result<void> run_on_thread_and_join(std::string name, std::size_t stack_size, std::function<void()> body) {
    {
        // Locked for this block alone: the body may call simulator functions that take the same
        // mutex from the other thread, which would wait forever while this one joins.
        sim::Guard g(sim::mutex());
        if (auto e = sim::failure("run_on_thread_and_join")) return err(*e);
        sim::record("run_on_thread_and_join " + name + " " + std::to_string(stack_size));
    }
    sim::Job job{std::move(body), {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Size 0 keeps the system's default stack. A size the system refuses skips the thread's
    // creation, and its code becomes the returned error.
    int rc = stack_size ? pthread_attr_setstacksize(&attr, stack_size) : 0;
    pthread_t tid{};
    if (rc == 0) rc = pthread_create(&tid, &attr, sim::trampoline, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return err(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    pthread_join(tid, nullptr);
    if (!job.failure.empty()) return err("thread " + name + " failed: " + job.failure);
    return {};
}

}  // namespace zelvon::platform
