#pragma once
// Tables of a small session for the compiler's tests: Artikel (RecordId,
// Name, Preis, Status "offen"/"erledigt"), Positionen (Menge, a Link Art to
// Artikel) and Kunden (Name), in slots 1, 2 and 3, with the session's coder
// and solver in place.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "engine/language/column_defs.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/column_layout.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad::compilertest {

constexpr int16_t kSession = 1;
constexpr uint8_t kArtikel = 1;
constexpr uint8_t kPositionen = 2;
constexpr uint8_t kKunden = 3;
// Artikel's columns.
constexpr uint8_t kArtikelId = 1;
constexpr uint8_t kArtikelName = 2;
constexpr uint8_t kPreis = 3;
constexpr uint8_t kStatus = 4;
// Positionen's columns.
constexpr uint8_t kMenge = 1;
constexpr uint8_t kArt = 2;

// Code bytes written out as numbers.
inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string code;
    for (int b : bytes) code.push_back(static_cast<char>(b));
    return code;
}

// A String constant as the compilers write it: 65, the count, the units.
inline std::string StringConstant(std::u16string_view text) {
    std::string code(1, 'A');
    code.push_back(static_cast<char>(text.size() & 0xFF));
    code.push_back(static_cast<char>(text.size() >> 8));
    for (char16_t c : text) {
        code.push_back(static_cast<char>(c & 0xFF));
        code.push_back(static_cast<char>(c >> 8));
    }
    return code;
}

class CompilerFixture : public ::testing::Test {
protected:
    CompilerFixture() {
        artikel.AddColumn("RecordId", kColumnRecordId);
        artikel.AddColumn("Name", kColumnString, 0, 40);
        artikel.AddColumn("Preis", kColumnFloat);
        artikel.AddColumn(std::make_unique<TZadEnumColumnDef>(
            "Status", std::vector<AnsiString>{"offen", "erledigt"}, 0, kColumnEnum));
        positionen.AddColumn("Menge", kColumnLongInt);
        positionen.AddColumn(std::make_unique<TZadAdlColumnDef>("Art", "Artikel", 0, kColumnLink));
        kunden.AddColumn("Name", kColumnString, 0, 30);
        for (testsupport::MemRelation* relation : {&artikel, &positionen, &kunden}) {
            relation->Activate(0);
        }
        session.Attach(kArtikel, &artikel, &artikelAccessor);
        session.Attach(kPositionen, &positionen, &positionenAccessor);
        session.Attach(kKunden, &kunden, &kundenAccessor);
        auto coder = std::make_unique<TZadCoreCoder>(services);
        coder_ = coder.get();
        session.OpenLanguage(std::move(coder), MakeSolver());
    }

    std::unique_ptr<TZadSolver> MakeSolver() { return std::make_unique<TZadCoreSolver>(&services); }

    TZadCoreCoder& Coder() { return *coder_; }
    TZadSolver& Solver() { return *services.Solver(); }

    // Compile of the text with the open tables, in the context of table.
    int16_t Compile(std::u16string_view text, std::string& code, int16_t table = kArtikel) {
        TZadTableSet tables;
        return coder_->Compile(0, table, WideString(text), tables, code);
    }
    std::string Compiled(std::u16string_view text, int16_t table = kArtikel) {
        std::string code;
        const int16_t result = Compile(text, code, table);
        EXPECT_EQ(result, 0) << rtl::WideToAnsi(coder_->ErrorText);
        return code;
    }

    // The token compiler's condition (or expression) over the whole text.
    int16_t CompileTokens(std::u16string_view text, bool condition, std::string& code,
                          int16_t table = kArtikel) {
        int16_t result = coder_->StartScan(table, 1, text);
        if (result == 0)
            result = condition ? coder_->CompileCondition() : coder_->CompileExpression();
        if (result == 0 && coder_->TokenKind != kTokenEnd) result = -kMsgSyntaxError;
        code = coder_->Code;
        return result;
    }

    // The session goes before the relations it holds.
    TZadServices services{kSession};
    testsupport::MemRelation artikel{&services, 5, "Artikel.dat"};
    testsupport::MemRelation positionen{&services, 5, "Positionen.dat"};
    testsupport::MemRelation kunden{&services, 5, "Kunden.dat"};
    testsupport::TestSession session{kSession, &services};
    testsupport::SessionAccessor artikelAccessor{artikel, kArtikel, &services, &session.Context()};
    testsupport::SessionAccessor positionenAccessor{positionen, kPositionen, &services,
                                                    &session.Context()};
    testsupport::SessionAccessor kundenAccessor{kunden, kKunden, &services, &session.Context()};

private:
    TZadCoreCoder* coder_ = nullptr;
};

}  // namespace zad::compilertest
