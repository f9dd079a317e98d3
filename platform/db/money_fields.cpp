/*
 * Keeps one process-wide set of upper-cased column names behind a mutex; lookups fold their name
 * the same way, so letter case does not matter.
 */
#include "platform/db/money_fields.h"

#include <mutex>
#include <set>

#include "platform/rtl/ansi_text.h"

namespace db {
namespace {

std::mutex& Sperre() {
    static std::mutex sperre;
    return sperre;
}

// Upper-cased.
std::set<rtl::AnsiString>& Namen() {
    static std::set<rtl::AnsiString> namen;
    return namen;
}

}  // namespace

void SetMoneyFieldNames(const std::vector<rtl::AnsiString>& names) {
    std::set<rtl::AnsiString> neu;
    for (const rtl::AnsiString& name : names) neu.insert(rtl::AnsiUpperCase(name));
    // The new set is complete before the lock is taken, so lookups wait only for the move.
    const std::lock_guard<std::mutex> halten(Sperre());
    Namen() = std::move(neu);
}

bool IsMoneyFieldName(std::string_view name) {
    const rtl::AnsiString gross = rtl::AnsiUpperCase(name);
    const std::lock_guard<std::mutex> halten(Sperre());
    return Namen().count(gross) != 0;
}

}  // namespace db
