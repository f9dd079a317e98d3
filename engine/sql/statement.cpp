/*
 * Carries an SQL text from parsing to its result: the text becomes a list of commands, parameters
 * get types and values, the commands are prepared and bound, and each execution runs them between
 * taking and releasing table locks. SetSqlText comes first, then Prepare, then Execute as often as
 * wanted; Prepared guards Execute, and setting a new text drops the former commands. Parameters
 * are kept apart from the commands, so they outlast a change of text. Most failures come back as
 * negative results, with details recorded in the session's services for syntax and parameter
 * errors.
 */
#include "engine/sql/statement.h"

#include <exception>

#include "engine/language/column_defs.h"
#include "engine/language/column_type_names.h"
#include "engine/language/literal_values.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/ddl_commands.h"
#include "engine/sql/execution_visitors.h"
#include "engine/sql/local_session.h"
#include "engine/sql/query_command.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_subquery_comparison.h"
#include "engine/sql/sql_text_value.h"
#include "engine/sql/write_commands.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

// The negative values are what the statement's methods return; the positive ones further down are
// error numbers recorded through the services.
constexpr int16_t kSyntaxError = -59;
constexpr int16_t kNotPrepared = -46;
constexpr int16_t kLockFailed = -47;
constexpr int16_t kCommandFailed = -60;
constexpr int16_t kParameterExists = -71;
constexpr int16_t kBadParameter = -43;
constexpr int16_t kConversionFailed = -100;
constexpr int16_t kUnknownName = 50;
constexpr int16_t kBadValue = 44;

// The offset (1-based) of row and column in the text.
int32_t TextPosition(std::u16string_view text, int32_t row, int32_t column) {
    // Skips whole lines, then adds the column. In "SELECT a", a line feed and "FROM", row 2 column
    // 1 stops after 9 characters and gives 10. A row beyond the text counts from its end.
    int32_t line = 1;
    size_t at = 0;
    while (line < row && at < text.size()) {
        if (text[at] == u'\n') ++line;
        ++at;
    }
    return static_cast<int32_t>(at) + column;
}

// Appends the relation number to the list unless it is there; false when
// the list is full.
bool AddToList(TZadLockList& list, int32_t& count, int16_t relation, bool unique) {
    // Looked up before the size check, so a relation already listed does not count as overflow
    // when the list is full.
    if (unique) {
        for (int32_t i = 0; i < count; ++i) {
            if (list[static_cast<size_t>(i)] == relation) return true;
        }
    }
    if (count >= kLockListSize) return false;
    list[static_cast<size_t>(count++)] = relation;
    return true;
}

void EndList(TZadLockList& list, int32_t count) {
    if (count < kLockListSize) list[static_cast<size_t>(count)] = -1;
}

}  // namespace

TZadStatement::TZadStatement(TZadLocalSession* session) : Session(session) {}

TZadStatement::~TZadStatement() {
    // Results and aliases go back to the session; the commands go before
    // the parameters their trees point to.
    if (Prepared) Unprepare();
    Commands.Clear();
}

// Only stores the mode. Prepare copies it into the queries, so a change made afterwards does not
// reach those already prepared.
void TZadStatement::SetResultModeFromArgument(int32_t argument) {
    switch (argument) {
        case 0:
            ResultMode = 1;
            break;
        case 1:
            ResultMode = 3;
            break;
        case 2:
            ResultMode = 4;
            break;
        default:
            break;
    }
}

