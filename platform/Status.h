#pragma once

#include <optional>
#include <string>
#include <utility>

// Outcome of an operation that can fail in an expected way: success, or the text the user or the log needs.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(); }
    static Status failure(std::string message) { return Status(std::move(message), false); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const std::string& error() const { return m_error; }

private:
    Status() = default;
    Status(std::string message, bool ok) : m_ok(ok), m_error(std::move(message)) {}

    bool m_ok = true;
    std::string m_error;
};

// A value, or the text of why there is none.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(std::string message) { return Result(std::move(message), 0); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    const std::string& error() const { return m_error; }

private:
    Result(std::string message, int) : m_error(std::move(message)) {}

    std::optional<T> m_value;
    std::string m_error;
};
