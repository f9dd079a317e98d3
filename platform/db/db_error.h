#pragma once
// The failures of the dataset framework.
//
// EDatabaseError carries a German message for the user. EAbort is the
// silent failure: an event handler raises it (Abort()) to stop the
// operation it was called from (a post, a delete, an insert); the caller's
// state stays as it was and the application shows nothing.

#include <initializer_list>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace db {

using rtl::AnsiString;

class EDatabaseError : public rtl::Exception {
public:
    using Exception::Exception;
};

// A statement opened as a dataset gave no result set; the message is the
// statement's text.
class ENoResultSet : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

class EAbort : public rtl::Exception {
public:
    EAbort();
    using Exception::Exception;
};

[[noreturn]] void Abort();
[[noreturn]] void DatabaseError(std::string_view message);
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<rtl::FormatArg> args);

}  // namespace db