// All or nothing: when a later statement of the text does not parse, the commands already added
// are dropped too. Declared parameters and their values are left alone.
int16_t TZadStatement::SetSqlText(std::u16string_view text) {
    if (Prepared) Unprepare();
    Commands.Clear();
    DataDefinition = false;
    // Lives outside the try block because the handler for conversion errors still reads its token
    // position.
    TSqlParser parser;
    parser.SqlText = WideString(text);
    try {
        std::unique_ptr<TZadSqlCommand> node = parser.FirstStatement(Session);
        while (node != nullptr) {
            // Runs while the node is still owned here; the next line moves it into the list, which
            // is why the type test works on the command that Add returns.
            node->AfterParse();
            const TZadCommand* added = Commands.Add(Session, std::move(node));
            // One data-definition command marks the whole text, wherever it stands.
            DataDefinition |= dynamic_cast<const TZadDdlCommand*>(added) != nullptr;
            node = parser.NextStatement(Session);
        }
    } catch (const ESqlParser& error) {
        ErrorRow = error.Row;
        ErrorColumn = error.Column;
        Commands.Clear();
        DataDefinition = false;
        Session->GetServices()->SetErrorWithSource(error.Code, rtl::AnsiToWide(error.Argument),
                                                   true, text,
                                                   TextPosition(text, error.Row, error.Column));
        return kSyntaxError;
    } catch (const rtl::EConvertError& error) {
        // A number the grammar converts (LEVEL 5E) that is none: refused
        // like any other text that does not parse.
        Commands.Clear();
        DataDefinition = false;
        // This exception carries no row and column, so the position is the start of the token the
        // parser was at.
        Session->GetServices()->SetErrorWithSource(
            kMsgUnknownError, rtl::AnsiToWide(error.Message()), true, text, parser.TokenStart);
        return kSyntaxError;
    }
    return 0;
}

int16_t TZadStatement::DeclareParameter(std::u16string_view name, uint8_t type) {
    if (Parameters.FindByName(name) != nullptr) return kParameterExists;
    std::unique_ptr<TZadColumnDef> definition;
    // Read as a signed byte, 0 and 128 to 255 all mean no type; 255 is -1, for example. The
    // definition then stays null until SetParameterValue chooses one from the text.
    if (static_cast<int8_t>(type) >= 1) {
        definition = TZadColumnDef::CreateByType(type, rtl::WideToAnsi(WideString(name)), 0x20);
    }
    Parameters.Add(std::make_unique<TZadSqlVariable>(name, std::move(definition)));
    return 0;
}

void TZadStatement::ClearParameterValues() {
    // Only the values go. Definitions stay, including one chosen from an earlier text.
    for (int i = 0; i < Parameters.Count(); ++i) Parameters.Item(i)->Value.Clear();
}

// Works in three stages: Blob bytes, then NULL, then conversion by type. Apart from -1, length
// matters only to a Blob; the other types read the whole text.
int16_t TZadStatement::SetParameterValue(std::u16string_view name, std::u16string_view value,
                                         int32_t length) {
    TZadSqlVariable* parameter = Parameters.FindByName(name);
    TZadServices* services = Session->GetServices();
    if (parameter == nullptr) {
        services->SetError(kUnknownName, std::u16string_view(u"Name"));
        return kBadParameter;
    }
    const uint8_t type = parameter->GetType();
    if (type == kColumnBlob) {
        if (length > 0) {
            // The text carries the bytes two to a character; never more than
            // it holds.
            const int64_t held = static_cast<int64_t>(value.size()) * 2;
            // Three characters hold 6 bytes: a length of 10 is cut to 6, a length of 5 stays 5.
            const auto count = static_cast<int32_t>(std::min<int64_t>(length, held));
            parameter->Value.SetBinary(value.data(), count);
        } else {
            parameter->Value.SetNull();
        }
        return 0;
    }
    // Tested after the Blob branch, where length is a byte count. Returning here also leaves an
    // untyped parameter untyped, so a NULL does not settle its type.
    if (length == -1) {
        parameter->Value.SetNull();
        return 0;
    }
    // The first text that is not NULL settles the type: date, time or time stamp when it reads as
    // one, otherwise wide string. Later calls find the definition set, so after "abc" a date text
    // is stored as a string.
    if (parameter->Definition == nullptr) {
        TZadVariant parsed;
        if (TextToDateTimeValue(value, parsed) == 0 &&
            (parsed.Kind == kVariantDate || parsed.Kind == kVariantTime ||
             parsed.Kind == kVariantDateTime)) {
            const int16_t columnType = parsed.Kind == kVariantDate   ? kColumnDate
                                       : parsed.Kind == kVariantTime ? kColumnTime
                                                                     : kColumnTimeStamp;
            parameter->SetDefinition(
                TZadColumnDef::CreateByType(columnType, rtl::WideToAnsi(parameter->Name), 0x20));
            parameter->Value = parsed;
            return 0;
        }
        parameter->SetDefinition(
            TZadColumnDef::CreateByType(kColumnWideString, rtl::WideToAnsi(parameter->Name), 0x20));
    }
    // Read again because the definition may only just have been set.
    const uint8_t declared = parameter->GetType();
    try {
        // Converted into a local first, so the parameter keeps its former value when the
        // conversion raises.
        TZadVariant converted;
        TextToValue(value, declared, parameter->Definition.get(), false, converted);
        parameter->Value = converted;
    } catch (const EZadEngine& error) {
        services->SetError(error.Code(), error.Description());
        return kConversionFailed;
    } catch (const std::exception&) {
        WideString text = u"\"" + WideString(value) + u"\"->" +
                          rtl::AnsiToWide(AnsiString(ColumnTypeName(declared)));
        services->SetError(kBadValue, text);
        return kBadParameter;
    }
    return 0;
}

