/*
 * Runs one SQL text through an engine statement, either as a dataset or as a command. A changed
 * text drops the old statement and rebuilds the parameters in SQLChanged. Opening then goes
 * through Prepare, BindParamsToMaster, SetParamValues, execute and result cursor; ExecSQL stops
 * after execute. The members statement_, prepared_, kept_ and keptSound_ together decide whether
 * FreeStatement frees the handle or returns it to the database's store of kept statements. The
 * engine is given wideSql_, while sql_ holds its ANSI form. The data link reopens an open query
 * when its master moves.
 */
#include "engine/access/zad_query.h"

#include <algorithm>
#include <cmath>

#include "engine/access/error_table.h"
#include "engine/access/format_value_literal.h"
#include "engine/access/handle_calls.h"
#include "engine/access/statement_cache.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_errors.h"
#include "engine/language/relation.h"
#include "engine/storage/number_text.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_time.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;

constexpr int16_t kTextMax = 255;
constexpr std::string_view kNoSqlText = "Der SQL-Befehl enthält keinen Text"_ansi;
constexpr std::string_view kPrepareFailed = "SQL Statement vorbereiten";
// Result modes of ZadPrepare.
constexpr int16_t kResultCopy = 0;
constexpr int16_t kResultLiveStable = 1;
constexpr int16_t kResultLive = 2;
constexpr int kFloatDecimals = 15;
constexpr uint8_t kAllRights = 0x0F;

void AppendNumber(AnsiString& out, int value, int width) {
    const std::string digits = std::to_string(value);
    // Pads with zeros up to width and never cuts: 5 with width 2 gives "05", 2024 with width 1
    // stays "2024".
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

// dd.mm.yyyy (padded) or d.m.yyyy.
AnsiString DateText(rtl::TDateTime value, bool padded) {
    int year = 0;
    int month = 0;
    int day = 0;
    rtl::DecodeDate(value, year, month, day);
    AnsiString out;
    // 5 March 2024 becomes "05.03.2024" padded and "5.3.2024" otherwise; the year has four digits
    // in both.
    AppendNumber(out, day, padded ? 2 : 1);
    out += '.';
    AppendNumber(out, month, padded ? 2 : 1);
    out += '.';
    AppendNumber(out, year, 4);
    return out;
}

// A blob parameter's bytes, two to a character (low byte first).
WideString PackedBytes(const TVariant::Bytes& bytes) {
    // Rounded up for an odd count: bytes 41 42 43 (hex) become 0x4241 and 0x0043. The fill byte
    // cannot be told from data, so the caller passes the byte count along.
    WideString out((bytes.size() + 1) / 2, u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i / 2] = static_cast<char16_t>(out[i / 2] | (bytes[i] << (i % 2 == 0 ? 0 : 8)));
    }
    return out;
}

// The lines of a text, split at CR LF, LF or CR; a line break at the end
// ends the last line.
std::vector<WideString> Lines(const WideString& text) {
    // Starts with one line, so even an empty text yields one; RaiseSqlError relies on that when it
    // picks a line.
    std::vector<WideString> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        if (ch == u'\r' || ch == u'\n') {
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += ch;
        }
    }
    // "a\nb\n" gives two lines, not three.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

// ---- The query data link ---------------------------------------------------------------

TDataSet* TQueryDataLink::GetDetailDataSet() const {
    return query_;
}

void TQueryDataLink::ActiveChanged() {
    // A closed query is left closed; it reads the master's values when it is opened.
    if (query_->Active()) query_->RefreshFromMaster();
}

void TQueryDataLink::RecordChanged(TField* field) {
    // A null field means that the record as a whole changed; edits to a single master field do not
    // rerun the query.
    if (field == nullptr && query_->Active()) query_->RefreshFromMaster();
}

void TQueryDataLink::CheckBrowseMode() {
    if (query_->Active()) query_->CheckBrowseMode();
}

// ---- The component -----------------------------------------------------------------------

TZadQuery::TZadQuery(TComponent* owner) : TZadDataSet(owner), link_(this) {
    // Edits made directly in the string list also reach SQLChanged this way, not just those
    // through SetSQL.
    sql_.OnChange = [this](TStringList*) { SQLChanged(); };
}

