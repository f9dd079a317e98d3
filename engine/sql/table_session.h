#pragma once
// What an engine table asks of the session it belongs to, beyond what the
// language already reaches through IZadLocalSession (finding an open relation
// by its table name, a slot's relation): opening a further table, the
// password a table opened without one tries, and an accessor over a table.
//
// The local session implements it beside IZadLocalSession; a table finds it
// through its services' LocalSession. Tests use FakeLocalSession.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/language/services.h"
#include "engine/language/sql_services.h"

namespace zad {

class IZadTableSession {
public:
    virtual ~IZadTableSession() = default;

    // Opens the table of that name (a plain name: no folder, drive or "..")
    // in a free slot of the session with the relation flags; tolerant as
    // a table's own open. The slot, or a negative code (recorded).
    virtual int16_t OpenTable(std::string_view tableName, uint16_t flags, bool tolerant) = 0;
    // The password tried for a table opened without one; empty for none.
    virtual WideString GetDefaultPassword() = 0;
    // A new accessor over the relation of that slot, known to the session
    // under the name; null when the slot holds no relation.
    virtual std::unique_ptr<IZadAccessor> CreateAccessor(uint16_t relationNumber,
                                                         std::string_view name) = 0;
};

// The table session of the services' local session; null when there is none.
inline IZadTableSession* TableSessionOf(TZadServices* services) {
    if (services == nullptr) return nullptr;
    return dynamic_cast<IZadTableSession*>(services->LocalSession);
}

}  // namespace zad
