#pragma once
// Where an exception goes that cannot travel to a caller: one raised by an
// event handler while a blob stream is freed, for instance. The application
// installs its message service here; until then the message goes to
// standard error.

#include <exception>
#include <functional>

namespace db {

using TApplicationExceptionHook = std::function<void(const std::exception& error)>;

// Installs the hook; an empty one restores the default.
void SetApplicationExceptionHook(TApplicationExceptionHook hook);

// Hands the exception to the hook. Never raises: a hook that raises is
// ignored.
void HandleApplicationException(const std::exception& error) noexcept;

}  // namespace db