TZadQuery::~TZadQuery() {
    Destroying();
    // Done here, while the members and the database link are still alive, as closing and freeing
    // the statement use them.
    Disconnect();
    link_.SetDataSource(nullptr);
}

void TZadQuery::SetSQL(const TStringList& sql) {
    if (sql.Text() == sql_.Text()) return;
    // The result and statement belong to the old text, so they go before it changes.
    Disconnect();
    // Groups clearing and filling into one change, so the SQL is not parsed in a half-copied
    // state.
    sql_.BeginUpdate();
    sql_.Assign(sql);
    sql_.EndUpdate();
}

void TZadQuery::SetWideSQL(const WideString& text) {
    if (text == wideSql_) return;
    Disconnect();
    wideSql_ = text;
    // Filling sql_ fires SQLChanged, which would otherwise overwrite wideSql_ with the ANSI round
    // trip and lose characters outside the code page. The flag is reset on an exception too, or
    // later changes to sql_ would no longer reach wideSql_.
    settingWide_ = true;
    try {
        sql_.SetText(rtl::WideToAnsi(text));
    } catch (...) {
        settingWide_ = false;
        throw;
    }
    settingWide_ = false;
}

void TZadQuery::SQLChanged() {
    const AnsiString sql = sql_.Text();
    // While the component is being loaded, params_ is left as it stands and no statement is
    // touched; just the parsed text is taken.
    if ((ComponentState() & csLoading) != 0) {
        TParams parsed;
        text_ = parsed.ParseSQL(sql, false);
    } else {
        Disconnect();
        if (ParamCheck || (ComponentState() & csDesigning) != 0) {
            TParams fresh;
            text_ = fresh.ParseSQL(sql, true);
            // The values of the old list are carried into the newly parsed one before it replaces
            // the old, so editing the SQL does not lose them.
            fresh.AssignValues(params_);
            params_.Assign(fresh);
        } else {
            text_ = sql;
        }
        DataEvent(dePropertyChange, 0);
    }
    if (!settingWide_) wideSql_ = rtl::AnsiToWide(sql);
}

bool TZadQuery::SqlEmpty() const {
    // An empty text counts as blank too, since all_of holds for an empty range. A text of comments
    // alone does not.
    return std::all_of(wideSql_.begin(), wideSql_.end(),
                       [](char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; });
}

void TZadQuery::SetDataSource(TDataSource* source) {
    // Refuses a source that depends on this query: each refresh would set off the next.
    if (source != nullptr && IsLinkedTo(source)) {
        DatabaseErrorFmt(
            "Die Eigenschaft DataSource der Query %s bezieht sich auf eine Datenquelle die selbst mit "
            "%s verknüpft ist"_ansi,
            {Name(), Name()});
    }
    if (link_.DataSource() != nullptr && link_.DataSource() != source) {
        // The old source is dropped from the notifications unless it is set again; the new one
        // reports its destruction to Notification.
        link_.DataSource()->RemoveFreeNotification(this);
    }
    link_.SetDataSource(source);
    if (source != nullptr) source->FreeNotification(this);
}

void TZadQuery::Notification(TComponent* component, TOperation operation) {
    TZadDataSet::Notification(component, operation);
    // Lets go of a data source that is being destroyed, before the link can use a dangling
    // pointer.
    if (operation == opRemove && component == link_.DataSource()) link_.SetDataSource(nullptr);
}

// ---- Preparing and running ------------------------------------------------------------------