// The order matters: the split creates the sub-commands, the visitors then walk the split trees,
// and only after that are the commands prepared and bound. Each step runs only when no earlier one
// gave a negative result.
int16_t TZadStatement::Prepare() {
    // Done before anything is opened, as kept statements hold on to tables and session slots that
    // this one may need.
    if (DataDefinition || Session->FreeSlotCount() < TZadLocalSession::kKeptStatementSlotReserve) {
        Session->ReleaseKeptStatements();
    }
    for (int i = 0; i < Commands.GetCount(); ++i) {
        if (auto* query = dynamic_cast<TZadQuery*>(Commands.GetItem(i))) {
            query->ResultMode = ResultMode;
        }
    }
    int16_t r = Commands.SplitSubqueries();
    if (r >= 0) {
        TZadInitNodesVisitor visitor(&Parameters);
        Commands.AcceptVisitor(visitor);
        // FULLTEXTRANK is refused wherever it stands, CONTAINS outside WHERE
        // and ON, a subquery predicate outside WHERE and HAVING.
        try {
            // Both visitors go through each command and its sub-commands, since the split may have
            // moved part of a query there.
            TZadFulltextCheckVisitor rank;
            TZadUnsplitSubqueryVisitor unsplit;
            for (int i = 0; i < Commands.GetCount(); ++i) {
                TZadCommand* command = Commands.GetItem(i);
                command->SqlCommand->AcceptVisitor(rank);
                if (command->SubCommands != nullptr) command->SubCommands->AcceptVisitor(rank);
                command->SqlCommand->AcceptVisitor(unsplit);
                if (command->SubCommands != nullptr) command->SubCommands->AcceptVisitor(unsplit);
            }
        } catch (const EZadEngine& error) {
            Session->GetServices()->SetError(error.Code(), error.Description());
            // The error number becomes a negative result, 50 giving -50, so the steps below are
            // skipped.
            r = static_cast<int16_t>(-error.Code());
        }
    }
    if (r >= 0) r = Commands.Prepare();
    if (r >= 0) r = Commands.Bind();
    if (r < 0) {
        // Also undoes a partial success, such as commands prepared before Bind failed.
        Commands.Unprepare();
        Prepared = false;
    } else {
        Prepared = true;
    }
    return r;
}

