/*
 * Turns a parsed query into a result relation held by the session and fills that relation on
 * execution. Preparation opens one alias relation per table reference, gathers the aliases in a
 * context and expands stars; BuildResult then chooses the form of the result, and Kind carries
 * most of that choice to Bind and Execute. Bind gives plain and grouped selects an execution plan,
 * which feeds the row set when Execute fills it. Grouped and DISTINCT selects work in two stages:
 * rows land in Intermediate and a second pass writes Result. The context moves into the row set
 * during the build, so whatever needs it directly must run before that. Failures travel as
 * negative numbers, and BuildResult, Bind and Execute turn engine exceptions into such numbers.
 */
#include "engine/sql/query_command.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/language/column_type_names.h"
#include "engine/language/relation.h"
#include "engine/language/result_set.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/execution_visitors.h"
#include "engine/sql/local_session.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/sql_calculation.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_std_function.h"
#include "engine/sql/sql_subquery_comparison.h"
#include "engine/sql/sql_table_expression.h"
#include "engine/sql/sql_table_reference.h"
#include "engine/sql/virtual_relation.h"
#include "engine/storage/collation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/ansi_literal.h"

namespace zad {

using namespace rtl::literals;

namespace {

// Bits 0x0100, 0x0200 and 0x0400 are clear here, so OpenTableReference can add the two mode bits
// below with a plain OR. An exclusive, read-only session ends up with 0xF8FF | 0x0200 | 0x0100 =
// 0xFBFF.
constexpr uint16_t kBasePermissions = 0xF8FF;
constexpr uint16_t kExclusivePermission = 0x0200;
constexpr uint16_t kReadOnlyPermission = 0x0100;
constexpr uint16_t kResultSetFlags = 0xFBFF;
constexpr uint32_t kExpressionColumnFlags = 0x21;
constexpr int32_t kMaxColumnName = 40;

// The positive codes are handed to RecordError or RaiseEngineError, or used negated, as in the
// comparisons with -kDuplicateKey. The negative ones are returned to the caller as they stand, so
// the sign of a constant tells which way it travels.
constexpr int16_t kBadCondition = 7;
constexpr int16_t kNotAField = 14;
constexpr int16_t kDuplicateKey = 30;
constexpr int16_t kColumnCountMismatch = 57;
constexpr int16_t kNoRelation = -58;
constexpr int16_t kPassFailed = -60;
constexpr int16_t kReadLockFailed = -31;
constexpr int16_t kRasterFailed = -7;
constexpr int16_t kNotKeyable = 162;
constexpr int16_t kNotGrouped = 172;
constexpr int16_t kSortFailed = 188;
constexpr int16_t kNotSupported = 187;

constexpr char kContextAccessorName[] = "Statement_Context";

// A correlated subquery that failed when it ran again for a new outer value.
constexpr std::string_view kRecalculationFailed = "Fehler beim Neuberechnen der Anweisung"_ansi;

// This decides two things: IsKeyable keeps these types out of index keys, and the grouping pass
// leaves result columns of these types unset in the rows it emits.
bool IsUnkeyedType(int type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnRelation ||
           type == kColumnWideMemo;
}

bool IsKeyable(int type) {
    return !IsUnkeyedType(type) && TZadRelation::IsKeyableType(type);
}

// Equality is by the collation and not by code units, so two spellings that the collation treats
// as equal name the same thing wherever this file matches names or SQL texts.
bool SameName(std::u16string_view a, std::u16string_view b) {
    return CollateCompareW(a, b) == 0;
}

// Entry i of a key-field list: the column with its stored size and type.
void PutKeyField(TZadKeyFieldList& list, int i, TZadRelation& relation, int32_t column,
                 bool descending) {
    // An entry holds the column number in two bytes, low byte first and with the descending flag
    // mixed in, then the length in two bytes, then the type. Ascending column 3 with size 300
    // gives 3, 0, 44, 1 and the type byte, since 300 is 1 * 256 + 44. Nothing here checks i; the
    // callers stop at kMaxKeyFields. Column numbers start at 1, so two leading zero bytes mean an
    // empty list, which IndexWithFields relies on.
    const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
    auto number = static_cast<uint16_t>(column);
    if (descending) number |= kKeyFieldDescending;
    const auto length = static_cast<uint16_t>(relation.GetColumnSize(column));
    list[at] = static_cast<uint8_t>(number & 0xFF);
    list[at + 1] = static_cast<uint8_t>(number >> 8);
    list[at + 2] = static_cast<uint8_t>(length & 0xFF);
    list[at + 3] = static_cast<uint8_t>(length >> 8);
    list[at + 4] = static_cast<uint8_t>(relation.GetColumnType(column));
}

// A column definition as a field of CreateTempTable.
TZadFieldSpec SpecOf(const TZadColumnDef& def) {
    TZadFieldSpec spec;
    spec.Name = def.Name;
    spec.Type = def.Type;
    // Only the nullable bit is carried over; other flags of the source column do not reach the
    // temporary table.
    spec.Flags = static_cast<uint8_t>(def.Flags & kColumnFlagNullable);
    // Parameter means something different per type: a length for strings, decimals for numbers, a
    // precision for times. Enum columns use Text for their value list instead, and a definition
    // that matches none of the casts keeps the defaults of the spec.
    if (const auto* text = dynamic_cast<const TZadStringColumnDef*>(&def)) {
        spec.Parameter = text->GetLength();
    } else if (const auto* number = dynamic_cast<const TZadNumberColumnDef*>(&def)) {
        spec.Parameter = number->Decimals;
    } else if (const auto* time = dynamic_cast<const TZadTimeColumnDef*>(&def)) {
        spec.Parameter = time->Precision;
    } else if (const auto* values = dynamic_cast<const TZadEnumColumnDef*>(&def)) {
        spec.Text = rtl::AnsiToWide(TZadRelation::EnumValueListText(*values));
    }
    return spec;
}

// The tables of a SELECT's FROM list in written order, both sides of each
// join, left first. The walk keeps its own list: join depth is the parser's
// bounded nesting.
std::vector<TZadSqlTableReference*> TableReferencesOf(TZadSqlSelectExpression& select) {
    // The pointers returned belong to the tree of the select and hold only as long as that tree is
    // not rebuilt.
    std::vector<TZadSqlTableReference*> tables;
    std::vector<TZadSqlTableReference*> pending;
    // The list works as a stack, so the references go in backwards to come out forwards. For FROM
    // a, b JOIN c the stack starts as join, a; a is taken first, then the join puts down c and b,
    // and the outcome is a, b, c.
    for (auto it = select.References.Items.rbegin(); it != select.References.Items.rend(); ++it) {
        pending.push_back(it->get());
    }
    while (!pending.empty()) {
        TZadSqlTableReference* reference = pending.back();
        pending.pop_back();
        if (!reference->IsJoin) {
            tables.push_back(reference);
            continue;
        }
        // Right goes down before left, so that left is popped first.
        if (reference->Right != nullptr) pending.push_back(reference->Right.get());
        if (reference->Left != nullptr) pending.push_back(reference->Left.get());
    }
    return tables;
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

TZadQuery::TZadQuery(TZadLocalSession* session, std::unique_ptr<TZadSqlCommand> sqlCommand)
    : TZadDmlCommand(session, std::move(sqlCommand)), temporaryIndexes_(session) {
    // The hook captures this, which ties it to the life of the query object; the destructor takes
    // it out again. It has no return value, so a failed run can reach the code that is evaluating
    // the outer row only as an exception.
    GetSqlQuery().SetRecalcHook([this] {
        if (Execute() < 0) throw rtl::Exception(std::string(kRecalculationFailed));
    });
}

TZadQuery::~TZadQuery() {
    // The hook goes first, because the command tree belongs to the base part of the object and
    // still exists while this body runs. The holders are accessors on relations of the session and
    // are dropped before the base part goes as well.
    GetSqlQuery().SetRecalcHook(nullptr);
    IntermediateHolder.reset();
    ResultHolder.reset();
}

// The cast is unchecked: the constructor must have been given a TZadSqlQuery as its command.
TZadSqlQuery& TZadQuery::GetSqlQuery() const {
    return static_cast<TZadSqlQuery&>(*SqlCommand);
}

// Null tells the callers that the query is something other than one SELECT, such as a set
// operation or a bare table name, or that it has no table expression. The lookup goes through the
// tree on each call, so it follows the unwrapping done in SplitSubqueries.
TZadSqlSelectExpression* TZadQuery::SingleSelect() const {
    TZadSqlQuery& query = GetSqlQuery();
    return query.TableExpression != nullptr ? query.TableExpression->SingleSelect() : nullptr;
}

// Zero stands for no result, which fits the rest of the file, where relation numbers are tested as
// greater than 0.
uint16_t TZadQuery::GetResultRelationNo() const {
    return Result != nullptr ? Result->RelationNumber : uint16_t{0};
}

// Where the context lives depends on the stage. Until the result is built it is the member;
// afterwards it belongs to the row set. For a plain select that is Result, while for a grouped one
// Result is a temporary table, the first cast fails and Intermediate supplies it.
IZadDbContext* TZadQuery::GetContext() {
    if (Context != nullptr) return Context.get();
    if (auto* set = dynamic_cast<TZadResultSet*>(Result)) return set->GetContext();
    if (auto* set = dynamic_cast<TZadResultSet*>(Intermediate)) return set->GetContext();
    return nullptr;
}

// ---- Split and rename -----------------------------------------------------------------

int16_t TZadQuery::SplitSubqueries() {
    TZadSqlQuery& query = GetSqlQuery();
    if (query.TableExpression == nullptr) return 0;
    // A query of one bracketed query expression is the expression itself.
    for (int depth = 0; depth < kMaxSqlNesting; ++depth) {
        // Unwrapping stops at a second operand, a second term, a named table or a primary with
        // nothing nested. A query written as ((SELECT ...)) therefore loses one bracket level per
        // round until the SELECT itself is the expression, which is what lets SingleSelect find
        // it.
        TZadSqlTableExpression& e = *query.TableExpression;
        if (e.Right != nullptr || e.Term == nullptr || e.Term->Right != nullptr) break;
        auto* simple = dynamic_cast<TZadSqlTableSimplePrimitive*>(e.Term->Primary.get());
        if (simple == nullptr || !simple->TableName.empty() || simple->Nested == nullptr) break;
        // The assignment destroys the outer expression and with it e and simple, so neither may be
        // used after this line. The nested expression is taken out before that happens, and the
        // next round reads the tree afresh.
        query.TableExpression = simple->TakeNested(u"");
    }
    SplitTableExpression(*query.TableExpression);
    // The subcommands split their own subqueries in turn, so the descent reaches deeper levels by
    // recursion, and a negative result from below is passed up.
    return SubCommands != nullptr ? SubCommands->SplitSubqueries() : int16_t{0};
}

void TZadQuery::RenameSubqueryResults() {
    TZadSqlQuery& query = GetSqlQuery();
    if (query.TableExpression == nullptr) return;
    // One counter runs by reference through the whole walk, so the numbering continues from one
    // subquery to the next instead of starting again.
    int counter = 0;
    RenameInTableExpression(*query.TableExpression, counter);
}

// ---- Opening the tables -----------------------------------------------------------------

int16_t TZadQuery::OpenTableReference(std::u16string_view tableName, WideString& aliasName) {
    // Gives one table reference an alias relation of its own. The base table is opened only if the
    // session does not have it yet, and a virtual relation under a unique name is then laid over
    // it. With FROM t a, t b the base is shared, but a and b get separate aliases and so can stand
    // on different rows. The output parameter aliasName is written only on success.
    const AnsiString name = rtl::WideToAnsi(WideString(tableName));
    int16_t relation = Session->FindRelation(name);
    if (relation <= 0) {
        uint16_t permissions = kBasePermissions;
        if (Session->Exclusive) permissions |= kExclusivePermission;
        if (Session->ReadOnly) permissions |= kReadOnlyPermission;
        relation = Session->OpenTableWithPassword(name, WideString(), false, true, permissions);
        // Zero is no relation number either, so it is turned into an error; otherwise the caller,
        // which tests only for negative values, would take it for success.
        if (relation <= 0) return relation < 0 ? relation : kNoRelation;
    }
    TZadRelation* base = Session->GetRelation(static_cast<uint16_t>(relation));
    if (base == nullptr) return kNoRelation;
    const AnsiString alias = Session->MakeUniqueTableName("AliasFor" + base->GetTableName());
    const int16_t slot = Session->OpenVirtualRelation(*base, alias);
    if (slot <= 0) return slot < 0 ? slot : kNoRelation;
    // Membership in Relations is what makes OpenTables add an accessor for this alias to the
    // context. The temporary mark leaves the closing to the clean-up of temporaries in Unprepare.
    TableSetInclude(Relations, slot);
    Session->SetTemporary(static_cast<uint16_t>(slot), true);
    aliasName = rtl::AnsiToWide(alias);
    return 0;
}

// The variable r doubles as the stop signal: the loop conditions test it, so the first table that
// cannot be opened ends the walk and its error is returned further down.
int16_t TZadQuery::OpenTables() {
    TZadSqlQuery& query = GetSqlQuery();
    int16_t r = 0;
    if (query.TableExpression != nullptr) {
        // Every table reference of every SELECT, both sides of each join;
        // every named primary.
        for (TZadSqlTableExpression* e = query.TableExpression.get(); e != nullptr && r >= 0;
             e = e->Right.get()) {
            for (TZadSqlTableTerm* term = e->Term.get(); term != nullptr && r >= 0;
                 term = term->Right.get()) {
                TZadSqlTablePrimitive* primary = term->Primary.get();
                if (auto* simple = dynamic_cast<TZadSqlTableSimplePrimitive*>(primary)) {
                    // A primary without a name is a nested expression and has no table to open
                    // here.
                    if (simple->TableName.empty()) continue;
                    WideString alias;
                    r = OpenTableReference(simple->TableName, alias);
                    // The alias becomes the result name of the primary, and by that name
                    // BuildTableResult and BuildSetOperation look the relation up later.
                    if (r >= 0) simple->SetResultName(alias);
                } else if (auto* select = dynamic_cast<TZadSqlSelectExpression*>(primary)) {
                    // In written order, so that the context lists the
                    // tables as FROM does.
                    for (TZadSqlTableReference* reference : TableReferencesOf(*select)) {
                        WideString alias;
                        r = OpenTableReference(reference->TableName, alias);
                        // This leaves only the inner loop; the negative r then ends the two outer
                        // ones.
                        if (r < 0) break;
                        reference->OpenName = alias;
                    }
                }
            }
        }
    }
    // The context is made even when a table failed to open, and the error is returned only after
    // it covers the aliases that did open.
    Context = std::make_unique<TZadDbContext>(Session, uint8_t{0});
    // Accessors are added by ascending relation number, so their order is that of the slots the
    // aliases took.
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(Relations, n)) continue;
        Context->AddAccessor(std::make_unique<TZadAccessor>(*Session, kContextAccessorName,
                                                            static_cast<uint16_t>(n)));
    }
    if (r < 0) return r;
    // Stars can be replaced only now, because the column lists come from the opened aliases.
    if (TZadSqlSelectExpression* select = SingleSelect()) r = ExpandStars(*select);
    return r < 0 ? r : int16_t{0};
}

int16_t TZadQuery::ExpandStars(TZadSqlSelectExpression& select) {
    auto addColumns = [&](TZadSqlSelectExpression& target, uint16_t relationNo) {
        TZadRelation* relation = Session->GetRelation(relationNo);
        if (relation == nullptr) return;
        // Each generated column is qualified by its alias, so equal column names in two tables
        // stay apart when the expressions are bound.
        const WideString prefix = rtl::AnsiToWide(relation->GetTableName()) + u".";
        for (int32_t c = 1; c <= relation->GetColumnCount(); ++c) {
            auto element = std::make_unique<TZadSqlSelectElement>(
                TZadExpression::OfFactor(TZadSimpleFactor::MakeColumn(
                    prefix + rtl::AnsiToWide(relation->GetColumnName(c)))));
            target.AddElement(std::move(element), u"");
        }
    };
    const std::vector<TZadSqlTableReference*> references = TableReferencesOf(select);
    auto aliasOf = [&](const TZadSqlTableReference& reference) -> uint16_t {
        const int16_t n = Session->FindRelation(rtl::WideToAnsi(reference.GetOpenName()));
        return n > 0 ? static_cast<uint16_t>(n) : uint16_t{0};
    };
    // The alias of the reference a qualifier names.
    auto relationOf = [&](const WideString& name) -> uint16_t {
        // The first match in FROM order wins. A qualifier may be the correlation name, the table
        // name or the alias, so with FROM t a, t b the item t.* takes the columns of a.
        for (const TZadSqlTableReference* reference : references) {
            if (SameName(reference->CorrelationName, name) ||
                SameName(reference->TableName, name) || SameName(reference->GetOpenName(), name)) {
                return aliasOf(*reference);
            }
        }
        return 0;
    };
    // The count is fixed before the loop, because the list changes under it. Each round takes the
    // front element and appends it, or its expansion, at the end, so after count rounds the order
    // is the written one. With x and y as the columns of the table, the list a, *, b goes through
    // *, b, a and b, a, x, y to a, x, y, b.
    const int count = select.ElementCount();
    for (int i = 0; i < count; ++i) {
        auto [element, alias] = select.RemoveElement(0);
        // An element without an expression is a star; one with an expression goes back unchanged
        // together with its alias.
        if (element->Expression != nullptr) {
            select.AddElement(std::move(element), alias);
            continue;
        }
        if (!element->TableName.empty()) {
            const uint16_t relation = relationOf(element->TableName);
            if (relation == 0) return RecordError(kMsgUnknownName, element->TableName);
            addColumns(select, relation);
            continue;
        }
        // Every table in FROM order, whatever slots their aliases took.
        for (const TZadSqlTableReference* reference : references) {
            if (const uint16_t relation = aliasOf(*reference); relation != 0) {
                addColumns(select, relation);
            }
        }
    }
    return 0;
}

// ---- Result columns ---------------------------------------------------------------------

namespace {

// The two vectors run in parallel: entry i of Origins tells where the values of column i in Defs
// come from. Whoever adds to one must add to the other.
struct TBuiltColumns {
    std::vector<std::unique_ptr<TZadColumnDef>> Defs;
    std::vector<TZadColumnOrigin> Origins;

