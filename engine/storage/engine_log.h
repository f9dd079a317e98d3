#pragma once
// The engine's diagnostic log: lines about events that lose nothing the user
// asked for but that a developer should see (changes abandoned at close, for
// instance). By default each line goes to standard error; the embedding
// program may route the lines elsewhere. Log lines never carry table data,
// passwords or keys.

#include <functional>
#include <string_view>

namespace zad {

using TEngineLogSink = std::function<void(std::string_view line)>;

// Hands one line (Windows-1252, without line end) to the sink.
void EngineLog(std::string_view line);

// Installs a sink and answers the previous one; an empty sink restores
// standard error. The sink may be called from any thread, one line at a time.
TEngineLogSink SetEngineLogSink(TEngineLogSink sink);

}  // namespace zad
