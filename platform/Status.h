#pragma once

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