void TZadQuery::Prepare() {
    // Comes before GetDatabase, because Unprepare of a closed query releases the database.
    if (prepared_) Unprepare();
    TZadDatabase* database = GetDatabase();
    const int16_t session = database->SessionNumber();
    // Clears a statement that is still held without being marked prepared, as OpenCursorHandle
    // leaves a kept one.
    FreeStatement(!Active());
    const WideString key = database->KeepsStatements() ? KeptKey() : WideString();
    TZadStatementCache& cache = database->KeptStatements();
    // A statement prepared while the kept ones are released (its own
    // data definition, or the slots running short) is not kept.
    const uint64_t generation = cache.Generation();
    if (!key.empty()) {
        // A kept statement already has its text and parameter declarations, so creating, declaring
        // and preparing are skipped.
        const int16_t kept = cache.Take(key);
        if (kept > 0) {
            statement_ = kept;
            prepared_ = true;
            MarkKept(key, generation);
            return;
        }
    }
    int16_t statement = ZadCalls().ZadCreateStatement(session);
    if (statement == zad::kZadOutOfMemory && cache.Count() > 0) {
        // Every statement of the process is taken: the kept ones go first.
        cache.Release();
        statement = ZadCalls().ZadCreateStatement(session);
    }
    // Handles are above 0; 0 and negative codes both end here.
    if (statement <= 0) RaiseZadError(session, kPrepareFailed, statement);
    statement_ = statement;
    try {
        int16_t r = ZadCalls().ZadSetSql(statement_, wideSql_.c_str());
        // Syntax errors have their own exception with line and column. It has to be raised before
        // the catch below frees the statement, as the position is read from it.
        if (r == zad::kZadSqlSyntax) RaiseSqlError();
        if (r < 0) RaiseZadError(session, kPrepareFailed, r);
        // Names and types are declared between setting the text and preparing it; the values
        // follow at each run in SetParamValues.
        for (int i = 0; i < params_.Count(); ++i) {
            TParam* param = params_.Items(i);
            ZadCalls().ZadDeclareParam(statement_, param->Name().c_str(),
                                       FieldTypeToColumnType(param->DataType()));
        }
        // RequestStable counts only together with RequestLive; alone it still gives a copy.
        const int16_t mode = RequestLive ? (RequestStable ? kResultLiveStable : kResultLive) : kResultCopy;
        r = ZadCalls().ZadPrepare(statement_, mode);
        if (r == zad::kZadSqlSyntax) RaiseSqlError();
        if (r < 0) RaiseZadError(session, kPrepareFailed, r);
    } catch (...) {
        FreeStatement();
        throw;
    }
    prepared_ = true;
    if (!key.empty()) MarkKept(key, generation);
}

void TZadQuery::MarkKept(const WideString& key, uint64_t generation) {
    kept_ = true;
    keptKey_ = key;
    keptGeneration_ = generation;
    // Sound until a run begins: a statement prepared but not executed may be given back.
    keptSound_ = true;
}

WideString TZadQuery::KeptKey() {
    // An empty key means "do not keep". Copied and stable results are left out, so the result mode
    // need not be part of the key.
    if (!KeepPrepared || !RequestLive || RequestStable) return {};
    // The parameters' names and types, then the text.
    AnsiString declared;
    for (int i = 0; i < params_.Count(); ++i) {
        const TParam* param = params_.Items(i);
        const int16_t type = FieldTypeToColumnType(param->DataType());
        // A parameter whose type has no column type makes the whole statement unkept.
        if (type < 1) return {};
        // Types belong to the key because they were declared to the statement. A parameter Id of
        // column type 7 adds "Id=7;", and the same SQL with another type gets another key.
        declared += param->Name() + "=" + std::to_string(type) + ";";
    }
    return rtl::AnsiToWide(declared) + u'\n' + wideSql_;
}

void TZadQuery::FreeStatement(bool keep) {
    const int16_t statement = statement_;
    const bool wasPrepared = prepared_;
    const bool kept = kept_;
    // The members are cleared before the handle is passed on, so a second call finds nothing and
    // cannot free it twice.
    statement_ = 0;
    prepared_ = false;
    kept_ = false;
    if (statement <= 0) return;
    TZadDatabase* database = Database();
    // Giving back needs the caller's consent, a sound last run, an open session and a database
    // that still keeps statements; failing one of these, the handle is freed.
    if (kept && keep && keptSound_ && database != nullptr && database->SessionNumber() > 0 &&
        database->KeepsStatements()) {
        database->KeptStatements().Give(keptKey_, statement, keptGeneration_);
        return;
    }
    // Both flags are asked, because a kept statement behind an open result has prepared_ false
    // although it is prepared.
    if (wasPrepared || kept) ZadCalls().ZadUnprepare(statement);
    ZadCalls().ZadFreeStatement(statement);
}

