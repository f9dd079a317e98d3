#include "engine/sql/query_command.h"

#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/local_session.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_select_expression.h"

namespace zad {

TZadQuery::TZadQuery(TZadLocalSession* session, std::unique_ptr<TZadSqlCommand> sqlCommand)
    : TZadDmlCommand(session, std::move(sqlCommand)) {
    GetSqlQuery().SetRecalcHook([this] {
        if (Execute() < 0) throw rtl::Exception("Error in statement recalculation");
    });
}

TZadQuery::~TZadQuery() {
    ReleaseResults();
}

TZadSqlQuery& TZadQuery::GetSqlQuery() const {
    return static_cast<TZadSqlQuery&>(*SqlCommand);
}

IZadDbContext* TZadQuery::GetContext() {
    return Context.get();
}
int16_t TZadQuery::SplitSubqueries() {
    return 0;
}
void TZadQuery::RenameSubqueryResults() {}
int16_t TZadQuery::BuildResult() {
    return -187;
}
int16_t TZadQuery::OpenTables() {
    return -187;
}
int16_t TZadQuery::Bind() {
    return TZadCommand::Bind();
}
int32_t TZadQuery::Execute() {
    return TZadCommand::Execute();
}
void TZadQuery::Unprepare() {
    ReleaseResults();
    TZadCommand::Unprepare();
}
uint16_t TZadQuery::GetResultRelationNo() const {
    return Result != nullptr ? Result->RelationNumber : uint16_t{0};
}
void TZadQuery::ReleaseResults() {}

}  // namespace zad
