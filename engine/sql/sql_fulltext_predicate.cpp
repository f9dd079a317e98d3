/*
 * Answers for the current record whether a full-text search found it. Bind resolves the table to
 * an accessor and takes its level in the context, Search needs that accessor to run the search and
 * store the hits, and Evaluate then only looks up the accessor's record number. A clone shares the
 * stored hits until one of the two searches again.
 */
#include "engine/sql/sql_fulltext_predicate.h"

#include "engine/language/fulltext_result.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_errors.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"

namespace zad {

TZadSqlFulltextPredicate::TZadSqlFulltextPredicate() {
    Kind = kPredContains;
}

WideString TZadSqlFulltextPredicate::GetSqlText() const {
    WideString text = Negated ? u"NOT " : u"";
    text += u"CONTAINS(" + (Left ? Left->GetSqlText() : WideString()) + u" IN ";
    text += TableName.empty() ? WideString(u"*") : TableName + u".*";
    return text + u")";
}

void TZadSqlFulltextPredicate::Evaluate(TZadSqlLevels& levels, uint8_t& truth) {
    const TZadFulltextResult* hits = Hits != nullptr ? Hits.get()
                                     : Accessor      ? Accessor->GetFullTextResult()
                                                     : nullptr;
    // Without a result or an accessor the predicate is false, not unknown, so NOT CONTAINS then
    // holds.
    truth = hits != nullptr && Accessor != nullptr && hits->Contains(Accessor->GetRecNo())
                ? kSqlTrue
                : kSqlFalse;
    if (Status < levels[truth]) levels[truth] = Status;
    if (Negated) {
        truth = truth == kSqlTrue ? kSqlFalse : kSqlTrue;
        // The levels change places with the truth: a miss at level 2 enters levels[kSqlFalse], and
        // under NOT that 2 must stand under kSqlTrue.
        std::swap(levels[kSqlFalse], levels[kSqlTrue]);
    }
}

std::unique_ptr<TZadBooleanFactor> TZadSqlFulltextPredicate::Clone() const {
    return std::make_unique<TZadSqlFulltextPredicate>(*this);
}

void TZadSqlFulltextPredicate::ReplaceName(std::u16string_view oldName,
                                           std::u16string_view newName) {
    TZadBooleanFactor::ReplaceName(oldName, newName);
    if (!TableName.empty() && CollateCompareW(TableName, oldName) == 0) TableName = newName;
}

void TZadSqlFulltextPredicate::Bind(IZadDbContext& context, uint8_t mode,
                                    const TZadBindCallback& callback, TZadSqlCommand* command) {
    IZadLocalSession& session = SqlSessionOf(context);
    Solver = &SqlSolverOf(session);
    Mode = mode;
    if (Left != nullptr) Left->Bind(context, mode, callback, command);
    uint16_t relation = 0;
    if (TableName.empty()) {
        relation = context.GetPrimaryTable() != 0 ? context.GetPrimaryTable()
                                                  : context.GetCurrentRelation();
    } else {
        const int16_t found = FindSessionRelation(session, TableName);
        relation = found > 0 ? static_cast<uint16_t>(found) : 0;
    }
    IZadAccessor* accessor = relation == 0 ? nullptr : context.GetAccessor(relation);
    if (accessor == nullptr) RaiseSqlCommand(kMsgUnknownName, TableName);
    Accessor = accessor;
    const int32_t level = context.IndexOfRelation(relation);
    // Capped before narrowing, as a position above 32767 does not fit int16_t.
    Status = static_cast<int16_t>(level > kSqlNoLevel ? kSqlNoLevel : level);
    accessor->SetFullTextResult(
        std::make_unique<TZadFulltextResult>("", accessor->GetRecordCount(), u""));
}

void TZadSqlFulltextPredicate::Search() {
    TZadRelation* relation = Accessor != nullptr ? Accessor->GetRelation() : nullptr;
    if (relation == nullptr) RaiseSqlCommand(kMsgUnknownName, TableName);
    TZadVariant value;
    if (Left != nullptr) Left->EvaluateValue(value);
    WideString text;
    if (value.Kind == kVariantString) {
        text = value.Str;
    } else if (!value.IsNull() && !value.IsEmpty()) {
        text = rtl::AnsiToWide(value.ToText());
    }
    auto hits = std::make_shared<TZadFulltextResult>("", relation->GetRecordCount(), text);
    // An empty text skips the search but still yields a result without hits, which Evaluate
    // prefers to the accessor's. A failure raises before Hits is replaced, so the hits of the
    // previous search stay.
    if (!text.empty() && relation->FullTextSearch("", text, kMarkReplace, *hits) < 0) {
        RaiseSqlCommand(kErrorAlreadyReported, u"");
    }
    Hits = std::move(hits);
}

}  // namespace zad
