/*
 * The three functions here build an exception and throw it, so control never comes back to the
 * caller, which needs no return value there.
 */
#include "platform/db/db_error.h"

#include "platform/db/db_messages.h"

namespace db {

EAbort::EAbort() : Exception(AnsiString(kSOperationAborted)) {}

void Abort() {
    throw EAbort();
}

void DatabaseError(std::string_view message) {
    throw EDatabaseError(AnsiString(message));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<rtl::FormatArg> args) {
    throw EDatabaseError(rtl::Format(format, args));
}

}  // namespace db
