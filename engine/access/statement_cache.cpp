#include "engine/access/statement_cache.h"

#include <functional>
#include <iterator>

#include "engine/access/handle_calls.h"

namespace dac {

void FreeStatementHandle(int16_t statement) {
    if (statement <= 0) return;
    ZadCalls().ZadUnprepare(statement);
    ZadCalls().ZadFreeStatement(statement);
}

TZadStatementCache::~TZadStatementCache() {
    // The database releases them before its session goes; whatever is left
    // here has no session any more.
    entries_.clear();
}

int16_t TZadStatementCache::Take(const WideString& key) {
    const size_t hash = std::hash<WideString>{}(key);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->Hash != hash || it->Key != key) continue;
        const int16_t statement = it->Statement;
        entries_.erase(it);
        return statement;
    }
    return 0;
}

void TZadStatementCache::Give(const WideString& key, int16_t statement, uint64_t generation) {
    if (statement <= 0) return;
    if (generation != generation_) {
        FreeStatementHandle(statement);
        return;
    }
    entries_.push_front({std::hash<WideString>{}(key), key, statement});
    while (entries_.size() > kCapacity) {
        const int16_t oldest = entries_.back().Statement;
        entries_.pop_back();
        FreeStatementHandle(oldest);
    }
}

void TZadStatementCache::Release() {
    ++generation_;
    // Out of the list before each goes: freeing one may call back here.
    while (!entries_.empty()) {
        const int16_t statement = entries_.front().Statement;
        entries_.pop_front();
        FreeStatementHandle(statement);
    }
}

}  // namespace dac