// Takes no lock itself; it only works out the relation numbers from the commands as they stand.
void TZadStatement::BuildLockLists(TZadLockList& read, TZadLockList& write,
                                   TZadLockList& other) const {
    read.fill(-1);
    write.fill(-1);
    other.fill(-1);
    int32_t nRead = 0, nWrite = 0, nOther = 0;
    bool full = false;
    for (int i = 0; i < Commands.GetCount(); ++i) {
        TZadCommand* command = Commands.GetItem(i);
        if (auto* query = dynamic_cast<TZadQuery*>(command)) {
            if (query->GetSqlQuery().IsCorrelated()) continue;
            // Steps through the set's members from 1 upwards until no further table number comes
            // back.
            for (int32_t n = TableSetNext(query->Relations, 1); n >= 0 && n <= kLastTableNumber;
                 n = TableSetNext(query->Relations, n + 1)) {
                full |= !AddToList(read, nRead, static_cast<int16_t>(n), true);
            }
            continue;
        }
        const int16_t found = Session->FindRelation(rtl::WideToAnsi(command->TargetTableName()));
        // A target without a positive relation number is entered as 0. It keeps its place in the
        // list, where -1 would end it.
        const auto relation = static_cast<int16_t>(found > 0 ? found : 0);
        if (dynamic_cast<TZadWriteCommand*>(command) != nullptr) {
            full |= !AddToList(write, nWrite, relation, false);
        } else {
            full |= !AddToList(other, nOther, relation, false);
        }
    }
    EndList(read, nRead);
    EndList(write, nWrite);
    EndList(other, nOther);
    // Set last so that nothing overwrites it. Overflow of any of the three lists is reported
    // through READ, where Execute looks for -2.
    if (full) {
        // More relations than a list holds: nothing is locked.
        read.fill(-2);
    }
}

int32_t TZadStatement::Execute() {
    if (!Prepared) return kNotPrepared;
    // Must come before the locks, since kept statements still hold the tables a data definition is
    // about to change.
    if (DataDefinition) Session->ReleaseKeptStatements();
    TZadLockList read{}, write{}, other{};
    BuildLockLists(read, write, other);
    if (read[0] == -2) {
        return kLockFailed;
    }
    // A data-definition target is not locked by the statement.
    for (int16_t entry : other) {
        // -1 ends the list, and 0 is a target without a relation, which has nothing to take out of
        // the other lists.
        if (entry < 0) break;
        if (entry == 0) continue;
        for (int16_t& r : read) {
            if (r < 0) break;
            if (r == entry) {
                // Overwritten with 0 and not -1, which would cut off the entries behind it: READ
                // 3, 7, 9 with target 7 becomes 3, 0, 9. READ holds no relation twice, so the
                // search can stop here.
                r = 0;
                break;
            }
        }
        for (int16_t& w : write) {
            if (w < 0) break;
            if (w == entry) {
                w = 0;
                break;
            }
        }
    }
    if (Session->WriteLockRelationList(write.data()) < 0) return kLockFailed;
    if (Session->ReadLockRelationList(read.data()) < 0) {
        // The write locks are already held at this point and have to be given back before leaving.
        EndWriteList(*Session, write);
        return kLockFailed;
    }
    int32_t r = 0;
    try {
        r = Commands.Execute();
    } catch (...) {
        // Locks are released before the exception goes on, otherwise the tables would stay locked
        // after a failed run.
        EndReadList(*Session, read);
        EndWriteList(*Session, write);
        throw;
    }
    EndReadList(*Session, read);
    // The end of the last write bracket flushes what the statement wrote;
    // when that fails, the rows did not reach the files and the statement
    // failed (the table named the failure).
    const int16_t ended = EndWriteList(*Session, write);
    // A command's own negative result is not passed on; the caller sees -60 for it and for a
    // failed flush alike.
    return r < 0 || ended < 0 ? kCommandFailed : r;
}

// Keeps the commands and the parameter values, but Execute answers -46 from here on.
void TZadStatement::Unprepare() {
    Commands.Unprepare();
    Prepared = false;
}

uint16_t TZadStatement::GetResultRelationNo() const {
    // Searched from the end, so a write command after the last query does not hide that query's
    // result.
    for (int i = Commands.GetCount() - 1; i >= 0; --i) {
        if (auto* query = dynamic_cast<TZadQuery*>(Commands.GetItem(i))) {
            return query->GetResultRelationNo();
        }
    }
    return 0;
}

uint8_t TZadStatement::GetResultOrderIndex() const {
    // Uses the same search as GetResultRelationNo, so the order index and the relation belong to
    // the same query.
    for (int i = Commands.GetCount() - 1; i >= 0; --i) {
        if (auto* query = dynamic_cast<TZadQuery*>(Commands.GetItem(i))) return query->OrderIndex;
    }
    return 0;
}

}  // namespace zad