    // The name, made unique among the columns so far: "_1", "_2", ...
    // appended, the name cut so that the whole stays within 40 characters.
    void Add(std::unique_ptr<TZadColumnDef> def, TZadColumnOrigin origin) {
        // Each attempt starts from the base name again, so a third id becomes id_2 and not id_1_1.
        // If a name of 40 characters is already taken, the suffix _1 leaves room for 38 characters
        // of it, and the whole has 40 again.
        AnsiString base = def->Name;
        if (base.size() > kMaxColumnName) base.resize(kMaxColumnName);
        AnsiString name = base;
        for (int32_t n = 1; Taken(name) && n < 100000; ++n) {
            const std::string suffix = "_" + std::to_string(n);
            AnsiString cut = base;
            if (cut.size() + suffix.size() > kMaxColumnName) {
                cut.resize(kMaxColumnName - suffix.size());
            }
            name = cut + suffix;
        }
        def->Name = name;
        Defs.push_back(std::move(def));
        Origins.push_back(std::move(origin));
    }
    // A linear search by collation, so a name that differs from an earlier one only in ways the
    // collation ignores counts as taken and gets a suffix.
    bool Taken(const AnsiString& name) const {
        for (const auto& def : Defs) {
            if (CollateCompare(def->Name, name) == 0) return true;
        }
        return false;
    }
};

// MAX, MIN, MAXN, MINN, FIRST, LAST, PICK: the value keeps its column's type.
bool KeepsColumnType(const TZadFunction& function) {
    // The pick function is recognised by its class, the others by their function code; a function
    // that is neither does not keep the type.
    if (dynamic_cast<const TSqlPickFunction*>(&function) != nullptr) return true;
    const auto* standard = dynamic_cast<const TSqlStdFunction*>(&function);
    if (standard == nullptr) return false;
    return (standard->FunctionCode >= 1 && standard->FunctionCode <= 6) ||
           standard->FunctionCode == 11;
}

// The definition a result column takes from a column of a query relation.
std::unique_ptr<TZadColumnDef> DerivedColumn(TZadRelation& relation, int32_t column, bool loose) {
    // With loose set, the column can be null whatever the source says; BuildSelectResult asks for
    // that when several tables are read and for the columns of a grouped result. Without it the
    // definition is cloned as it is, apart from the wider real of level-1 tables: a size of 6
    // becomes 8.
    const TZadColumnDef& source = *relation.GetColumnDef(column);
    std::unique_ptr<TZadColumnDef> def;
    if (loose && source.Type == kColumnRecordId) {
        // A record id is carried on as a plain long integer, so the result column holds the number
        // without having the record id type itself.
        def = TZadColumnDef::CreateByType(kColumnLongInt, source.Name, kColumnFlagNullable);
    } else {
        def = source.Clone();
        if (loose) {
            def->SetNullable(true, 5);
        } else if (TZadVirtualRelation::Underlying(relation).GetTableLevel() == 1 &&
                   source.Type == kColumnFloat) {
            // Level-1 tables store 6-byte reals, results 8-byte doubles.
            def->Size = static_cast<int16_t>(def->Size + 2);
        }
    }
    // The source relation and column record which alias column the result column reads.
    def->SourceRelation = relation.RelationNumber;
    def->SourceColumn = static_cast<int16_t>(column);
    return def;
}

}  // namespace

// ---- Building the result ----------------------------------------------------------------

int16_t TZadQuery::BuildResult() {
    // The order of the tests matters. A right-hand operand of the expression means UNION or
    // EXCEPT, one of the term means INTERSECT, and only then is the query looked at as a single
    // SELECT or a single table. What fits none of these is reported as not supported.
    int16_t r = 0;
    try {
        TZadSqlQuery& query = GetSqlQuery();
        TZadSqlTableExpression* expression = query.TableExpression.get();
        if (expression == nullptr || expression->Term == nullptr) {
            return RecordError(kNotSupported);
        }
        if (expression->Right != nullptr) {
            // The build's own result is not what decides: an order index
            // that cannot be made leaves the result without one.
            r = BuildSetOperation(false);
            if (Result == nullptr && r < 0) return r;
            r = 0;
        } else if (expression->Term->Right != nullptr) {
            // Kind is set before the call because BuildSetOperation sets it only for the other
            // operators. Unlike in the branch above, a negative number is kept here, even one that
            // comes from the order index.
            Kind = kQueryIntersect;
            r = BuildSetOperation(true);
        } else if (TZadSqlSelectExpression* select = SingleSelect()) {
            r = BuildSelectResult(*select);
        } else if (expression->IsSingleTable()) {
            r = BuildTableResult();
        } else {
            r = RecordError(kNotSupported);
        }
    } catch (const EZadEngine& error) {
        r = RecordEngineError(error);
    }
    // A result made before a later step failed goes with the unprepare.
    if (r < 0 && Result != nullptr) Session->SetTemporary(Result->RelationNumber, true);
    // On success the query tree learns of its result relation, and an accessor is placed on it as
    // holder. ReleaseResults drops that holder before Unprepare closes the temporaries, and the
    // temporary mark set here makes the result one of them.
    if (r >= 0 && Result != nullptr) {
        Session->SetTemporary(Result->RelationNumber, true);
        GetSqlQuery().SetResultRelation(Result);
        ResultHolder = std::make_unique<TZadAccessor>(*Session, "Statement_ResultSetHolder",
                                                      Result->RelationNumber);
    }
    return r;
}

namespace {

// The bare column names of an expression, qualified by the relation of the
// context they name.
class TQualifyColumnsVisitor : public TZadSyntaxNodeVisitor {
public:
    TQualifyColumnsVisitor(TZadDbContext& context, TZadLocalSession& session)
        : context_(context), session_(session) {}
    // Returns true in each case, also where nothing is changed. Names that already contain a dot
    // and names the context does not know are left as they are; the latter may belong to a query
    // further out.
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
        if (kind != TZadSqlNodeKind::SimpleFactor) return true;
        auto* factor = static_cast<TZadSimpleFactor*>(&node);
        if (factor->Kind != TZadSimpleFactor::kColumn) return true;
        if (factor->Text.find(u'.') != WideString::npos) return true;
        int32_t column = 0;
        uint16_t relation = 0;
        if (!context_.FindContextColumn(factor->Text, false, column, relation)) return true;
        TZadRelation* found = session_.GetRelation(relation);
        if (found == nullptr) return true;
        // The factor is rewritten in place. If the relation found is called AliasForOrders, the
        // bare name Qty becomes AliasForOrders.Qty.
        factor->SetColumn(rtl::AnsiToWide(found->GetTableName()) + u"." + factor->Text);
        return true;
    }

private:
    TZadDbContext& context_;
    TZadLocalSession& session_;
};

// The column references of a walk.
class TColumnCollector : public TZadSyntaxNodeVisitor {
public:
    // Collects pointers to the factors in walk order, with repeats; the nodes stay owned by the
    // tree.
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
        if (kind != TZadSqlNodeKind::SimpleFactor) return true;
        auto* factor = static_cast<TZadSimpleFactor*>(&node);
        if (factor->Kind == TZadSimpleFactor::kColumn) Columns.push_back(factor);
        return true;
    }
    std::vector<TZadSimpleFactor*> Columns;
};

