#pragma once
// A session whose language is open, for the tests of conditions, record
// scans and built-ins: the compiler and the interpreter, the predefined
// variables, and two tables with accessors in the session's context:
//
//   slot 1 Artikel:     Nr (RecordId), Name (string 20), Preis (Float),
//                       Menge (LongInt, nullable), Status (Enum "offen",
//                       "erledigt")
//   slot 2 Positionen:  Art (Link to Artikel), Anzahl (LongInt)
//
// Artikel is the context's primary and current table. The entries a source
// text runs through:
//
//   cond   a prepared condition: mode 3, not strict, run flag off
//   calc   a calculation: mode 3, strict, run flag set
//   exec   mode 3 with the run flag set, not strict
//   check  mode 0

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/language/core_calculations.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/column_layout.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/code_builder.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad::languagetest {

using testsupport::CodeBuilder;

inline CodeBuilder C() {
    return CodeBuilder();
}

struct Outcome {
    int16_t Error = 0;
    TZadVariant Value;
    // The error's text.
    WideString Text;
};

class LanguageSessionTest : public ::testing::Test {
protected:
    static constexpr uint8_t kArtikel = 1;
    static constexpr uint8_t kPositionen = 2;
    static constexpr uint16_t kNr = 1, kName = 2, kPreis = 3, kMenge = 4, kStatus = 5;
    static constexpr uint16_t kArt = 1, kAnzahl = 2;

    LanguageSessionTest()
        : artikel_(&services_, 5, "Artikel.dat"),
          positionen_(&services_, 5, "Positionen.dat"),
          session_(1, &services_),
          artAccessor_(artikel_, kArtikel, &services_, &session_.Context()),
          posAccessor_(positionen_, kPositionen, &services_, &session_.Context()) {
        auto solver = std::make_unique<TZadCoreSolver>(&services_);
        solver_ = solver.get();
        auto coder = std::make_unique<TZadCoreCoder>(services_);
        coder_ = coder.get();
        EXPECT_EQ(session_.OpenLanguage(std::move(coder), std::move(solver)), 0);

        artikel_.AddColumn("Nr", kColumnRecordId);
        artikel_.AddColumn("Name", kColumnString, 0, 20);
        artikel_.AddColumn("Preis", kColumnFloat);
        artikel_.AddColumn("Menge", kColumnLongInt, kColumnFlagNullable);
        artikel_.AddColumn(std::make_unique<TZadEnumColumnDef>(
            "Status", std::vector<AnsiString>{"offen", "erledigt"}, 0, kColumnEnum));
        auto link = std::make_unique<TZadAdlColumnDef>("Art", "Artikel", 0, kColumnLink);
        link->LinkedRelation = kArtikel;
        positionen_.AddColumn(std::move(link));
        positionen_.AddColumn("Anzahl", kColumnLongInt);
        artikel_.Activate(0);
        positionen_.Activate(0);
        session_.Attach(kArtikel, &artikel_, &artAccessor_);
        session_.Attach(kPositionen, &positionen_, &posAccessor_);
        session_.Context().TableOrder = {kArtikel, kPositionen};
        session_.Context().SetPrimaryTable(kArtikel);
        session_.Context().SetCurrentRelation(kArtikel);
    }

    // Appends an article (Menge NULL when none) and answers its record
    // number, which is also its Nr.
    int32_t AddArticle(std::string_view name, double preis, std::optional<int32_t> menge,
                       int32_t status = 1) {
        std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()), 0);
        artikel_.SetRecordId(record.data(), artikel_.GetRecordCount() + 1);
        TZadVariant ordinal;
        ordinal.SetInteger(status);
        artikel_.StoreValue(record.data(), kStatus, ordinal);
        artikel_.SetString(record.data(), kName, name);
        artikel_.SetFloat(record.data(), kPreis, preis);
        artikel_.SetLongInt(record.data(), kMenge, menge.value_or(0), !menge.has_value());
        return artikel_.AppendRecord(record.data(), nullptr);
    }
    int32_t AddPosition(int32_t articleId, int32_t anzahl) {
        std::vector<uint8_t> record(static_cast<size_t>(positionen_.GetRecordSize()), 0);
        positionen_.SetLongInt(record.data(), kArt, articleId);
        positionen_.SetLongInt(record.data(), kAnzahl, anzahl);
        return positionen_.AppendRecord(record.data(), nullptr);
    }

    // The text compiled in the context of Artikel.
    std::string Compiled(std::u16string_view text) {
        TZadTableSet tables;
        std::string code;
        const int16_t result = coder_->Compile(0, kArtikel, WideString(text), tables, code);
        EXPECT_EQ(result, 0) << rtl::WideToAnsi(text) << ": " << rtl::WideToAnsi(coder_->ErrorText);
        return code;
    }

    // Assembled code in a mode, with the run flag.
    Outcome RunMode(std::string_view code, uint8_t mode, uint8_t run) {
        TZadFlagScope runFlag(solver_->RunAllowed, run);
        Outcome o;
        uint16_t usage = 0;
        int32_t position = 1;
        o.Error = solver_->Evaluate(0, code, usage, o.Value, mode, position);
        if (o.Error != 0) o.Text = solver_->LastErrorText;
        EXPECT_EQ(solver_->Stack.Count(), 0);
        return o;
    }
    Outcome Exec(std::string_view code) { return RunMode(code, kModeExecute, 1); }
    Outcome Check(std::string_view code) { return RunMode(code, kModeCheck, 0); }
    // Source texts.
    Outcome Exec(std::u16string_view text) { return Exec(std::string_view(Compiled(text))); }
    Outcome Check(std::u16string_view text) { return Check(std::string_view(Compiled(text))); }
    Outcome Cond(std::u16string_view text) { return RunMode(Compiled(text), kModeExecute, 0); }
    // A calculation of the text for Artikel's current record; an error is
    // the EZadEngine it raises.
    Outcome Calc(std::u16string_view text) {
        Outcome o;
        try {
            TZadTplCalculation calculation(&services_, text);
            calculation.PrepareForRelation(kArtikel);
            calculation.Calculate(session_.Context(), o.Value);
        } catch (const EZadEngine& e) {
            o.Error = e.Code();
            o.Text = e.Description();
        }
        return o;
    }
    // A prepared condition of the text, evaluated against the current
    // records; an error is the EZadEngine it raises.
    std::optional<bool> CondHolds(TZadTplCondition& condition, int16_t* error = nullptr) {
        try {
            return condition.EvaluateInContext(session_.Context());
        } catch (const EZadEngine& e) {
            if (error != nullptr) *error = e.Code();
            return std::nullopt;
        }
    }
    std::unique_ptr<TZadTplCondition> Prepared(std::u16string_view text) {
        auto condition = std::make_unique<TZadTplCondition>(&services_, text);
        condition->PrepareForRelation(kArtikel);
        return condition;
    }
    // A condition in the mode; error out.
    bool Holds(std::string& code, uint8_t mode, int16_t& error, uint8_t run = 0) {
        TZadFlagScope runFlag(solver_->RunAllowed, run);
        uint16_t usage = 0;
        const bool holds = solver_->EvaluateCondition(0, code, usage, error, mode);
        EXPECT_EQ(solver_->Stack.Count(), 0);
        return holds;
    }

    // The session goes before the relations it holds.
    TZadServices services_{1};
    testsupport::MemRelation artikel_;
    testsupport::MemRelation positionen_;
    testsupport::TestSession session_;
    testsupport::SessionAccessor artAccessor_;
    testsupport::SessionAccessor posAccessor_;
    TZadCoreSolver* solver_ = nullptr;
    TZadCoreCoder* coder_ = nullptr;
};

}  // namespace zad::languagetest