void TZadQuery::Unprepare() {
    // A statement behind an open result is not given back: its next run
    // would fill the result this query still reads.
    FreeStatement(!Active());
    // A closed query holds its database only for a prepared statement.
    if (!Active()) ReleaseDatabase();
}

void TZadQuery::DatabaseDisconnecting() {
    // The session's statements go with it.
    FreeStatement(false);
}

void TZadQuery::Disconnect() {
    // Closing comes first: Unprepare releases the database only for a closed query.
    Close();
    Unprepare();
}

void TZadQuery::InternalOpen() {
    TZadDataSet::InternalOpen();
    // The tables the result's Link and Relation fields name, so their texts
    // read and resolve as a table's do (a plain name beside the others).
    TZadDatabase* database = Database();
    // Without a database the loop ends at once. Items also creates the engine definitions for the
    // result's fields, which DataTypeZad and TypeDetail need.
    for (int i = 0; database != nullptr && i < FieldDefsZad().Count(); ++i) {
        TZadFieldDef* def = FieldDefsZad().Items(i);
        const TZadDataType type = def->DataTypeZad();
        if ((type != dtLink && type != dtRelation) || !zad::TZadRelation::IsPlainIndexName(def->TypeDetail)) {
            continue;
        }
        database->CheckRelationOpen(def->TypeDetail, u"", 0,
                                    database->GetOpenMode(false, kAllRights, tfmDefault));
    }
}

void TZadQuery::InternalClose() {
    // The result's cursor goes next: a kept statement may go back now.
    FreeStatement(true);
    TZadDataSet::InternalClose();
}

void TZadQuery::ExecSQL() {
    // The statement is about to be run again, so an open result is refused here.
    CheckInactive();
    if (SqlEmpty()) DatabaseError(kNoSqlText);
    GetDatabase();
    // A statement prepared by the caller outlives the call; one prepared here is dropped by
    // Restore, also when an exception leaves the method.
    const bool wasPrepared = prepared_;
    struct Restore {
        TZadQuery& query;
        bool wasPrepared;
        ~Restore() {
            if (!wasPrepared) query.Unprepare();
        }
    } restore{*this, wasPrepared};
    if (!prepared_) Prepare();
    SetParamValues();
    // Stays false if the call does not return normally, so a statement with an unfinished or
    // failed run is not kept.
    keptSound_ = false;
    const int32_t r = ZadCalls().ZadExecute(statement_);
    keptSound_ = r >= 0;
    // A failure shows as -1, which differs from a run that touched 0 rows.
    rowsAffected_ = r < 0 ? -1 : r;
    if (r < 0) RaiseZadError(SessionOf(), "Executing SQL statement", static_cast<int16_t>(r));
}

void TZadQuery::OpenCursorHandle() {
    if (SqlEmpty()) DatabaseError(kNoSqlText);
    GetDatabase();
    const bool wasPrepared = prepared_;
    int32_t r = 0;
    {
        // A kept statement stays the query's while its result is open
        // (InternalClose gives it back); any other goes once the cursor is
        // open, which reads on without it.
        bool held = false;
        struct Restore {
            TZadQuery& query;
            bool wasPrepared;
            // A reference, so the destructor sees the value set after the run and not the false it
            // started with.
            const bool& held;
            ~Restore() {
                if (wasPrepared) return;
                if (held) {
                    // The next open must go through Prepare again, but statement_ and kept_ stay
                    // set so that InternalClose can give the handle back.
                    query.prepared_ = false;
                } else {
                    query.FreeStatement();
                }
            }
        } restore{*this, wasPrepared, held};
        // Order matters: the statement must exist before values are set, and the master's values
        // must be in params_ before SetParamValues copies them.
        if (!prepared_) Prepare();
        if (DataSource() != nullptr) BindParamsToMaster();
        SetParamValues();
        keptSound_ = false;
        r = ZadCalls().ZadExecute(statement_);
        if (r < 0) {
            rowsAffected_ = -1;
        } else {
            rowsAffected_ = r;
            // From here r is no longer a row count but a cursor handle, 0 for no result set, or an
            // error code.
            r = ZadCalls().ZadOpenResultCursor(statement_);
            keptSound_ = r > 0;
            held = kept_ && r > 0;
        }
    }
    if (r < 0) RaiseZadError(SessionOf(), "ZezarAD Query öffnen"_ansi, static_cast<int16_t>(r));
    // The SQL ran but yields no rows to show, as with a data change; the exception carries the SQL
    // text.
    if (r == 0) throw ENoResultSet(rtl::WideToAnsi(wideSql_));
    SetCursorHandle(static_cast<int16_t>(r));
    SetPositionState(1);
}