// The columns an item reads outside its aggregate calls.
std::vector<TZadSimpleFactor*> ColumnsOutsideAggregates(TZadExpression& expression) {
    // Two walks give the answer: the first gathers the columns below aggregate calls, the second
    // gathers them all, and the difference is returned. In SUM(a) + a the name a occurs twice as
    // two separate nodes, and only the second one comes back.
    class TAggregated : public TZadSyntaxNodeVisitor {
    public:
        bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
            if (!IsFunctionNode(kind)) return true;
            auto* function = static_cast<TZadFunction*>(&node);
            if (function->IsAggregate()) function->AcceptVisitor(Inside);
            return true;
        }
        TColumnCollector Inside;
    };
    TAggregated aggregated;
    expression.AcceptVisitor(aggregated);
    TColumnCollector all;
    expression.AcceptVisitor(all);
    std::vector<TZadSimpleFactor*> outside;
    for (TZadSimpleFactor* column : all.Columns) {
        const auto& inside = aggregated.Inside.Columns;
        // The comparison is by node address and not by name. By name, the a outside the SUM in
        // SUM(a) + a would count as covered.
        if (std::find(inside.begin(), inside.end(), column) == inside.end()) {
            outside.push_back(column);
        }
    }
    return outside;
}

// Goes through the conditions along Rest, through the terms along Next, and down into bracketed
// conditions. Only the left operand of a subquery comparison is qualified; the names inside the
// subquery belong to its own tables and are not touched. Below kMaxSqlNesting levels names stay as
// written.
void QualifyComparedOperands(TZadSearchCondition* condition, TQualifyColumnsVisitor& visitor,
                             int depth) {
    if (depth > kMaxSqlNesting) return;
    for (TZadSearchCondition* c = condition; c != nullptr; c = c->Rest.get()) {
        for (TZadBooleanTerm* term = c->Term.get(); term != nullptr; term = term->Next.get()) {
            TZadBooleanFactor* factor = term->Factor.get();
            if (factor == nullptr) continue;
            if (dynamic_cast<TZadSqlSubQueryComparison*>(factor) != nullptr) {
                if (factor->Left != nullptr) factor->Left->AcceptVisitor(visitor);
            } else if (factor->Nested != nullptr) {
                QualifyComparedOperands(factor->Nested.get(), visitor, depth + 1);
            }
        }
    }
}

}  // namespace

