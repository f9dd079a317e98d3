// Statement calls of the handle interface.

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_internal.h"
#include "engine/access/interface_texts.h"
#include "engine/access/statement_list.h"
#include "engine/language/relation.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/sql/statement.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

// The result's order index when the statement names none.
constexpr uint8_t kNoOrderIndex = 255;

// The counterpart of OnCursor for statement handles: the local function gets the statement object
// itself, and the route when it also needs the session. R is int16 except for ZadExecute, where
// the codes for a bad handle and an engine fault are widened to int32 with their values kept.
template <typename R, typename Local, typename Remote>
R OnStatement(int16_t statement, Local&& local, Remote&& remote) {
    return Dispatch<R>(
        RouteStatement(statement), static_cast<R>(kZadBadStatementHandle),
        [&](const TRoute& route) { return local(*route.Statement->Statement, route); },
        std::forward<Remote>(remote));
}

}  // namespace

int16_t ZadSetSql(int16_t statement, const char16_t* sql) {
    return OnStatement<int16_t>(
        statement, [&](TZadStatement& s, const TRoute&) { return s.SetSqlText(WideTextIn(sql)); },
        [&](IZadRemoteSession& remote) { return remote.ZadSetSql(statement, sql); });
}

// The type is narrowed to one byte for a local statement, so only its low eight bits count: 258
// would arrive as 2. A remote session gets the int16 unchanged.
int16_t ZadDeclareParam(int16_t statement, const char* name, int16_t columnType) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute&) {
            return s.DeclareParameter(rtl::AnsiToWide(TextIn(name)),
                                      static_cast<uint8_t>(columnType));
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadDeclareParam(statement, name, columnType);
        });
}

int16_t ZadPrepare(int16_t statement, int16_t mode) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute&) -> int16_t {
            // A failure inside is the engine's, and is not recorded here.
            try {
                // The mode has to be set before Prepare, which takes no argument. It stands inside
                // the try, so a failure while setting it is answered like one while preparing.
                s.SetResultModeFromArgument(mode);
                // Any negative engine result becomes kZadNotPrepared, and zero or a positive one
                // becomes 0.
                return s.Prepare() < 0 ? kZadNotPrepared : int16_t{0};
            } catch (const std::exception&) {
                return kZadEngineFault;
            }
        },
        [&](IZadRemoteSession& remote) { return remote.ZadPrepare(statement, mode); });
}

int16_t ZadClearParams(int16_t statement) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute&) -> int16_t {
            s.ClearParameterValues();
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadClearParams(statement); });
}

int16_t ZadSetParam(int16_t statement, const char* name, const char16_t* value, int32_t length) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute&) {
            return s.SetParameterValue(rtl::AnsiToWide(TextIn(name)), WideTextIn(value), length);
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetParam(statement, name, value, length);
        });
}

int32_t ZadExecute(int16_t statement) {
    return OnStatement<int32_t>(
        statement, [&](TZadStatement& s, const TRoute&) { return s.Execute(); },
        [&](IZadRemoteSession& remote) { return remote.ZadExecute(statement); });
}

int16_t ZadOpenResultCursor(int16_t statement) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute& route) -> int16_t {
            const uint16_t slot = s.GetResultRelationNo();
            // A statement without a result relation is not an error: the answer 0 means that there
            // is no cursor.
            if (slot < 1) return 0;
            const int16_t cursor = TZadCursorTable::Create("ResultTable", slot, *route.Session);
            if (cursor < 1) return cursor;
            // Extras are kept by cursor number, and a number can be used again. Clearing first
            // removes a LinkMaster left by an earlier cursor, which ZadInsert would otherwise
            // follow.
            CursorExtras(cursor) = {};
            CursorExtras(cursor).Statement = statement;
            const uint8_t order = s.GetResultOrderIndex();
            TZadRelation* result = route.Session->GetRelation(slot);
            // The order of the tests matters: the relation must exist and the number must lie
            // inside the index slot table before GetIndexFile is asked for it. If a test fails,
            // the cursor is still returned, just without an index set.
            if (order != kNoOrderIndex && result != nullptr && order < kIndexSlotTableSize &&
                result->GetIndexFile(order) != nullptr) {
                TZadCursorTable::Get(cursor)->SetIndexName(
                    rtl::AnsiToWide(result->GetIndexFile(order)->IndexName()));
            }
            return cursor;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadOpenResultCursor(statement); });
}

// Either pointer may be null when the caller wants only the other value.
int16_t ZadGetErrorPosition(int16_t statement, int32_t* line, int32_t* column) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute&) -> int16_t {
            if (line != nullptr) *line = s.ErrorRow;
            if (column != nullptr) *column = s.ErrorColumn;
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetErrorPosition(statement, line, column);
        });
}

// The entry stays in the statement list, so the handle remains valid, unlike after
// ZadFreeStatement.
int16_t ZadUnprepare(int16_t statement) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement& s, const TRoute&) -> int16_t {
            s.Unprepare();
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadUnprepare(statement); });
}

int16_t ZadFreeStatement(int16_t statement) {
    return OnStatement<int16_t>(
        statement,
        [&](TZadStatement&, const TRoute&) -> int16_t {
            // The statement reference passed in must not be used after this, which is why the
            // function leaves it unnamed. Dispatch does not touch the statement afterwards either.
            StatementList().Free(statement);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadFreeStatement(statement); });
}

}  // namespace zad
