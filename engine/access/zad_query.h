#pragma once
// The query component: a dataset over the result of an SQL statement, or
// a statement run for its effect (ExecSQL), with ":name" parameters.
//
// The statement's life: unprepared (no statement), prepared (statement
// made, SQL set, parameters declared, result mode set), open (a result
// cursor). ExecSQL and Open prepare for themselves and unprepare afterwards
// when they were not prepared before; any change of SQL closes and
// unprepares. A result cursor reads on after its statement is freed.
//
// Result modes: RequestLive and RequestStable 1, RequestLive alone 2 (a
// single-table SELECT whose rows can be edited, appended and deleted
// through the dataset), else 0.
//
// Parameter values travel as texts: integers as they are, floating-point
// and money with 15 decimals after a ".", times "hh:nn:ss.zzz", dates
// "dd.mm.yyyy", date-times "d.m.yyyy_hh:nn:ss.zzz", Booleans "true" and
// "false", NULL as no text. With a DataSource the master's fields fill the
// parameters no value was given for (the query opens again when the
// master's record changes).
//
// KeepPrepared: the statement comes from the database's kept statements of
// the same text (statement_cache.h) and goes back there when the query is
// done with it, instead of being prepared and freed around every use; a
// routine run again and again prepares its statements once per session.
// Only in result mode 2 (RequestLive alone: no result that the first
// execution alone fills) and with every parameter typed (an untyped
// parameter takes its type from its first value). Every use sets every
// parameter anew. A statement backing an open result stays the query's
// until the result closes.

#include <cstdint>

#include "engine/access/zad_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"

namespace dac {

class TZadQuery;

// Opens the query again when its master's record changes.
class TQueryDataLink : public db::TDetailDataLink {
public:
    explicit TQueryDataLink(TZadQuery* query) : query_(query) {}
    db::TDataSet* GetDetailDataSet() const override;

protected:
    void ActiveChanged() override;
    void RecordChanged(db::TField* field) override;
    void CheckBrowseMode() override;

private:
    TZadQuery* query_;
};

class TZadQuery : public TZadDataSet {
public:
    explicit TZadQuery(db::TComponent* owner);
    ~TZadQuery() override;

    // ---- Published properties --------------------------------------------------
    // Changing the list closes and unprepares the query and (with
    // ParamCheck) makes the parameters anew, keeping the values of those
    // whose names stay.
    db::TStringList& SQL() { return sql_; }
    void SetSQL(const db::TStringList& sql);
    // The SQL as the engine gets it.
    const WideString& WideSQL() const { return wideSql_; }
    void SetWideSQL(const WideString& text);
    db::TParams& Params() { return params_; }
    // Takes the values of the parameters of the same names.
    void SetParams(const db::TParams& params) { params_.AssignValues(params); }
    bool ParamCheck = true;
    bool RequestLive = true;
    bool RequestStable = false;
    bool UniDirectional = false;
    bool KeepPrepared = false;
    db::TDataSource* DataSource() const { return link_.DataSource(); }
    // Raises "Die Eigenschaft DataSource der Query %s bezieht sich auf eine
    // Datenquelle die selbst mit %s verknüpft ist" for a source that
    // follows this query.
    void SetDataSource(db::TDataSource* source);
    bool Local() const { return true; }
    bool Prepared() const { return prepared_; }
    // Of the last ExecSQL or Open; -1 after a failure.
    int32_t RowsAffected() const { return rowsAffected_; }
    // The SQL with every parameter place replaced by "?".
    const AnsiString& Text() const { return text_; }
    int16_t StatementHandle() const { return statement_; }

    // ---- Operations -----------------------------------------------------------------
    void Prepare();
    void Unprepare();
    // Runs a statement without result ("Der SQL-Befehl enthält keinen Text"
    // for none); the query must be closed.
    void ExecSQL();
    // Close, then Unprepare.
    void Disconnect();

    // ---- Provider operations ----------------------------------------------------------
    db::TParams& PSGetParams() { return params_; }
    AnsiString PSGetQuoteChar() const { return {}; }
    AnsiString PSGetTableName();
    bool PSIsSQLBased() const { return true; }
    bool PSIsSQLSupported() const { return true; }
    void PSSetParams(const db::TParams& params) { params_.AssignValues(params); }
    // Runs sql with "?" places (outside quoted texts) filled in order from
    // params; the query's SQL, parameters and Active come back afterwards.
    // The rows affected.
    int32_t PSExecuteStatement(const AnsiString& sql, const db::TParams& params);

    db::TDataSource* GetDataSource() const override { return link_.DataSource(); }
    void Notification(db::TComponent* component, db::TOperation operation) override;

protected:
    void OpenCursorHandle() override;
    void InternalOpen() override;
    void InternalClose() override;
    void DatabaseDisconnecting() override;

private:
    friend class TQueryDataLink;

    void SQLChanged();
    bool SqlEmpty() const;
    // Gives a kept statement back to the database when keep is set and its
    // last run succeeded; else unprepares and frees it.
    void FreeStatement(bool keep = false);
    // The key of this query's statement among the kept ones; empty when it
    // is not to be kept.
    WideString KeptKey();
    // The statement is one to keep, under key, from the cache's generation.
    void MarkKept(const WideString& key, uint64_t generation);
    void BindParamsToMaster();
    void SetParamValues();
    [[noreturn]] void RaiseSqlError();
    void RefreshFromMaster();

    db::TStringList sql_;
    WideString wideSql_;
    bool settingWide_ = false;
    AnsiString text_;
    db::TParams params_;
    TQueryDataLink link_;
    int16_t statement_ = 0;
    bool prepared_ = false;
    // The statement is one to keep: its key, the cache generation it was
    // prepared or taken in, and whether its last run succeeded.
    bool kept_ = false;
    WideString keptKey_;
    uint64_t keptGeneration_ = 0;
    bool keptSound_ = false;
    int32_t rowsAffected_ = 0;
};

}  // namespace dac