// Works in a fixed order: qualify the operands, check the grouping rules, build the row set, give
// it a sort order and, for grouped or DISTINCT selects, create the final table. The row set is
// Result at first and moves to Intermediate in the last step. If a step after its registration
// fails, the code at the end closes what was made.
int16_t TZadQuery::BuildSelectResult(TZadSqlSelectExpression& select) {
    // x IN (SELECT e ...) becomes EXISTS (SELECT e ... WHERE e = x): x moves
    // into the subquery, where a bare name would read the subquery's own
    // table. Qualified by the table it names here, it stays an outer value.
    if (Context != nullptr) {
        TQualifyColumnsVisitor qualify(*Context, *Session);
        QualifyComparedOperands(select.Where.get(), qualify, 0);
        QualifyComparedOperands(select.Having.get(), qualify, 0);
    }
    const bool aggregates = select.IsGrouped();
    // The columns the GROUP BY items read.
    TColumnCollector grouped;
    // The collector keeps the columns inside the GROUP BY items and not only the items themselves,
    // so for GROUP BY a + b both a and b count as grouped columns.
    for (int g = 0; g < select.GroupingCount(); ++g) select.Grouping(g).AcceptVisitor(grouped);
    // A column as its relation and number in the context (the GROUP BY
    // items are not bound yet); 0, 0 when the name finds none.
    const auto resolve = [&](const TZadSimpleFactor& column) -> std::pair<uint16_t, int32_t> {
        int32_t number = 0;
        uint16_t relation = 0;
        if (Context == nullptr ||
            !Context->FindContextColumn(column.Text, false, number, relation)) {
            return {0, 0};
        }
        return {relation, number};
    };
    // A column matches by its text or by the place it resolves to, so Qty and t.Qty agree if both
    // lead to the same column. The test for a nonzero relation is needed because two unknown names
    // both resolve to 0, 0 and would otherwise be equal.
    const auto isGrouped = [&](const TZadSimpleFactor& column) {
        const auto place = resolve(column);
        for (const TZadSimpleFactor* group : grouped.Columns) {
            if (SameName(group->Text, column.Text) ||
                (place.first != 0 && resolve(*group) == place)) {
                return true;
            }
        }
        return false;
    };
    // Every item without aggregate must be a GROUP BY item. An item with
    // one is computed once per group, so a column it reads outside its
    // aggregates must be one a GROUP BY item reads: any other has no one
    // value in a group (nor any, over no rows).
    std::vector<int> positions;  // per element: its column among items without aggregate
    // Counts the items without aggregate from 1, in step with the columns of the row set built
    // below. For city, SUM(x), year the positions are 1, 0, 2, where 0 means that the item has no
    // column there.
    int plain = 0;
    for (int i = 0; i < select.ElementCount(); ++i) {
        TZadExpression& expression = *select.Element(i).Expression;
        if (expression.HasAggregate()) {
            positions.push_back(0);
            for (const TZadSimpleFactor* column : ColumnsOutsideAggregates(expression)) {
                if (!isGrouped(*column)) return RecordError(kNotGrouped, expression.GetSqlText());
            }
            continue;
        }
        positions.push_back(++plain);
        if (!aggregates) continue;
        const WideString text = expression.GetSqlText();
        // Inside this loop the name grouped hides the column collector above. The test is also
        // stricter than isGrouped: the SQL text of the whole item must equal that of a GROUP BY
        // item, without resolving names to columns.
        bool grouped = false;
        for (int g = 0; g < select.GroupingCount() && !grouped; ++g) {
            grouped = SameName(select.Grouping(g).GetSqlText(), text);
        }
        if (!grouped) return RecordError(kNotGrouped, text);
    }

    // A join counts as two however many tables it nests, since all that matters is whether there
    // is more than one.
    int tables = 0;
    for (auto& reference : select.References.Items) tables += reference->IsJoin ? 2 : 1;
    const bool several = tables > 1;

    // The columns of the row set: the items without aggregate.
    TBuiltColumns columns;
    for (int i = 0; i < select.ElementCount(); ++i) {
        TZadExpression& expression = *select.Element(i).Expression;
        // Aggregates have no column in the row set; they are computed from its rows in
        // GroupingPass.
        if (expression.HasAggregate()) continue;
        const WideString& alias = select.Aliases.at(static_cast<size_t>(i));
        TZadSimpleFactor* factor = expression.SingleSimpleFactor();
        // A bound bare column is read directly from its alias. Other items, also a name that got
        // no accessor, become calculated columns below.
        if (expression.IsBareColumn() && factor != nullptr && factor->Accessor != nullptr) {
            TZadRelation* relation = factor->Accessor->GetRelation();
            auto def = DerivedColumn(*relation, factor->ColumnNo, several);
            if (!alias.empty()) def->Name = rtl::WideToAnsi(alias);
            columns.Add(std::move(def), TZadColumnOrigin{});
            continue;
        }
        const WideString text = expression.GetSqlText();
        // An expression without a known type is given a small integer column, and so is one whose
        // type number CreateByType cannot make a definition for.
        const int type = expression.ResultType == kSqlTypeUnset ? int{kColumnSmallInt}
                                                                : int{expression.ResultType};
        auto def = TZadColumnDef::CreateByType(type, rtl::WideToAnsi(alias.empty() ? text : alias),
                                               kExpressionColumnFlags);
        if (def == nullptr) {
            def = TZadColumnDef::CreateByType(kColumnSmallInt, rtl::WideToAnsi(text),
                                              kExpressionColumnFlags);
        }
        TZadColumnOrigin origin;
        origin.Kind = kOriginCalculated;
        // The expression is compiled again from its SQL text and kept by the column origin.
        // Prepare needs the context, so this has to happen before the context is handed to the row
        // set below.
        auto calculation = std::make_unique<TZadSqlCalculation>(Session->GetServices(), text);
        calculation->Parameters = GetSqlQuery().Variables;
        calculation->Prepare(*Context);
        origin.Calculation = std::move(calculation);
        columns.Add(std::move(def), std::move(origin));
    }

    auto set =
        std::make_unique<TZadResultSet>(Session, Session->MakeUniqueTableName("SimpleResultSet"));
    set->Flags = kResultSetFlags;
    set->SetColumns(std::move(columns.Defs), std::move(columns.Origins));
    // From here on the Context member is empty and the row set owns the context, so GetContext has
    // to go through the relation.
    set->SetContext(std::move(Context));
    const int16_t slot = Session->AddRelation(std::move(set));
    if (slot < 0) return slot;
    // The relation is looked up again by its slot, because the unique pointer was given to the
    // session. A negative slot has returned before this, with Result still null.
    Result = Session->GetRelation(static_cast<uint16_t>(slot));
    Session->SetTemporary(static_cast<uint16_t>(slot), true);
    auto& rowSet = static_cast<TZadResultSet&>(*Result);

    int16_t r = 0;
    WideString sort;
    // Without GROUP BY items the select is still two-stage if it aggregates or is DISTINCT; the
    // row set then gets no sort order, and ORDER BY is applied to the final table by the second
    // pass.
    if (select.GroupingCount() == 0) {
        if (aggregates || select.Distinct) {
            Kind = kQueryGrouped;
        } else {
            Kind = kQueryPlain;
            auto* context = dynamic_cast<TZadDbContext*>(rowSet.GetContext());
            TZadSqlQuery& query = GetSqlQuery();
            for (int k = 0; k < query.OrderBy.Count(); ++k) {
                const TZadSqlSortSpecification& item = query.OrderBy.Item(k);
                WideString name = item.Name;
                int32_t column = 0;
                uint16_t relation = 0;
                // An ORDER BY name may be that of a table column which the result shows under
                // another name. It is looked up in the context, and the select item reading that
                // column supplies the result name. For SELECT Qty AS q ... ORDER BY Qty DESC the
                // sort text becomes -${q}. A name the context does not know, such as an alias,
                // stays as written.
                if (context != nullptr &&
                    context->FindContextColumn(name, false, column, relation)) {
                    for (int i = 0; i < select.ElementCount(); ++i) {
                        TZadExpression& e = *select.Element(i).Expression;
                        TZadSimpleFactor* f = e.SingleSimpleFactor();
                        if (!e.IsBareColumn() || f == nullptr || f->Accessor == nullptr) continue;
                        if (f->Accessor->GetRelationNumber() == relation && f->ColumnNo == column &&
                            positions[static_cast<size_t>(i)] > 0) {
                            name = rtl::AnsiToWide(
                                Result->GetColumnName(positions[static_cast<size_t>(i)]));
                            break;
                        }
                    }
                }
                if (!sort.empty()) sort += u",";
                if (!item.Ascending) sort += u"-";
                sort += u"${" + name + u"}";
            }
        }
    } else {
        // The row set is sorted by the GROUP BY columns, for instance ${city}, ${year}.
        // GroupingPass depends on this: it compares only neighbouring rows, so the rows of one
        // group must follow one another.
        Kind = kQueryGrouped;
        for (int g = 0; g < select.GroupingCount(); ++g) {
            const WideString text = select.Grouping(g).GetSqlText();
            int found = 0;
            for (int i = 0; i < select.ElementCount() && found == 0; ++i) {
                if (positions[static_cast<size_t>(i)] > 0 &&
                    SameName(select.Element(i).Expression->GetSqlText(), text)) {
                    found = positions[static_cast<size_t>(i)];
                }
            }
            // A GROUP BY item has to stand in the select list too, since the row set has columns
            // only for select items and could not be sorted by anything else.
            if (found == 0) {
                r = RecordError(kNotGrouped, text);
                break;
            }
            if (!sort.empty()) sort += u", ";
            // The column by its name: a position reads as a name here.
            sort += u"${" + rtl::AnsiToWide(Result->GetColumnName(found)) + u"}";
        }
    }
    if (r >= 0 && !sort.empty() && rowSet.SetOrderBy(&sort) < 0) r = RecordError(kSortFailed);
    if (r >= 0 && Kind == kQueryGrouped) {
        // The row set becomes the source of the second stage, and Result is left null until the
        // final table exists, so the error branch below can tell the two apart.
        Intermediate = Result;
        Result = nullptr;
        IntermediateHolder = std::make_unique<TZadAccessor>(
            *Session, "Statement_IntermediateHolder", Intermediate->RelationNumber);
        // These columns cover each select item, aggregates included, in list order. Column i + 1
        // therefore belongs to element i, which emitRow and DistinctCopy count on when they write.
        TBuiltColumns final;
        for (int i = 0; i < select.ElementCount(); ++i) {
            TZadExpression& expression = *select.Element(i).Expression;
            const WideString& alias = select.Aliases.at(static_cast<size_t>(i));
            TZadSimpleFactor* factor = expression.SingleSimpleFactor();
            std::unique_ptr<TZadColumnDef> def;
            if (expression.IsBareColumn() && factor != nullptr && factor->Accessor != nullptr) {
                def = DerivedColumn(*factor->Accessor->GetRelation(), factor->ColumnNo, true);
            } else if (factor != nullptr && factor->Function != nullptr &&
                       factor->Function->IsAggregate() && KeepsColumnType(*factor->Function) &&
                       factor->Function->ArgumentCount() > 0 &&
                       factor->Function->Argument(0).IsBareColumn() &&
                       factor->Function->Argument(0).SingleSimpleFactor()->Accessor != nullptr &&
                       expression.Term->Rest == nullptr && expression.Rest == nullptr) {
                // Reached only if the call is the whole expression, which the two tests for a null
                // Rest ensure. MAX(Price) takes over the definition of Price, but MAX(Price) + 1
                // goes by its computed type below. The column is named by the SQL text of the
                // expression and not by its argument.
                TZadSimpleFactor* argument = factor->Function->Argument(0).SingleSimpleFactor();
                def = DerivedColumn(*argument->Accessor->GetRelation(), argument->ColumnNo, true);
                def->Name = rtl::WideToAnsi(expression.GetSqlText());
            } else {
                const int type = expression.ResultType == kSqlTypeUnset
                                     ? int{kColumnSmallInt}
                                     : int{expression.ResultType};
                def = TZadColumnDef::CreateByType(type, rtl::WideToAnsi(expression.GetSqlText()),
                                                  kExpressionColumnFlags);
                if (def == nullptr) {
                    def = TZadColumnDef::CreateByType(kColumnSmallInt,
                                                      rtl::WideToAnsi(expression.GetSqlText()),
                                                      kExpressionColumnFlags);
                }
            }
            // An alias replaces whichever name the branches chose, and Add then makes it unique.
            if (!alias.empty()) def->Name = rtl::WideToAnsi(alias);
            final.Add(std::move(def), TZadColumnOrigin{});
        }
        TZadFieldSpecList specs;
        for (const auto& def : final.Defs) specs.push_back(SpecOf(*def));
        const int16_t table = Session->CreateTempTable("GroupResultSet", specs);
        if (table < 0) {
            r = table;
        } else {
            Result = Session->GetRelation(static_cast<uint16_t>(table));
        }
    } else if (r >= 0) {
        // Only a plain select limits the row set itself. When grouping, TOP counts finished
        // groups, so the limit cannot cut the rows that feed them.
        rowSet.SetRowLimit(select.Top);
    }
    if (r < 0) {
        // Each holder is dropped before its relation is closed, as in ReleaseResults. With Result
        // null again, BuildResult sees that no result was left behind.
        IntermediateHolder.reset();
        if (Intermediate != nullptr) {
            Session->CloseRelation(Intermediate->RelationNumber, false, true);
            Intermediate = nullptr;
        }
        ResultHolder.reset();
        if (Result != nullptr) {
            Session->CloseRelation(Result->RelationNumber, false, true);
            Result = nullptr;
        }
    }
    return r;
}

// Gives a bare table name one of two results. Modes 1 and 3 make a separate result set with its
// own plan, which Execute fills; the other modes open a second virtual relation over the table,
// and then the rows are read from the table itself with no filling at all.
int16_t TZadQuery::BuildTableResult() {
    auto* primary = static_cast<TZadSqlTableSimplePrimitive*>(
        GetSqlQuery().TableExpression->Term->Primary.get());
    const WideString aliasName = primary->GetName();
    const int16_t aliasNo = Session->FindRelation(rtl::WideToAnsi(aliasName));
    if (aliasNo <= 0) return kNoRelation;
    TZadRelation* alias = Session->GetRelation(static_cast<uint16_t>(aliasNo));
    TZadSqlQuery& query = GetSqlQuery();
    if (ResultMode == 1 || ResultMode == 3) {
        TBuiltColumns columns;
        for (int32_t c = 1; c <= alias->GetColumnCount(); ++c) {
            auto def = alias->GetColumnDef(c)->Clone();
            def->SourceRelation = alias->RelationNumber;
            def->SourceColumn = static_cast<int16_t>(c);
            // These are added without TBuiltColumns::Add, so the names stay exactly as the table
            // has them.
            columns.Defs.push_back(std::move(def));
            columns.Origins.emplace_back();
        }
        auto set =
            std::make_unique<TZadResultSet>(Session, Session->MakeUniqueTableName("KeySetResult"));
        set->SetColumns(std::move(columns.Defs), std::move(columns.Origins));
        auto plan = std::make_unique<TZadQueryExecutionPlan>(Session, &Session->LinkModel());
        // The plan is built on the context while this object still owns it; two lines further on
        // the context belongs to the set.
        plan->BuildSingle(*Context, alias->RelationNumber);
        TZadResultSet* stored = set.get();
        set->SetContext(std::move(Context));
        TZadQueryExecutionPlan* kept = plan.get();
        set->SetPlan(std::move(plan));
        const int16_t slot = Session->AddRelation(std::move(set));
        if (slot < 0) return slot;
        // The plan is owned by the set, so the raw pointer is kept only after the session has
        // accepted the set. FillResultSet reads it later to ask for fetch errors.
        plan_ = kept;
        Result = Session->GetRelation(static_cast<uint16_t>(slot));
        if (query.OrderBy.Count() > 0) {
            const WideString text = query.OrderBy.GetOrderIndexText();
            return stored->SetOrderBy(&text);
        }
        return 0;
    }
    const AnsiString name = Session->MakeUniqueTableName("TableResultSet");
    const int16_t slot = Session->OpenVirtualRelation(*alias, name);
    if (slot < 0) return slot;
    Result = Session->GetRelation(static_cast<uint16_t>(slot));
    if (query.OrderBy.Count() == 0) return 0;
    // The index key from the ORDER BY items, on the table's own columns.
    TZadKeyFieldList list{};
    // At most kMaxKeyFields items go into the key; ORDER BY items beyond that are not looked at.
    int fields = 0;
    for (int k = 0; k < query.OrderBy.Count() && fields < kMaxKeyFields; ++k) {
        const TZadSqlSortSpecification& item = query.OrderBy.Item(k);
        WideString column = item.Name;
        // The part before the last dot must name this one table, by its alias, its table name or
        // its correlation name. Anything else is reported as an unknown name, not ignored.
        const size_t dot = column.rfind(u'.');
        if (dot != WideString::npos) {
            const WideString qualifier = column.substr(0, dot);
            if (!SameName(qualifier, aliasName) && !SameName(qualifier, primary->TableName) &&
                !SameName(qualifier, primary->CorrelationName)) {
                return RecordError(kMsgUnknownName, item.Name);
            }
            column = column.substr(dot + 1);
        }
        // A column name is tried before a position, so ORDER BY 2 means the second column only if
        // no column is called 2. The check for empty digits is needed because all_of is true for
        // an empty string.
        int32_t number = Result->FindColumn(rtl::WideToAnsi(column));
        if (number <= 0) {
            const AnsiString digits = rtl::WideToAnsi(column);
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                               [](char c) { return c >= '0' && c <= '9'; })) {
                number = std::atoi(digits.c_str());
            }
        }
        if (number <= 0 || number > Result->GetColumnCount()) {
            return RecordError(kMsgUnknownName, item.Name);
        }
        PutKeyField(list, fields++, *Result, number, !item.Ascending);
    }
    const int16_t index = temporaryIndexes_.FindOrMake(*Result, list, false);
    if (index < 0) {
        // Without an index the relation has no order to offer, so the number is put back to the
        // no-index value before the error is returned.
        OrderIndex = kNoOrderIndex;
        return index;
    }
    OrderIndex = static_cast<uint8_t>(index);
    return 0;
}

