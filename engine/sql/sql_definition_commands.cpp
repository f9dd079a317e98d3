// The data-definition commands' accessors.

#include "engine/sql/sql_definition_commands.h"

#include "engine/language/calculation.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_tokens.h"
#include "engine/storage/column_layout.h"

namespace zad {

namespace {

// One accepted spelling and the method code it selects.
struct TMethodName {
    std::u16string_view Name;
    uint8_t Method;
};
// Two codes have two spellings each (Classic and Fast, AES and Rijndael), so a code does not lead
// back to a single name.
constexpr TMethodName kMethods[] = {
    {u"Default", kEncryptionDefault},
    {u"None", kEncryptionNone},
    {u"Protection", kEncryptionProtection},
    {u"Classic", kEncryptionClassic},
    {u"Fast", kEncryptionClassic},
    {u"Blowfish", kEncryptionBlowfish},
    {u"AES", kEncryptionAes},
    {u"Rijndael", kEncryptionAes},
};

// Folds the letters a to z only, which is enough for the names in kMethods; other characters are
// compared as they are.
char16_t Upper(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
}

// The text is cut before it is converted, so the limit counts UTF-16 units of the input. A shorter
// text passes whole.
AnsiString Limited(std::u16string_view text, size_t length) {
    return rtl::WideToAnsi(text.substr(0, std::min(text.size(), length)));
}

WideString LimitedWide(std::u16string_view text, size_t length) {
    return WideString(text.substr(0, std::min(text.size(), length)));
}

// The classic language writes a column text "[a]" as "${a}".
WideString AutoIncText(std::u16string_view text) {
    // Brackets are replaced one at a time, without pairing them: "[a]-[b]" becomes "${a}-${b}". An
    // empty text gets the default "$1".
    if (text.empty()) return u"$1";
    WideString result;
    for (const char16_t ch : text) {
        if (ch == u'[') {
            result += u"${";
        } else if (ch == u']') {
            result += u"}";
        } else {
            result.push_back(ch);
        }
    }
    return result;
}

}  // namespace

// The method is written on a match only; on false the caller's variable keeps its value.
bool EncryptionMethodByName(std::u16string_view name, uint8_t& method) {
    for (const TMethodName& entry : kMethods) {
        // Equal lengths are required first, which rules out prefixes and keeps the index below
        // valid for both texts.
        if (entry.Name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = Upper(entry.Name[i]) == Upper(name[i]);
        }
        if (same) {
            method = entry.Method;
            return true;
        }
    }
    return false;
}

TZadSqlCheckConstraint::TZadSqlCheckConstraint(std::u16string_view name,
                                               std::unique_ptr<TZadSearchCondition> condition)
    : Name(name), Condition(std::move(condition)) {}

// Defined here because the header only declares TZadSearchCondition, and unique_ptr needs the
// complete type to delete it.
TZadSqlCheckConstraint::~TZadSqlCheckConstraint() = default;

std::unique_ptr<TZadCheckDef> MakeCheckDef(IZadLocalSession* session,
                                           const TZadSqlCheckConstraint& check, int16_t level) {
    // This one flag picks both the text form and the language that compiles it, so the two cannot
    // disagree. Level 0, as from an ALTER without LEVEL, counts as SQL.
    const bool classic = level >= 1 && level <= 4;
    const WideString text = check.Condition == nullptr ? WideString()
                            : classic                  ? check.Condition->GetCoreText()
                                                       : check.Condition->GetSqlText();
    std::unique_ptr<TZadCondition> condition = TZadCondition::CreateByLanguage(
        classic ? kClassicLanguage : kSqlLanguage,
        session != nullptr ? session->GetServices() : nullptr, text);
    if (condition == nullptr) RaiseEngineError(kMsgConditionNotCompiled, text);
    // The compiled condition moves into the definition, which the caller then owns.
    return std::make_unique<TZadCheckDef>(rtl::WideToAnsi(check.Name), std::move(condition));
}

void FillColumnSpec(const TZadSqlColumnDefinition& definition, TZadFieldSpec& spec) {
    spec.Name = Limited(definition.Name, kFieldSpecNameLength);
    spec.Type = static_cast<int16_t>(TypeToColumnType(definition.SqlType));
    // Parameter takes the definition's Parameter for some types and its Size for the character
    // types: a VARCHAR of size 20 gives 20. For the remaining types the caller's value stays.
    switch (definition.SqlType) {
        case kSqlTypeDecimal:
        case kSqlTypeTime:
        case kSqlTypeAutoInc:
            spec.Parameter = definition.Parameter;
            break;
        case kSqlTypeChar:
        case kSqlTypeVarChar:
        case kSqlTypeWChar:
        case kSqlTypeVarWChar:
            spec.Parameter = definition.Size;
            break;
        default:
            break;
    }
    switch (definition.SqlType) {
        case kSqlTypeAutoInc:
            // The conversion comes before the cut because each "[" grows by one character; the
            // limit has to hold for the converted text.
            spec.Text = LimitedWide(AutoIncText(definition.ParameterText), kFieldSpecTextLength);
            break;
        case kSqlTypeLink:
        case kSqlTypeRelation:
        case kSqlTypeEnum:
            spec.Text = LimitedWide(definition.ParameterText, kFieldSpecTextLength);
            break;
        default:
            break;
    }
    // The flags are assigned, not merged: bits the caller had set are lost.
    spec.Flags = definition.Nullable ? static_cast<uint8_t>(kColumnFlagNullable) : uint8_t{0};
    // Without a default value the caller's Expression stays. The core-language text is used
    // whatever the table's level.
    if (definition.DefaultValue != nullptr) {
        spec.Expression = LimitedWide(definition.DefaultValue->GetCoreText(), kFieldSpecTextLength);
    }
}

// ---- CREATE TABLE -----------------------------------------------------------------

TZadSqlCreateTableCommand::~TZadSqlCreateTableCommand() = default;

std::unique_ptr<TZadCheckDef> TZadSqlCreateTableCommand::GetCheckDef(int i, int16_t level) const {
    return MakeCheckDef(Session, *Checks.at(static_cast<size_t>(i)), level);
}

void TZadSqlCreateTableCommand::FillColumnDescription(int i, TZadFieldSpec& spec) const {
    // Column 1 is at index 0; an i of 0 wraps to a huge index and at() throws.
    FillColumnSpec(*Columns.at(static_cast<size_t>(i - 1)), spec);
}

// ---- ALTER TABLE ------------------------------------------------------------------

TZadSqlAlterTableCommand::~TZadSqlAlterTableCommand() = default;

void TZadSqlAlterTableCommand::AddChange(std::u16string_view oldName,
                                         std::unique_ptr<TZadSqlColumnDefinition> definition) {
    // Both lists must grow together, since a change is found by one index in both. An old name
    // with a null definition records a drop.
    OldColumnNames.emplace_back(oldName);
    ColumnDefinitions.push_back(std::move(definition));
}

std::unique_ptr<TZadCheckDef> TZadSqlAlterTableCommand::GetCheckDef(int i, int16_t level) const {
    return MakeCheckDef(Session, *Checks.at(static_cast<size_t>(i)), level);
}

void TZadSqlAlterTableCommand::FillColumnDescription(int i, TZadFieldSpec& spec) const {
    // A dropped column has no definition, so spec is left exactly as the caller passed it.
    const auto& definition = ColumnDefinitions.at(static_cast<size_t>(i - 1));
    if (definition != nullptr) FillColumnSpec(*definition, spec);
}

WideString TZadSqlAlterTableCommand::NewName(int i) const {
    // Counts from 0, unlike FillColumnDescription: change 1 there is NewName(0) here.
    const auto& definition = ColumnDefinitions.at(static_cast<size_t>(i));
    return definition != nullptr ? definition->Name : WideString();
}

uint8_t TZadSqlAlterTableCommand::SqlType(int i) const {
    const auto& definition = ColumnDefinitions.at(static_cast<size_t>(i));
    // A 0 is ambiguous: a drop gives it, and so does a pure rename, whose definition has type 0.
    // ColumnDefinitions tells them apart.
    return definition != nullptr ? definition->SqlType : uint8_t{0};
}

}  // namespace zad
