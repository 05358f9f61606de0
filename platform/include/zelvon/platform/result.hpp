#pragma once
// A value or an error. The seam never throws across its boundary: every fallible
// operation answers one of these, with the error in the form the caller passes on.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace zelvon::platform {

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;
inline Err<std::string> err(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const E& error() const { return std::get<1>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F>
    Result(Err<F> e) : error_(E(std::move(e.error))), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const { return error_; }

private:
    E error_{};
    bool ok_ = true;
};

// Win32-style failures carry the last-error code; `os_error_text` turns one into
// "<message> (os error N)".
template <class T>
using OsResult = Result<T, std::uint32_t>;

std::string os_error_text(std::uint32_t code);

}  // namespace zelvon::platform