void TZadQuery::BindParamsToMaster() {
    TDataSet* master = DataSource()->DataSet();
    if (master == nullptr) return;
    master->FieldDefs().Update();
    for (int i = 0; i < params_.Count(); ++i) {
        TParam* param = params_.Items(i);
        // A parameter marked Bound keeps its own value even if the master has a field of that
        // name.
        if (param->Bound) continue;
        TField* field = master->FindField(param->Name());
        if (field == nullptr) continue;
        param->SetValue(field->AsVariant());
        // Left unbound, so the next open takes the master's then current value again.
        param->Bound = false;
    }
}

void TZadQuery::SetParamValues() {
    // Drops the values of an earlier run, since a prepared or kept statement is used more than
    // once.
    ZadCalls().ZadClearParams(statement_);
    for (int i = 0; i < params_.Count(); ++i) {
        TParam* param = params_.Items(i);
        const TVariant& value = param->Value();
        const bool blob = param->DataType() == ftBlob;
        WideString text;
        int32_t length = 0;
        switch (value.VarType()) {
            // The length -1 marks Null and sets it apart from an empty text, whose length is 0.
            case varNull: length = -1; break;
            case varShortInt:
            case varSmallint:
            case varInteger:
            case varInt64: text = rtl::AnsiToWide(std::to_string(value.AsInt64())); break;
            case varDouble:
            case varCurrency:
                // Numbers travel as text, here with the engine's own formatting and 15 decimals.
                text = rtl::AnsiToWide(zad::FloatToTextDecimals(kFloatDecimals, value.AsFloat()));
                break;
            case varDate: {
                const rtl::TDateTime dt = value.AsDateTime();
                // The whole part of the value counts days and the fraction is the time of day: 0.5
                // is noon on day 0.
                const double day = std::trunc(dt);
                const bool hasTime = dt != day;
                AnsiString form;
                // Day 0 is taken as "no date", so 0.5 is sent as a time even when the parameter is
                // not declared as one.
                if (param->DataType() == ftTime || day == 0) {
                    form = TimeLiteralText(dt);
                } else if (param->DataType() == ftDate || !hasTime) {
                    form = DateText(dt, true);
                } else {
                    // Unpadded date, underscore, time: 5 March 2024 with a time starts
                    // "5.3.2024_".
                    form = DateText(dt, false) + "_" + TimeLiteralText(dt);
                }
                text = rtl::AnsiToWide(form);
                break;
            }
            case varBoolean: text = value.AsBoolean() ? u"true" : u"false"; break;
            case varOleStr:
            case varString:
            case varBytes:
                if (blob) {
                    // Wide text is first converted to ANSI, so the blob receives one byte per
                    // character of the code page and not UTF-16.
                    const TVariant::Bytes bytes = value.VarType() == varOleStr
                                                      ? TVariant(rtl::WideToAnsi(value.AsWideString())).AsBytes()
                                                      : value.AsBytes();
                    text = PackedBytes(bytes);
                    length = static_cast<int32_t>(bytes.size());
                } else {
                    text = value.AsWideString();
                }
                break;
            default: DatabaseError("Unknown SQL parameter type.");
        }
        // Fills in the length where no case has set it: "abc" gives 3. Null keeps -1 and a blob
        // keeps its byte count, which for 3 bytes is 3 although the text has 2 units.
        if (length == 0) length = static_cast<int32_t>(text.size());
        const int16_t r = ZadCalls().ZadSetParam(statement_, param->Name().c_str(), text.c_str(), length);
        if (r < 0) {
            RaiseZadErrorFmt(SessionOf(), "Cannot set parameter \"%s\" to \"%s\"",
                             {param->Name(), rtl::WideToAnsi(text)}, r);
        }
    }
}

