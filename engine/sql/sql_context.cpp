#include "engine/sql/sql_context.h"

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/collation.h"

namespace zad {

namespace {

constexpr int16_t kMsgNoContext = 7;

// Column of that name in the relation; 0 when none.
int16_t ColumnIn(TZadRelation* relation, std::u16string_view column) {
    if (relation == nullptr || column.empty()) return 0;
    const AnsiString name = rtl::WideToAnsi(column);
    const int32_t found = relation->ColumnNumberByName(name);
    return found > 0 && found <= 32767 ? static_cast<int16_t>(found) : 0;
}

bool SameTableName(TZadRelation* relation, std::u16string_view table) {
    return relation != nullptr &&
           CollateCompareW(rtl::AnsiToWide(relation->GetTableName()), table) == 0;
}

// The name in the relations of the set (ascending), as a qualified or a bare
// name.
bool FindQualifiedColumn(std::u16string_view name, const TZadTableSet& set,
                         const std::function<TZadRelation*(uint16_t)>& relationOf, int16_t& column,
                         uint16_t& relation) {
    const size_t dot = name.find(u'.');
    const std::u16string_view table =
        dot == std::u16string_view::npos ? std::u16string_view{} : name.substr(0, dot);
    const std::u16string_view bare = dot == std::u16string_view::npos ? name : name.substr(dot + 1);
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(set, n)) continue;
        TZadRelation* candidate = relationOf(static_cast<uint16_t>(n));
        if (candidate == nullptr) continue;
        if (dot != std::u16string_view::npos && !SameTableName(candidate, table)) continue;
        const int16_t found = ColumnIn(candidate, bare);
        if (found > 0) {
            column = found;
            relation = static_cast<uint16_t>(n);
            return true;
        }
        // A qualified name names one table only.
        if (dot != std::u16string_view::npos) return false;
    }
    return false;
}

}  // namespace

IZadLocalSession& SqlSessionOf(IZadDbContext& context) {
    IZadLocalSession* session = context.GetSession();
    if (session == nullptr) RaiseEngineError(kMsgNoContext, WideString(u"SQL"));
    return *session;
}

TZadSolver& SqlSolverOf(IZadLocalSession& session) {
    TZadServices* services = session.GetServices();
    if (services == nullptr || services->Solver() == nullptr) {
        RaiseEngineError(kMsgNoContext, WideString(u"SQL"));
    }
    return *services->Solver();
}

bool FindContextColumn(IZadDbContext& context, std::u16string_view name, bool searchAll,
                       int16_t& column, uint16_t& relation) {
    TZadTableSet contextSet;
    context.GetRelationSet(contextSet);
    const auto contextRelation = [&context](uint16_t n) -> TZadRelation* {
        IZadAccessor* accessor = context.GetAccessor(n);
        return accessor == nullptr ? nullptr : accessor->GetRelation();
    };
    // A bare name reads the current relation's column first: the checks and
    // column expressions of a table are prepared with that table current,
    // and must not read a column of the same name of a table in a lower
    // slot. A statement's context has its lowest relation current, where
    // the first hit by number is the same.
    const uint16_t current = context.GetCurrentRelation();
    if (name.find(u'.') == std::u16string_view::npos && TableSetContains(contextSet, current)) {
        TZadTableSet own;
        TableSetInclude(own, current);
        if (FindQualifiedColumn(name, own, contextRelation, column, relation)) return true;
    }
    if (FindQualifiedColumn(name, contextSet, contextRelation, column, relation)) return true;
    IZadLocalSession* session = context.GetSession();
    if (!searchAll || session == nullptr) return false;

    int16_t sourceColumn = 0;
    uint16_t sourceRelation = 0;
    const auto sessionRelation = [session](uint16_t n) { return session->GetRelation(n); };
    if (!FindQualifiedColumn(name, session->GetOpenTables(), sessionRelation, sourceColumn,
                             sourceRelation)) {
        return false;
    }
    // A context relation column taken from that column.
    for (int32_t i = 0; i < context.GetItemCount(); ++i) {
        const uint16_t n = context.GetItemRelation(i);
        TZadRelation* candidate = contextRelation(n);
        if (candidate == nullptr) continue;
        for (int32_t c = 1; c <= candidate->GetColumnCount(); ++c) {
            const TZadColumnDef* def = candidate->GetColumnDef(c);
            if (def->SourceRelation == sourceRelation && def->SourceColumn == sourceColumn) {
                column = static_cast<int16_t>(c);
                relation = n;
                return true;
            }
        }
    }
    return false;
}

int16_t FindSessionRelation(IZadLocalSession& session, std::u16string_view tableName) {
    if (tableName.empty() || tableName.size() > 255) return 0;
    return session.FindRelation(rtl::WideToAnsi(tableName));
}

}  // namespace zad