// ---- ORDER BY keys over a result relation ------------------------------------------------

namespace {

// The result form: ORDER BY items (column numbers or result column names),
// then every other keyable column. 0, or -50 / -162 with the error recorded
// by the caller through code.
int16_t ResultOrderKey(TZadRelation& result, const TZadSqlSortSpecificationList& order,
                       TZadKeyFieldList& list, int16_t& code, WideString& text) {
    list.fill(0);
    int fields = 0;
    // Indexed directly by column number, which starts at 1, hence the one extra entry.
    std::vector<bool> used(static_cast<size_t>(result.GetColumnCount()) + 1, false);
    for (int k = 0; k < order.Count() && fields < kMaxKeyFields; ++k) {
        const TZadSqlSortSpecification& item = order.Item(k);
        // Three readings are tried in turn: the full name, the part after the last dot, and a
        // position. So t.Qty finds the result column Qty, and 2 finds the second column if none
        // has that name. The position is limited to five digits, which keeps atoi well within the
        // range of int.
        int32_t column = result.FindColumn(rtl::WideToAnsi(item.Name));
        if (column <= 0) {
            const size_t dot = item.Name.rfind(u'.');
            if (dot != WideString::npos) {
                column = result.FindColumn(rtl::WideToAnsi(item.Name.substr(dot + 1)));
            }
        }
        if (column <= 0) {
            const AnsiString digits = rtl::WideToAnsi(item.Name);
            if (!digits.empty() && digits.size() < 6 &&
                std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                column = std::atoi(digits.c_str());
            }
        }
        if (column <= 0 || column > result.GetColumnCount()) {
            code = kMsgUnknownName;
            text = item.Name;
            return -kMsgUnknownName;
        }
        if (!IsKeyable(result.GetColumnType(column))) {
            code = kNotKeyable;
            text = item.Name;
            return -kNotKeyable;
        }
        // A column named twice enters the key once, with the direction of its first mention.
        if (used[static_cast<size_t>(column)]) continue;
        used[static_cast<size_t>(column)] = true;
        PutKeyField(list, fields++, result, column, !item.Ascending);
    }
    // The remaining keyable columns follow in ascending order as far as there is room. With
    // columns a, b, c and ORDER BY c DESC the key is c descending, a, b. It sorts as asked and, in
    // a unique index, also tells rows apart by their other columns; callers that want only the
    // ordering cut the list afterwards.
    for (int32_t c = 1; c <= result.GetColumnCount() && fields < kMaxKeyFields; ++c) {
        if (used[static_cast<size_t>(c)] || !IsKeyable(result.GetColumnType(c))) continue;
        PutKeyField(list, fields++, result, c, false);
    }
    return 0;
}

// An index with exactly the list, found or made (a table's through the
// query's temporary indexes); its number or a negative error.
int16_t IndexWithFields(TZadRelation& relation, const TZadKeyFieldList& list, bool unique,
                        TZadTemporaryIndexes& temporary) {
    // Column number 0 in the first entry means that no field was put in, and there is nothing to
    // index.
    if (list[0] == 0 && list[1] == 0) return -1;
    // Existing indexes are tried first, so a query that runs again takes up the index of its
    // earlier run. Fields and uniqueness must both match: a plain index would let duplicates
    // through where a unique one is wanted, and a unique one would refuse rows that should stay.
    for (int16_t n = 0; n <= relation.GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        if (!relation.EnsureIndexLoaded(n) || temporary.IsForeign(relation, n)) continue;
        TZadIndexFile* file = relation.GetIndexFile(n);
        if (file == nullptr) continue;
        if (SameKeyFields(file->KeyFields(), kMaxKeyFields - 1, list) &&
            file->IsUnique() == unique) {
            return n;
        }
    }
    return temporary.Make(relation, list, unique);
}

}  // namespace

// ---- Set operations -----------------------------------------------------------------------

namespace {

bool IsNumberType(int type) {
    switch (type) {
        case kColumnSmallInt:
        case kColumnFloat:
        case kColumnByte:
        case kColumnRecordId:
        case kColumnLongInt:
        case kColumnHugeInt:
            return true;
        default:
            return false;
    }
}

bool IsTextType(int type) {
    return type == kColumnChar || type == kColumnString || type == kColumnWideString ||
           type == kColumnMemo || type == kColumnWideMemo || type == kColumnGuid;
}

// The answer depends on which side is the model, so BuildSetOperation asks both ways round. With a
// record id and a float, the record id as model accepts only whole-number types and says no, while
// the float as model accepts the record id; the result column is then a float. Enums match only
// enums with the same value list.
bool Compatible(const TZadColumnDef& model, const TZadColumnDef& other) {
    switch (model.Type) {
        case kColumnEnum: {
            const auto* a = dynamic_cast<const TZadEnumColumnDef*>(&model);
            const auto* b = dynamic_cast<const TZadEnumColumnDef*>(&other);
            return a != nullptr && b != nullptr &&
                   TZadRelation::EnumValueListText(*a) == TZadRelation::EnumValueListText(*b);
        }
        case kColumnRecordId:
            return other.Type == kColumnSmallInt || other.Type == kColumnByte ||
                   other.Type == kColumnRecordId || other.Type == kColumnLongInt;
        case kColumnLink:
        case kColumnRelation:
            return other.Type == kColumnLink || other.Type == kColumnRelation;
        case kColumnBlob:
            return other.Type == kColumnBlob;
        default:
            break;
    }
    if (model.Type == other.Type) return true;
    if (IsNumberType(model.Type) && IsNumberType(other.Type)) return true;
    if (IsTextType(model.Type) && IsTextType(other.Type)) return true;
    return false;
}

}  // namespace

