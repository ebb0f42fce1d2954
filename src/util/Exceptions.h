#pragma once
// The exception classes every layer raises. Messages are fixed English texts that the
// application's exception handler shows as they stand.
#include <stdexcept>
#include <string>

namespace kv {

// Base of every error this system raises on purpose.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A refusal or operational error the operator must read.
class EVeltError : public Exception {
public:
    using Exception::Exception;
};

// A user error in a maintenance window.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// A text that does not convert to a date, a time or a number where one is required.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kv
