#pragma once
// Common error base and the value-or-error result used by asynchronous completions.

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tvx {

// Base of every area's error type: carries the human-readable description.
class Error : public std::exception {
public:
    Error() = default;
    explicit Error(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

private:
    std::string description_;
};

using ErrorPtr = std::shared_ptr<const Error>;

template <class E, class... Args>
ErrorPtr makeError(Args&&... args) {
    return std::make_shared<const E>(std::forward<Args>(args)...);
}

// Empty value for results that carry no payload.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

// A value or an error: what an asynchronous operation completes with.
template <class T, class E = ErrorPtr>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const noexcept { return storage_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    const T& value() const& {
        if (!ok()) throw std::logic_error("Result holds an error");
        return std::get<0>(storage_);
    }
    T& value() & {
        if (!ok()) throw std::logic_error("Result holds an error");
        return std::get<0>(storage_);
    }
    T&& value() && {
        if (!ok()) throw std::logic_error("Result holds an error");
        return std::get<0>(std::move(storage_));
    }
    const E& error() const& {
        if (ok()) throw std::logic_error("Result holds a value");
        return std::get<1>(storage_);
    }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> i, V&& v) : storage_(i, std::forward<V>(v)) {}
    std::variant<T, E> storage_;
};

template <class E = ErrorPtr>
using VoidResult = Result<Unit, E>;

}  // namespace tvx