// Expects both operands to be relations already, found by the names of their primaries. It pairs
// the columns, derives a common type for each pair, creates the result table and chooses its
// index. Errors in the pairing are raised as exceptions, which BuildResult records.
int16_t TZadQuery::BuildSetOperation(bool intersect) {
    TZadSqlQuery& query = GetSqlQuery();
    TZadSqlTableExpression& expression = *query.TableExpression;
    TZadSqlTablePrimitive* leftPrimary = expression.Term->Primary.get();
    TZadSqlTablePrimitive* rightPrimary = nullptr;
    const std::optional<TZadSqlColumnList>* corresponding = nullptr;
    if (intersect) {
        rightPrimary = expression.Term->Right->Primary.get();
        setAll_ = expression.Term->All;
        corresponding = &expression.Term->CorrespondingColumns;
        setIsUnion_ = false;
        setIsExcept_ = false;
    } else {
        rightPrimary = expression.Right->Term->Primary.get();
        setAll_ = expression.All;
        corresponding = &expression.CorrespondingColumns;
        setIsUnion_ = expression.IsUnion;
        setIsExcept_ = !expression.IsUnion;
        // EXCEPT has no kind of its own and stays undecided. Execute recognises it by the
        // right-hand operand of the expression instead.
        Kind = setIsUnion_ ? kQueryUnion : kQueryUndecided;
    }
    const int16_t leftNo = Session->FindRelation(rtl::WideToAnsi(leftPrimary->GetName()));
    const int16_t rightNo = Session->FindRelation(rtl::WideToAnsi(rightPrimary->GetName()));
    if (leftNo <= 0 || rightNo <= 0) return kNoRelation;
    // Numbers are stored and not pointers; ExecuteSetOperation looks the relations up again each
    // time it runs.
    leftOperand_ = static_cast<uint16_t>(leftNo);
    rightOperand_ = static_cast<uint16_t>(rightNo);
    TZadRelation& left = *Session->GetRelation(leftOperand_);
    TZadRelation& right = *Session->GetRelation(rightOperand_);

    // Column matching.
    leftColumns_.clear();
    rightColumns_.clear();
    if (!corresponding->has_value()) {
        // Without CORRESPONDING the columns pair up by position, so both sides need the same
        // number. With a column list only the listed names take part, in list order. With
        // CORRESPONDING alone each left column must have a namesake on the right. In each case
        // entry k of the two vectors feeds result column k + 1.
        if (left.GetColumnCount() != right.GetColumnCount()) {
            RaiseEngineError(kColumnCountMismatch);
        }
        for (int32_t c = 1; c <= left.GetColumnCount(); ++c) {
            leftColumns_.push_back(static_cast<int16_t>(c));
            rightColumns_.push_back(static_cast<int16_t>(c));
        }
    } else if (!(*corresponding)->empty()) {
        for (const WideString& name : **corresponding) {
            const int32_t a = left.FindColumn(rtl::WideToAnsi(name));
            const int32_t b = right.FindColumn(rtl::WideToAnsi(name));
            if (a <= 0 || b <= 0) RaiseEngineError(kMsgUnknownName, name);
            leftColumns_.push_back(static_cast<int16_t>(a));
            rightColumns_.push_back(static_cast<int16_t>(b));
        }
    } else {
        for (int32_t c = 1; c <= left.GetColumnCount(); ++c) {
            const int32_t b = right.FindColumn(left.GetColumnName(c));
            if (b <= 0) RaiseEngineError(kMsgUnknownName, left.GetColumnName(c));
            leftColumns_.push_back(static_cast<int16_t>(c));
            rightColumns_.push_back(static_cast<int16_t>(b));
        }
    }

    // The result table's columns.
    TZadFieldSpecList specs;
    for (size_t k = 0; k < leftColumns_.size(); ++k) {
        const TZadColumnDef& a = *left.GetColumnDef(leftColumns_[k]);
        const TZadColumnDef& b = *right.GetColumnDef(rightColumns_[k]);
        const TZadColumnDef* model = nullptr;
        if (Compatible(a, b)) {
            model = &a;
        } else if (Compatible(b, a)) {
            model = &b;
        } else {
            RaiseEngineError(kMsgTypeMismatch, AnsiString(ColumnTypeName(a.Type)) + "<->" +
                                                   AnsiString(ColumnTypeName(b.Type)));
        }
        const TZadColumnDef& other = model == &a ? b : a;
        TZadFieldSpec spec = SpecOf(*model);
        // One nullable side is enough to make the result column nullable, since rows of both sides
        // may end up in it.
        if (other.GetNullable() || model->GetNullable()) spec.Flags |= kColumnFlagNullable;
        const auto* ta = dynamic_cast<const TZadStringColumnDef*>(model);
        const auto* tb = dynamic_cast<const TZadStringColumnDef*>(&other);
        // The larger parameter wins, so strings of lengths 10 and 30 share a column of length 30
        // and neither side is cut. Decimals and time precision follow the same rule.
        if (ta != nullptr && tb != nullptr)
            spec.Parameter = std::max(ta->GetLength(), tb->GetLength());
        const auto* na = dynamic_cast<const TZadNumberColumnDef*>(model);
        const auto* nb = dynamic_cast<const TZadNumberColumnDef*>(&other);
        if (model->Type == kColumnFloat && other.Type == kColumnFloat && na && nb) {
            spec.Parameter = std::max(na->Decimals, nb->Decimals);
        }
        const auto* ma = dynamic_cast<const TZadTimeColumnDef*>(model);
        const auto* mb = dynamic_cast<const TZadTimeColumnDef*>(&other);
        if (ma != nullptr && mb != nullptr) spec.Parameter = std::max(ma->Precision, mb->Precision);
        // Record ids and relation links are stored in the result as ordinary values: a long
        // integer for the first, a wide string of 255 for the second.
        if (spec.Type == kColumnRecordId) {
            spec.Type = kColumnLongInt;
            spec.Parameter = 0;
            spec.Text.clear();
        } else if (spec.Type == kColumnRelation) {
            spec.Type = kColumnWideString;
            spec.Parameter = 255;
            spec.Text.clear();
        }
        specs.push_back(std::move(spec));
    }
    const int16_t table = Session->CreateTempTable("SetOpResult", specs);
    if (table < 0) {
        // The creation reports a negative number; it is negated again for the exception and joined
        // by the argument that the services hold for the last error.
        RaiseEngineError(static_cast<int16_t>(-table), Session->GetServices()->ErrorArgument);
    }
    Result = Session->GetRelation(static_cast<uint16_t>(table));

    const bool ordered = query.OrderBy.Count() > 0;
    TZadKeyFieldList list{};
    int16_t code = 0;
    WideString text;
    // UNION ALL needs an index only for ORDER BY, and then one that is not unique. A plain UNION
    // gets a unique index over the full key, and this index removes the duplicates:
    // ExecuteSetOperation simply posts the rows and passes over those that are refused.
    if (setIsUnion_) {
        if (setAll_ && !ordered) return 0;
        if (setAll_) {
            // The ORDER BY items alone.
            TZadSqlSortSpecificationList none;
            int16_t r = ResultOrderKey(*Result, query.OrderBy, list, code, text);
            if (r < 0) return RecordError(code, text);
            // Keep only the ORDER BY fields.
            const int count = query.OrderBy.Count();
            for (size_t at = static_cast<size_t>(count) * kKeyFieldEntrySize; at < list.size();
                 ++at) {
                list[at] = 0;
            }
        } else if (ResultOrderKey(*Result, query.OrderBy, list, code, text) < 0) {
            return RecordError(code, text);
        }
        const int16_t index = IndexWithFields(*Result, list, !setAll_, temporaryIndexes_);
        if (index < 0) return index;
        // The index that removes duplicates exists for an unordered UNION too, but it is announced
        // as the order of the result only if an ORDER BY was written.
        if (ordered) OrderIndex = static_cast<uint8_t>(index);
        return 0;
    }
    if (!ordered) return 0;
    if (ResultOrderKey(*Result, query.OrderBy, list, code, text) < 0)
        return RecordError(code, text);
    // EXCEPT and INTERSECT drop duplicates while reading the left side, so the index serves
    // ordering only and is cut down to the ORDER BY entries.
    const int count = query.OrderBy.Count();
    for (size_t at = static_cast<size_t>(count) * kKeyFieldEntrySize; at < list.size(); ++at)
        list[at] = 0;
    const int16_t index = Result->FindIndexByFields(list, false, true);
    if (index < 0) {
        OrderIndex = kNoOrderIndex;
        return index;
    }
    OrderIndex = static_cast<uint8_t>(index);
    return 0;
}

// UNION copies both sides one after the other. EXCEPT and INTERSECT read the left side in key
// order and look each row up in an index on the right side. The result is emptied first, so a
// further run does not add to the rows of the last one.
int32_t TZadQuery::ExecuteSetOperation() {
    TZadRelation& left = *Session->GetRelation(leftOperand_);
    TZadRelation& right = *Session->GetRelation(rightOperand_);
    // Copies the listed columns of the current row into result columns 1, 2 and so on. If a step
    // after NewRecord fails, the begun record is cancelled, so the next call does not meet a
    // half-filled one. The error number goes back unchanged, because the callers treat a duplicate
    // key differently from other errors.
    auto copyRow = [&](TZadAccessor& from, TZadAccessor& to,
                       const std::vector<int16_t>& columns) -> int16_t {
        int16_t r = to.NewRecord();
        if (r < 0) return r;
        for (size_t k = 0; k < columns.size(); ++k) {
            TZadVariant value;
            r = from.GetFieldValue(columns[k], value);
            if (r >= 0) r = to.SetFieldValue(static_cast<int32_t>(k + 1), value);
            if (r < 0) {
                to.Cancel();
                return r;
            }
        }
        r = to.PostRecord();
        if (r < 0) to.Cancel();
        return r;
    };
    if (setIsUnion_) {
        if (Result->EmptyTable() < 0) return kPassFailed;
        TZadAccessor to(*Session, "ResultSet", Result->RelationNumber);
        for (int side = 0; side < 2; ++side) {
            TZadAccessor from(*Session, "IntermediateResult",
                              side == 0 ? leftOperand_ : rightOperand_);
            const auto& columns = side == 0 ? leftColumns_ : rightColumns_;
            for (int16_t s = from.First(); s >= 0; s = from.Next()) {
                const int16_t r = copyRow(from, to, columns);
                // A duplicate key is the normal way for a plain UNION to drop a repeated row;
                // other errors end the run.
                if (r < 0 && r != -kDuplicateKey) return r;
            }
        }
        return 0;
    }
    // The passes below need an index over each operand, and an operand that is itself a result set
    // is turned down before one is sought.
    if (dynamic_cast<TZadResultSet*>(&TZadVirtualRelation::Underlying(left)) != nullptr ||
        dynamic_cast<TZadResultSet*>(&TZadVirtualRelation::Underlying(right)) != nullptr) {
        return RecordError(kNotSupported);
    }
    if (Result->EmptyTable() < 0) return kPassFailed;
    // Keys contain the keyable columns only, up to kMaxKeyFields. If a side has none, the list
    // stays empty, IndexWithFields answers -1 and the run ends with kPassFailed.
    auto indexOver = [this](TZadRelation& relation, const std::vector<int16_t>& columns,
                            TZadKeyFieldList& list) -> int16_t {
        list.fill(0);
        int fields = 0;
        for (int16_t c : columns) {
            if (!IsKeyable(relation.GetColumnType(c)) || fields >= kMaxKeyFields) continue;
            PutKeyField(list, fields++, relation, c, false);
        }
        return IndexWithFields(relation, list, false, temporaryIndexes_);
    };
    TZadKeyFieldList leftList{}, rightList{};
    const int16_t leftIndex = indexOver(left, leftColumns_, leftList);
    const int16_t rightIndex = indexOver(right, rightColumns_, rightList);
    if (leftIndex < 0 || rightIndex < 0) return kPassFailed;
    TZadAccessor from(*Session, "IntermediateResult", leftOperand_);
    TZadAccessor probe(*Session, "IntermediateResult", rightOperand_);
    TZadAccessor to(*Session, "ResultSet", Result->RelationNumber);
    // Reading in key order puts equal rows next to each other, so one remembered key is enough to
    // find repeats.
    from.SetAccess(IZadAccessor::kIndexOrder, leftIndex);
    const int32_t leftKeySize = KeyBufferSize(leftList, kMaxKeyFields - 1);
    const int32_t rightKeySize = KeyBufferSize(rightList, kMaxKeyFields - 1);
    std::vector<uint8_t> previous(static_cast<size_t>(leftKeySize), 0);
    std::vector<uint8_t> current(static_cast<size_t>(leftKeySize), 0);
    std::vector<uint8_t> rightRecord(static_cast<size_t>(std::max(right.GetRecordSize(), 1)), 0);
    std::vector<uint8_t> key(static_cast<size_t>(rightKeySize), 0);
    // The buffer for the previous key starts as zeros, which could equal a real first key; the
    // flag keeps that row from being taken for a repeat.
    bool first = true;
    for (int16_t s = from.First(); s >= 0; s = from.Next()) {
        left.BuildKey(from.GetRecordBuffer(), leftList, current.data(), 0);
        // With left rows 1, 1, 2 and a right row 1, INTERSECT yields 1 and EXCEPT yields 2. With
        // ALL the repeat is not passed over and INTERSECT yields 1, 1, because each left row is
        // tested for itself.
        if (!first && !setAll_ && left.KeyFieldsEqual(previous.data(), current.data(), leftList)) {
            continue;
        }
        first = false;
        previous = current;
        bool found = false;
        // The two sides may store the same value in different types and sizes, so the left key
        // cannot be used on the right index. The left values are first converted into a record of
        // the right relation, and the key is built from that.
        right.InitRecord(rightRecord.data());
        bool copied = true;
        for (size_t k = 0; k < leftColumns_.size() && copied; ++k) {
            copied = right.CopyFieldFrom(from.GetRecordBuffer(),
                                         *left.GetColumnDef(leftColumns_[k]), rightColumns_[k],
                                         rightRecord.data(), left.GetTableLevel()) >= 0;
        }
        // If a value cannot be converted, no right row is looked for and found stays false: EXCEPT
        // keeps the row and INTERSECT drops it.
        if (copied) {
            right.BuildKey(rightRecord.data(), rightList, key.data(), 0);
            bool exact = true;
            found = probe.FindKey(rightIndex, key.data(), exact) > 0 && exact;
        }
        // One comparison serves both operators: INTERSECT copies the row if it was found, EXCEPT
        // if it was not.
        if (found == (Kind == kQueryIntersect)) {
            const int16_t r = copyRow(from, to, leftColumns_);
            if (r < 0 && r != -kDuplicateKey) return r;
        }
    }
    return 0;
}