void TZadQuery::RaiseSqlError() {
    const int16_t session = SessionOf();
    const AnsiString format = ZadErrorText(zad::kZadSqlSyntax) + ": \r\n%s\r\n%s.";
    uint16_t code = 0;
    char message[kTextMax + 1] = {};
    ZadCalls().ZadGetLastError(session, &code, message, kTextMax);
    int32_t line = 0;
    int32_t column = 0;
    // Reads from statement_, so the failed statement must still exist when this method is called.
    ZadCalls().ZadGetErrorPosition(statement_, &line, &column);
    // The error line up to the error column, both kept inside the text.
    const std::vector<WideString> lines = Lines(wideSql_);
    const auto row = static_cast<size_t>(std::clamp<int32_t>(line, 1, static_cast<int32_t>(lines.size())));
    const WideString& text = lines[row - 1];
    // Column 4 of "SELEC x" shows "SELE"; a column past the end shows the whole line. The
    // exception still carries the engine's own numbers.
    const auto width = static_cast<size_t>(std::clamp<int32_t>(column, 0, static_cast<int32_t>(text.size())));
    const AnsiString excerpt = rtl::WideToAnsi(text.substr(0, width));
    throw EZezarSQLError(rtl::Format(format, {line, column, excerpt, AnsiString(message)}), line, column);
}

void TZadQuery::RefreshFromMaster() {
    TDataSet* master = DataSource() == nullptr ? nullptr : DataSource()->DataSet();
    // With the master closed or taking search values there is no record to follow, so the present
    // result stays.
    if (master == nullptr || !master->Active() || master->State() == dsSetKey) return;
    DisableControls();
    try {
        // Reopening runs the query with the master's new values. Controls are off meanwhile, so
        // they do not show the closed state, and are turned on again on both ways out.
        Close();
        Open();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

// ---- Provider operations ----------------------------------------------------------------------

AnsiString TZadQuery::PSGetTableName() {
    // The name is asked of the cursor, so a query without an open one has an empty name.
    if (CursorHandle() <= 0) return {};
    char name[kTextMax + 1] = {};
    ZadCalls().ZadGetCursorTableName(CursorHandle(), name, kTextMax, 0);
    return name;
}

int32_t TZadQuery::PSExecuteStatement(const AnsiString& sql, const TParams& params) {
    const AnsiString savedSql = sql_.Text();
    TParams savedParams;
    savedParams.Assign(params_);
    const bool wasActive = Active();
    // Each "?" outside quoted texts becomes the parameter ":P<n>".
    AnsiString text;
    int places = 0;
    char quote = 0;
    for (const char ch : sql) {
        if (quote != 0) {
            if (ch == quote) quote = 0;
            text += ch;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
            text += ch;
        } else if (ch == '?') {
            // "a = ? and b = '?'" becomes "a = :P0 and b = '?'". A doubled quote closes and at
            // once reopens the quoted text, so what follows it stays quoted.
            text += ":P" + std::to_string(places++);
        } else {
            text += ch;
        }
    }
    struct Restore {
        TZadQuery& query;
        const AnsiString& sql;
        TParams& params;
        bool active;
        ~Restore() {
            // Runs during unwinding too, where an exception leaving a destructor would end the
            // program; errors in restoring are therefore swallowed.
            try {
                query.Close();
                query.sql_.SetText(sql);
                // Follows the text, because setting that rebuilds params_ through SQLChanged.
                query.params_.Assign(params);
                if (active) query.Open();
            } catch (...) {
            }
        }
    } restore{*this, savedSql, savedParams, wasActive};
    // Needed because ExecSQL refuses an open query; Restore opens it again if it was open.
    Close();
    sql_.SetText(text);
    // Matched by position, not name, as the "?" places carry none; surplus entries on either side
    // are ignored.
    for (int i = 0; i < params_.Count() && i < params.Count(); ++i) {
        TParam* target = params_.Items(i);
        const TParam* source = params.Items(i);
        target->SetDataType(source->DataType());
        target->ParamType = source->ParamType;
        target->SetValue(source->Value());
    }
    ExecSQL();
    // The value is copied before Restore runs, and reopening the former query then sets
    // rowsAffected_ anew.
    return rowsAffected_;
}

}  // namespace dac
