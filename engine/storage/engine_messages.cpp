/*
 * Looks up engine messages by code and puts an argument into them; the remaining functions build
 * fixed German texts that have no code. An unknown code gives an empty text, which
 * FormatEngineMessage passes on as an empty result, dropping the argument.
 */
#include "engine/storage/engine_messages.h"

#include "platform/rtl/ansi_literal.h"

namespace zad {

// A const array at namespace scope has internal linkage unless it is declared extern.
extern const std::string_view kEngineMessageTexts[kEngineMessageCount];

std::string_view EngineMessage(int code) {
    if (code < 1 || code > kEngineMessageCount) return {};
    return kEngineMessageTexts[code - 1];
}

AnsiString SubstituteArgument(std::string_view text, std::string_view argument) {
    // Only the first %s is replaced, and a %s inside the argument stays as it is.
    const size_t at = text.find("%s");
    if (at == std::string_view::npos) return AnsiString(text);
    AnsiString out;
    out.reserve(text.size() + argument.size());
    out.append(text.substr(0, at)).append(argument).append(text.substr(at + 2));
    return out;
}

AnsiString FormatEngineMessage(int code, std::string_view argument) {
    return SubstituteArgument(EngineMessage(code), argument);
}

AnsiString RefusedLinkMessage(std::string_view kind, std::string_view link) {
    return AnsiString(kind) + " \"" + AnsiString(link) +
           "\" ist ein symbolischer Link; Links werden nicht verfolgt";
}

AnsiString UnstorableTableNameMessage() {
    using namespace rtl::literals;
    return AnsiString("Der Tabellenname enthält ein Zeichen, das die Datenbank nicht speichern kann"_ansi);
}

AnsiString UnstorableIndexNameMessage() {
    using namespace rtl::literals;
    return AnsiString("Der Indexname enthält ein Zeichen, das die Datenbank nicht speichern kann"_ansi);
}

}  // namespace zad
