#pragma once
// How a backend carries a window operation to its event-loop thread, given the backend's
// way of posting a closure there: queries wait for their value, requests are posted with
// their failure dropped; on the main thread both run at once.
#include <future>
#include <memory>
#include <utility>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

template <class F, class Post>
auto query_on_main_via(F fn, Post post) -> decltype(fn()) {
    using R = decltype(fn());
    if (is_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut.get();
}

template <class F, class Post>
Result<void> request_on_main_via(F fn, Post post) {
    if (is_main_thread()) return fn();
    post([fn = std::move(fn)]() mutable { (void)fn(); });
    return {};
}

}  // namespace zelvon::platform
