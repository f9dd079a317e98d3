#pragma once
// Compiled expressions of a relation: calculations (column defaults and
// calculated columns) and conditions (checks and filters), and the registry
// that picks their language.
//
// Two languages exist: the classic language (0) and SQL (1). Each registers a
// factory for its calculation and its condition class while the program
// starts; the registry is read afterwards. Tables pick the language by their
// level (CreateForLevel): a text that starts with "@" is classic whatever the
// level, otherwise SQL above level 4 and classic up to level 4.
//
// Life cycle: created unprepared (RelationNumber 0); PrepareForRelation
// compiles the text for a relation of the session; only then may a
// calculation be run or a condition evaluated. Compile and run-time failures
// raise EZadEngine with the compiler's or the solver's code and text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/language/table_set.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/object_list.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class TZadServices;
class IZadDbContext;

constexpr int kClassicLanguage = 0;
constexpr int kSqlLanguage = 1;
// The code a condition raises when it is evaluated without being compiled.
constexpr int16_t kMsgConditionNotCompiled = 7;

// Marks a text for the classic language at any table level.
constexpr char16_t kClassicLanguagePrefix = u'@';
// Tables above this level write their expressions in SQL.
constexpr int16_t kLastClassicLanguageLevel = 4;

// The language a table of the level uses for the text, and the text to
// compile (without the prefix).
int LanguageForLevel(std::u16string_view text, int16_t level, std::u16string_view& source);

class TZadCalculation : public TzfObject {
public:
    using TFactory =
        std::function<std::unique_ptr<TZadCalculation>(TZadServices*, std::u16string_view)>;

    TZadCalculation(TZadServices* services, std::u16string_view text)
        : Services(services), Text(text) {}

    virtual bool IsSqlLanguage() const = 0;
    // Compiles the text for that relation of the session and remembers the
    // number; raises EZadEngine when the text does not compile.
    virtual void PrepareForRelation(uint16_t relationNumber) = 0;
    // Drops the compiled form.
    virtual void Reset() = 0;
    // Evaluates the prepared expression with record as the current record of
    // that relation. Raises EZadEngine on run-time errors.
    virtual void CalculateForRecord(uint16_t relationNumber, uint8_t* record,
                                    TZadVariant& value) = 0;
    // The tables the prepared expression reads (for the read locks its
    // run needs); empty while unprepared.
    virtual TZadTableSet ReadTables() const { return {}; }

    // Language 0 or 1 (others are ignored); overwrites the entry. An empty
    // factory clears it.
    static void RegisterLanguage(int language, TFactory factory);
    // Null when the language has no factory.
    static std::unique_ptr<TZadCalculation> CreateByLanguage(int language, TZadServices* services,
                                                             std::u16string_view text);
    static std::unique_ptr<TZadCalculation> CreateForLevel(TZadServices* services,
                                                           std::u16string_view text, int16_t level);

    TZadServices* Services;  // not owned
    WideString Text;
    uint16_t RelationNumber = 0;  // the relation it was last prepared for
    // Set by whoever loads the text from a table header (stored text, which
    // anyone with write access to the shared folder can plant): running it
    // puts the session's solver under its sandbox (TZadSandboxScope). Text a
    // user or the application runs directly leaves it clear. Copies keep it.
    bool Stored = false;
};

// A calculation evaluated in the session's evaluation context; the language
// classes implement Prepare and Calculate.
class TZadContextCalculation : public TZadCalculation {
public:
    using TZadCalculation::TZadCalculation;

    // Makes the relation current in the context while Prepare runs, restores
    // the previous one (also on failure), then stores the number.
    void PrepareForRelation(uint16_t relationNumber) override;
    // Makes record the relation's current record in the context while
    // Calculate runs and restores the previous one (also on failure); a
    // stored calculation runs under the solver's sandbox.
    void CalculateForRecord(uint16_t relationNumber, uint8_t* record, TZadVariant& value) override;

    // The evaluation context of the session's solver. Raises EZadEngine 7
    // with the text when the session has none.
    virtual IZadDbContext& GetContext();
    virtual void Prepare(IZadDbContext& context) = 0;
    virtual void Calculate(IZadDbContext& context, TZadVariant& value) = 0;
};

class TZadCondition : public TzfObject {
public:
    using TFactory =
        std::function<std::unique_ptr<TZadCondition>(TZadServices*, std::u16string_view)>;

    TZadCondition(TZadServices* services, std::u16string_view text)
        : Services(services), Text(text) {}

    virtual bool IsSqlLanguage() const = 0;
    // A new condition of the same class with the same services and text.
    virtual std::unique_ptr<TZadCondition> Clone() const = 0;
    virtual void PrepareForRelation(uint16_t relationNumber) = 0;
    virtual void Reset() = 0;
    // The condition's truth in the current context; raises EZadEngine 7 with
    // the text when it was never prepared.
    virtual bool Evaluate() = 0;
    // Evaluates with record as the current record of that relation and
    // restores the previous record (also on failure).
    virtual bool EvaluateRecord(uint16_t relationNumber, uint8_t* record) = 0;

    static void RegisterLanguage(int language, TFactory factory);
    static std::unique_ptr<TZadCondition> CreateByLanguage(int language, TZadServices* services,
                                                           std::u16string_view text);
    static std::unique_ptr<TZadCondition> CreateForLevel(TZadServices* services,
                                                         std::u16string_view text, int16_t level);

    TZadServices* Services;  // not owned
    uint16_t RelationNumber = 0;
    WideString Text;
    // Stored text, as TZadCalculation::Stored; a stored condition evaluates
    // under the solver's sandbox.
    bool Stored = false;

protected:
    // CreateCopy: services, text and origin of other; relation number 0.
    TZadCondition(const TZadCondition& other)
        : TzfObject(other), Services(other.Services), Text(other.Text), Stored(other.Stored) {}
};

class TZadContextCondition : public TZadCondition {
public:
    using TZadCondition::TZadCondition;

    void PrepareForRelation(uint16_t relationNumber) override;
    bool Evaluate() override;
    bool EvaluateRecord(uint16_t relationNumber, uint8_t* record) override;

    virtual void Prepare(IZadDbContext& context) = 0;
    virtual bool EvaluateInContext(IZadDbContext& context) = 0;

    // The evaluation context of the session's solver. Raises EZadEngine 7
    // with the text when the session has none.
    virtual IZadDbContext& GetContext();

protected:
    TZadContextCondition(const TZadContextCondition& other) = default;
};

// A named check constraint; owns its condition.
class TZadCheckDef : public TZadNamedDef {
public:
    TZadCheckDef(AnsiString name, std::unique_ptr<TZadCondition> condition)
        : TZadNamedDef(std::move(name)), Condition(std::move(condition)) {}

    // Same name and the condition's own Clone.
    std::unique_ptr<TZadNamedDef> Clone() const override;

    std::unique_ptr<TZadCondition> Condition;
};

}  // namespace zad
