/*
 * Keeps one process-wide hook behind a mutex and hands it undeliverable exceptions, or prints
 * their text to standard error while none is set.
 */
#include "platform/db/application_exception.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace db {
namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

TApplicationExceptionHook& Hook() {
    static TApplicationExceptionHook hook;
    return hook;
}

}  // namespace

void SetApplicationExceptionHook(TApplicationExceptionHook hook) {
    std::lock_guard guard(HookLock());
    Hook() = std::move(hook);
}

void HandleApplicationException(const std::exception& error) noexcept {
    TApplicationExceptionHook hook;
    {
        // The lock covers the copy alone, so a hook may install another one while it runs without
        // deadlock.
        std::lock_guard guard(HookLock());
        hook = Hook();
    }
    try {
        if (hook) {
            hook(error);
        } else {
            std::fprintf(stderr, "%s\n", error.what());
        }
    } catch (...) {
    }
}

}  // namespace db
