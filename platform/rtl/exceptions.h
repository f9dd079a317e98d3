#pragma once
// The root of every exception the system raises, and the run-time errors the
// ported code expects of its platform (list index, conversion, stream read).
//
// Messages are Windows-1252 text, like every AnsiString.

#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    // The message as Windows-1252 text.
    std::string Message() const { return what(); }
};

// An index outside a list's items.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// A text that does not convert to the wanted value.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A stream that ends before the bytes a reader needs.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// A file operation that failed in a way its caller cannot report by result.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// A failing operating-system call that the caller cannot report by result.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace rtl