// ---- Bind, execute, unprepare ------------------------------------------------------------

int16_t TZadQuery::Bind() {
    // Only plain and grouped selects get their plan here. The key-set form has had one since the
    // build, and set operations read their operands directly.
    int16_t r = TZadCommand::Bind();
    if (r < 0 || (Kind != kQueryPlain && Kind != kQueryGrouped)) return r;
    auto* set = dynamic_cast<TZadResultSet*>(Kind == kQueryPlain ? Result : Intermediate);
    if (set == nullptr || set->GetContext() == nullptr) return r;
    try {
        auto plan = std::make_unique<TZadQueryExecutionPlan>(Session, &Session->LinkModel());
        // This has to be set before the build, so that the indexes the plan makes are registered
        // with the query and go with DropAll in Unprepare.
        plan->TemporaryIndexes = &temporaryIndexes_;
        r = plan->BuildForSelect(GetSqlQuery(), *set->GetContext());
        if (r < 0) return r;
        // The pointer is taken before the set becomes the owner; it stays valid until the set is
        // closed or is given another plan.
        plan_ = plan.get();
        set->SetPlan(std::move(plan));
    } catch (const EZadEngine& error) {
        return RecordEngineError(error);
    } catch (const std::exception&) {
        // Exceptions other than engine errors are turned into this number without an error being
        // recorded.
        return -102;
    }
    return r;
}

// Used for the row set of each kind. The full-text predicates are visited before the fill, since
// conditions are evaluated while rows are being read. Afterwards the plan is asked for fetch
// errors, because a read that breaks off would otherwise look like the ordinary end of the rows.
int16_t TZadQuery::FillResultSet(TZadResultSet& resultSet) {
    TZadSqlSelectExpression* select = SingleSelect();
    // Full-text predicates stand in WHERE and ON conditions.
    if (select != nullptr) {
        try {
            TZadFulltextVisitor visitor;
            for (const auto& reference : select->References.Items) {
                reference->AcceptVisitor(visitor);
            }
            if (select->Where != nullptr) select->Where->AcceptVisitor(visitor);
        } catch (const EZadEngine& error) {
            // A failed search has recorded its own error.
            if (error.Code() == kErrorAlreadyReported) return -kErrorAlreadyReported;
            return RecordEngineError(error);
        } catch (const std::exception&) {
            return RecordError(kMsgUnknownError);
        }
    }
    int16_t r = resultSet.Fill();
    // A read that failed ends the plan's rows: the result would be short.
    TZadQueryExecutionPlan* plan = plan_;
    if (r >= 0 && plan != nullptr && plan->GetFetchError() != 0) r = kPassFailed;
    // After a failure the set is closed, so that a short result does not stay open.
    if (r < 0) resultSet.Close();
    return r;
}

// Can run many times for one prepared query; the recalculation hook calls it for each new outer
// value. The branches follow the choice made in BuildResult. A live table result matches none of
// them: its rows come straight from the table, and the number from the base class is returned.
int32_t TZadQuery::Execute() {
    int32_t r = TZadCommand::Execute();
    if (r < 0) return r;
    TZadSqlQuery& query = GetSqlQuery();
    if (query.TableExpression == nullptr) return RecordError(kNotSupported);
    // What the correlated subqueries were last run for says nothing about
    // the tables now.
    query.ForgetOuterValues();
    // The subquery operands in HAVING keep values from the previous run as well, so they are
    // cleared together with the outer values.
    if (TZadSqlSelectExpression* select = SingleSelect();
        select != nullptr && select->Having != nullptr) {
        ForgetSubqueryOperandValues(*select->Having);
    }
    try {
        if (query.TableExpression->Right != nullptr || Kind == kQueryIntersect) {
            r = ExecuteSetOperation();
        } else if (Kind == kQueryGrouped) {
            r = FillResultSet(static_cast<TZadResultSet&>(*Intermediate));
            // Both passes read the row set just filled and empty Result themselves. IsGrouped
            // separates real aggregation from a select that is two-stage only because of DISTINCT.
            if (r >= 0) r = SingleSelect()->IsGrouped() ? GroupingPass() : DistinctCopy();
        } else if (Kind == kQueryPlain) {
            r = FillResultSet(static_cast<TZadResultSet&>(*Result));
        } else if (auto* set = dynamic_cast<TZadResultSet*>(Result)) {
            r = 0;
            // A key set is filled once per preparation, and later runs keep its rows. The flag is
            // set only after a successful fill, so a failed one is tried again, and Unprepare
            // clears it.
            if (!keySetFilled_) {
                if (!set->IsOpen()) r = set->Activate(0);
                if (r >= 0) r = FillResultSet(*set);
                keySetFilled_ = r >= 0;
            }
        }
    } catch (const EZadEngine& error) {
        r = RecordEngineError(error);
    }
    if (Result != nullptr) Session->ResolveLinks(Result->RelationNumber);
    return r;
}

// The two relations are treated differently: Intermediate is closed at once, while Result is only
// let go and is closed later with the temporaries. The plan pointer is cleared because the plan
// belongs to the row set. Calling this twice does no harm, since the pointers are null by then.
void TZadQuery::ReleaseResults() {
    if (IntermediateHolder != nullptr) {
        IntermediateHolder.reset();
        if (Intermediate != nullptr) {
            Session->CloseRelation(Intermediate->RelationNumber, false, true);
        }
    }
    Intermediate = nullptr;
    plan_ = nullptr;
    if (Result != nullptr) {
        Result = nullptr;
        GetSqlQuery().SetResultRelation(nullptr);
    }
    ResultHolder.reset();
}

// The order is results, base class, temporaries, indexes. After that the members return to their
// starting values, so the query can be prepared again with an empty set of relations.
void TZadQuery::Unprepare() {
    ReleaseResults();
    TZadCommand::Unprepare();
    Session->CloseUnusedTemporaries();
    // Its aliases are closed: nothing of this query reads its indexes now.
    temporaryIndexes_.DropAll();
    Kind = kQueryUndecided;
    OrderIndex = kNoOrderIndex;
    keySetFilled_ = false;
    TableSetClear(Relations);
}

// ---- The grouping pass --------------------------------------------------------------------

namespace {

// HAVING over the group or row the query's accessors stand on. The plan
// hands its correlated subqueries the outer values of each row it reads,
// long before HAVING: they are taken from the row again first.
bool HavingHolds(TZadSqlQuery& query, TZadSqlSelectExpression& select) {
    if (select.Having == nullptr) return true;
    query.UpdateOuterReferences();
    return select.Having->IsTrue();
}

}  // namespace

