#include "engine/access/remote_calls.h"

#include "engine/access/remote_session.h"

namespace zad {

std::unique_ptr<TZadSession> CreateRemoteSession(std::string_view location) {
    return std::make_unique<TZadRemoteSession>(location);
}

}  // namespace zad
