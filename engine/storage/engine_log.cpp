#include "engine/storage/engine_log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace zad {
namespace {

// Never destroyed, so that a storage released while the program ends can
// still write its line.
std::mutex& SinkMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

TEngineLogSink& Sink() {
    static auto* const sink = new TEngineLogSink;
    return *sink;
}

}  // namespace

void EngineLog(std::string_view line) {
    std::lock_guard guard(SinkMutex());
    if (Sink()) {
        Sink()(line);
        return;
    }
    const std::string text = "ZezarAD: " + std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

TEngineLogSink SetEngineLogSink(TEngineLogSink sink) {
    std::lock_guard guard(SinkMutex());
    return std::exchange(Sink(), std::move(sink));
}

}  // namespace zad