// One pass over the sorted row set, holding the key of the last row in key1 and of the current row
// in key2. When they differ, a group has ended and its row is written. For rows A, A, B the pass
// meets B, steps back to the second A, writes group A, steps forward to B and starts afresh; group
// B is written after the loop.
int32_t TZadQuery::GroupingPass() {
    TZadSqlSelectExpression& select = *SingleSelect();
    TZadRelation& rows = *Intermediate;
    const int32_t top = select.Top;
    // The GROUP BY positions among the items without aggregate.
    std::vector<int32_t> plainColumn(static_cast<size_t>(select.ElementCount()), 0);
    // Repeats the numbering of BuildSelectResult, so a nonzero entry is the row-set column of that
    // item. The two counts must stay in step.
    int32_t plain = 0;
    for (int i = 0; i < select.ElementCount(); ++i) {
        if (!select.Element(i).Expression->HasAggregate())
            plainColumn[static_cast<size_t>(i)] = ++plain;
    }
    TZadKeyFieldList groupList{};
    int fields = 0;
    int32_t rasterColumn = 0;
    for (int g = 0; g < select.GroupingCount(); ++g) {
        const WideString text = select.Grouping(g).GetSqlText();
        for (int i = 0; i < select.ElementCount(); ++i) {
            const int32_t column = plainColumn[static_cast<size_t>(i)];
            if (column == 0 || !SameName(select.Element(i).Expression->GetSqlText(), text))
                continue;
            // RASTER runs over the first GROUP BY item, so its column is remembered even if the
            // type cannot go into a key.
            if (g == 0) rasterColumn = column;
            if (IsKeyable(rows.GetColumnType(column)) && fields < kMaxKeyFields) {
                PutKeyField(groupList, fields++, rows, column, false);
            }
            break;
        }
    }
    if (Result->EmptyTable() < 0) return kPassFailed;
    // The order index: ORDER BY, or the first column.
    {
        TZadKeyFieldList list{};
        int16_t code = 0;
        WideString text;
        TZadSqlQuery& query = GetSqlQuery();
        if (query.OrderBy.Count() > 0) {
            // The error is recorded with its own code, but the caller gets the general number for
            // a failed pass.
            if (ResultOrderKey(*Result, query.OrderBy, list, code, text) < 0) {
                RecordError(code, text);
                return kPassFailed;
            }
            // ResultOrderKey has filled up the key with further columns; for ordering only the
            // leading entries are kept and the rest is zeroed.
            const int count = query.OrderBy.Count();
            for (size_t at = static_cast<size_t>(count) * kKeyFieldEntrySize; at < list.size();
                 ++at) {
                list[at] = 0;
            }
        } else {
            for (int32_t c = 1; c <= Result->GetColumnCount(); ++c) {
                if (!IsKeyable(Result->GetColumnType(c))) continue;
                PutKeyField(list, 0, *Result, c, false);
                break;
            }
        }
        // If no column can be a key, the result simply has no order index and the pass goes on.
        // The index is not unique, because two groups may agree in the ordering columns.
        if (list[0] != 0 || list[1] != 0) {
            const int16_t index = IndexWithFields(*Result, list, false, temporaryIndexes_);
            if (index < 0) return kPassFailed;
            OrderIndex = static_cast<uint8_t>(index);
        }
    }
    // RASTER FROM start TO end STEP step.
    TZadVariant rasterValue, rasterEnd, rasterStep;
    const bool raster = select.HasRaster();
    if (raster) {
        // Without a GROUP BY item found in the select list there is no column that could carry the
        // raster values.
        if (rasterColumn == 0) {
            RecordError(kNotAField, u"$1");
            return kRasterFailed;
        }
        try {
            // Compiled and computed in the row set's context.
            IZadDbContext* context = static_cast<TZadResultSet&>(rows).GetContext();
            auto compute = [&](const TZadExpression& expression, TZadVariant& value) {
                TZadSqlCalculation calculation(Session->GetServices(), expression.GetSqlText());
                calculation.Parameters = GetSqlQuery().Variables;
                calculation.Prepare(*context);
                calculation.Calculate(*context, value);
            };
            compute(*select.RasterFrom, rasterValue);
            compute(*select.RasterTo, rasterEnd);
            compute(*select.RasterStep, rasterStep);
        } catch (const EZadEngine& error) {
            RecordEngineError(error);
            return kRasterFailed;
        }
        // A NULL bound or a step that does not move forward would never end.
        const bool numeric = rasterStep.Kind == kVariantInteger || rasterStep.Kind == kVariantReal;
        if (rasterValue.IsNull() || rasterValue.IsEmpty() || rasterEnd.IsNull() ||
            rasterEnd.IsEmpty() || !numeric || !(rasterStep.AsFloat() > 0)) {
            RecordError(kBadCondition, u"RASTER");
            return kRasterFailed;
        }
    }
    // Whole steps keep the value's kind (a date stays a date).
    auto advance = [&](TZadVariant& value) {
        // Whole steps are added directly to the stored number: 10 with step 5 becomes 15. With a
        // step of 0.5, or a value that is already real, the sum is computed in floating point, so
        // 10 becomes 10.5.
        if (rasterStep.Kind == kVariantInteger && value.Kind != kVariantReal) {
            value.Value += rasterStep.Value;
        } else {
            value.SetFloat(value.AsFloat() + rasterStep.AsFloat());
        }
    };
    auto lessThan = [](const TZadVariant& a, const TZadVariant& b) {
        // As long as neither side is real, the stored numbers are compared directly, without going
        // through floating point.
        if (a.Kind != kVariantReal && b.Kind != kVariantReal) return a.Value < b.Value;
        return a.AsFloat() < b.AsFloat();
    };
    // The end is moved on by one step so that the strict comparison below still includes it. From
    // 1 to 3 with step 1 the limit becomes 4, and 1, 2 and 3 lie below it.
    if (raster) advance(rasterEnd);

    // EndRead stands at the end of the method, so from here on errors are collected in r instead
    // of being returned at once; an early return would leave the read open.
    if (rows.BeginRead() < 0) return kReadLockFailed;
    TZadAccessor grouping(*Session, "Grouping", rows.RelationNumber);
    TZadAccessor emit(*Session, "ResultSet", Result->RelationNumber);
    const int32_t keySize = KeyBufferSize(groupList, kMaxKeyFields - 1);
    // At least four bytes are reserved, so the buffers exist even if no group column entered the
    // key.
    std::vector<uint8_t> key1(static_cast<size_t>(std::max(keySize, 4)), 0);
    std::vector<uint8_t> key2(key1.size(), 0);
    // The functions are found once; each row then goes to them in the order
    // a walk of the select list and HAVING meets them.
    TZadAggregateCollector aggregates;
    for (int i = 0; i < select.ElementCount(); ++i)
        select.Element(i).Expression->AcceptVisitor(aggregates);
    if (select.Having != nullptr) select.Having->AcceptVisitor(aggregates);
    int32_t r = 0;
    // Evaluates the select items on the row the grouping accessor stands on, which must be a row
    // of the group being closed. Unkeyed column types are left unset. The record is built before
    // HAVING is tested and cancelled if the test fails. A raster moves on in both cases, so a
    // rejected group uses up its step.
    auto emitRow = [&]() -> int16_t {
        int16_t s = emit.NewRecord();
        if (s < 0) return s;
        for (int i = 0; i < select.ElementCount(); ++i) {
            const auto column = static_cast<int32_t>(i + 1);
            if (IsUnkeyedType(Result->GetColumnType(column))) continue;
            TZadVariant value;
            select.Element(i).Expression->EvaluateValue(value);
            s = emit.SetFieldValue(column, value);
            if (s < 0) {
                emit.Cancel();
                return s;
            }
        }
        Result->RunTriggers(emit.GetRecordBuffer(), 6);
        if (HavingHolds(GetSqlQuery(), select)) {
            s = emit.PostRecord();
            if (s < 0) {
                emit.Cancel();
                return s;
            }
        } else {
            emit.Cancel();
        }
        if (raster) advance(rasterValue);
        return 0;
    };
    // Counts the rows really posted, so groups rejected by HAVING do not use up the limit. A top
    // of 0 or less means no limit.
    auto topReached = [&] { return top > 0 && Result->GetRecordCount() >= top; };
    try {
        aggregates.Reset();
        int16_t s = grouping.First();
        if (s < 0) {
            // Only the number for a missing record means that there are no rows; other negative
            // numbers are failures. Over no rows an aggregate without GROUP BY still gives one
            // row, as COUNT does with 0, while a grouped select gives none.
            if (s != -kMsgRecordNotFound) {
                r = kPassFailed;
            } else if (select.GroupingCount() == 0) {
                if (emitRow() < 0) r = kPassFailed;
            }
        } else {
            rows.BuildKey(grouping.GetRecordBuffer(), groupList, key1.data(), 0);
            aggregates.Accumulate();
            bool stopped = false;
            for (;;) {
                s = grouping.Next();
                if (s < 0) {
                    if (s != -kMsgRecordNotFound) r = kPassFailed;
                    break;
                }
                rows.BuildKey(grouping.GetRecordBuffer(), groupList, key2.data(), 0);
                if (!rows.KeyFieldsEqual(key1.data(), key2.data(), groupList)) {
                    // The cursor already stands on the first row of the next group. The
                    // expressions must read the old group, so it steps back, and GetRecordBuffer
                    // makes the accessors see that row before the group is written.
                    grouping.Prior();
                    grouping.GetRecordBuffer();
                    if (emitRow() < 0) {
                        r = kPassFailed;
                        break;
                    }
                    if (topReached()) {
                        stopped = true;
                        break;
                    }
                    // Returns to the first row of the new group, which has not been accumulated
                    // yet; that happens below, after the reset.
                    grouping.Next();
                    grouping.GetRecordBuffer();
                    aggregates.Reset();
                }
                aggregates.Accumulate();
                key1 = key2;
            }
            // The last group has no following row to end it, so it is written here, unless an
            // error or the TOP limit has ended the pass.
            if (r >= 0 && !stopped && !topReached()) {
                grouping.Last();
                grouping.GetRecordBuffer();
                if (emitRow() < 0) r = kPassFailed;
                if (r >= 0 && raster) {
                    // Fills up the raster after the last group. With 1 to 5, step 1 and two groups
                    // emitted, the value stands at 3 and the limit at 6, so rows 3, 4 and 5 are
                    // added. They carry only the raster column. The guard bounds the loop if the
                    // steps are tiny against the range.
                    for (int32_t guard = 0; lessThan(rasterValue, rasterEnd) && guard < 10000000;
                         ++guard) {
                        if (emit.NewRecord() < 0) break;
                        emit.SetFieldValue(rasterColumn, rasterValue);
                        if (emit.PostRecord() < 0) {
                            emit.Cancel();
                            r = kPassFailed;
                            break;
                        }
                        advance(rasterValue);
                    }
                }
            }
        }
    } catch (const EZadEngine& error) {
        RecordEngineError(error);
        r = kPassFailed;
    } catch (const std::exception& error) {
        RecordError(kMsgUnknownError, rtl::AnsiToWide(AnsiString(error.what())));
        r = kPassFailed;
    }
    rows.EndRead();
    // On success the number of the order index is returned, or 0 when there is none. Both are not
    // negative, so callers can tell them only from an error and not from each other.
    return r < 0 ? r : OrderIndex == kNoOrderIndex ? 0 : OrderIndex;
}

// ---- The DISTINCT copy ------------------------------------------------------------------

namespace {

// The value's kind and bytes appended to key; false for a kind whose
// bytes do not tell its value (objects).
bool AppendExactValue(const TZadVariant& value, std::string& key) {
    if (value.Kind == kVariantOleObject || IsObjectTypeId(value.Kind)) return false;
    const auto put = [&](const void* bytes, size_t count) {
        key.append(static_cast<const char*>(bytes), count);
    };
    put(&value.Kind, sizeof value.Kind);
    put(&value.Aux, sizeof value.Aux);
    put(&value.Value, sizeof value.Value);
    // The length goes before the characters, so neighbouring strings cannot run together: ab, c
    // and a, bc would otherwise give the same bytes.
    const uint64_t units = value.Str.size();
    put(&units, sizeof units);
    put(value.Str.data(), units * sizeof(char16_t));
    return true;
}

}  // namespace

// Copies the row set into Result and drops repeated rows by two means: a set of exact value bytes,
// which is cheap and comes first, and the unique index, which applies the collation.
int32_t TZadQuery::DistinctCopy() {
    TZadSqlSelectExpression& select = *SingleSelect();
    TZadKeyFieldList list{};
    int16_t code = 0;
    WideString text;
    if (ResultOrderKey(*Result, GetSqlQuery().OrderBy, list, code, text) < 0) {
        return RecordError(code, text);
    }
    // A rerun (a correlated subquery) starts from an empty result and keeps
    // its unique index.
    if (Result->EmptyTable() < 0) return kPassFailed;
    // The key holds the ORDER BY fields first and other keyable columns after them, so one index
    // both orders the result and refuses duplicates. A negative number does not end the copy;
    // OrderIndex just stays as it was.
    const int16_t index = IndexWithFields(*Result, list, true, temporaryIndexes_);
    if (index >= 0) OrderIndex = static_cast<uint8_t>(index);
    TZadAccessor to(*Session, "ResultSet", Result->RelationNumber);
    TZadAccessor from(*Session, "IntermediateResult", Intermediate->RelationNumber);
    // The rows' values seen already, exactly (kind and bytes): a row whose
    // values all equal an earlier row's builds the same key, which the
    // unique index refuses. It is left out before it is written; values
    // alike only to the collation still go to the index, which decides.
    std::unordered_set<std::string> seen;
    std::string exact;
    std::vector<TZadVariant> values(static_cast<size_t>(select.ElementCount()));
    try {
        for (int16_t s = from.First(); s >= 0; s = from.Next()) {
            // Reading the row puts the query's accessors on its records.
            from.GetRecordBuffer();
            // HAVING without grouping is tested on single rows, before the select items are
            // computed, so a rejected row does not count as seen.
            if (!HavingHolds(GetSqlQuery(), select)) continue;
            exact.clear();
            bool comparable = true;
            for (int i = 0; i < select.ElementCount(); ++i) {
                TZadVariant& value = values[static_cast<size_t>(i)];
                value.Clear();
                select.Element(i).Expression->EvaluateValue(value);
                // Once a value cannot be compared by its bytes, nothing more is appended to the
                // key. The evaluation goes on all the same, because the values are written to the
                // result below.
                comparable = comparable && AppendExactValue(value, exact);
            }
            if (comparable && seen.count(exact) > 0) continue;
            int16_t r = to.NewRecord();
            if (r < 0) return r;
            for (int i = 0; i < select.ElementCount() && r >= 0; ++i) {
                r = to.SetFieldValue(i + 1, values[static_cast<size_t>(i)]);
            }
            if (r >= 0) r = to.PostRecord();
            if (r < 0) {
                to.Cancel();
                // A refused duplicate is passed over like a row already seen; other errors end the
                // copy. In both cases the begun record has been cancelled first.
                if (r != -kDuplicateKey) return r;
            }
            // A row the index has refused is remembered as well. If the collation equates a and A,
            // then of the rows a, A, A the first is stored, the second is refused by the index and
            // the third is already left out by this set.
            if (comparable) seen.insert(exact);
        }
    } catch (const EZadEngine& error) {
        return RecordEngineError(error);
    }
    return 0;
}

}  // namespace zad
