#pragma once
// The handle interface: the one doorway between the data-access components
// and the engine. Plain functions that take and return small integers
// (handles) and fixed-layout records, so the same calls are served by a
// local session inside the process or forwarded to a database server.
//
// Handles:
//
//   session     1..100, the slot in the session list
//   relation    (session - 1) * 256 + relation number (1..254); for a remote
//               session the low byte of the server's relation handle
//   cursor      local 1..255, the slot in the cursor table; remote
//               session * 256 + the low byte of the server's handle
//   statement   local 1..255, index + 1 in the statement list; remote
//               session * 256 + the low byte of the server's handle
//
// Every call first routes its handle (handle_routing.h): no session in the
// slot gives -105 for session calls; a bad relation handle -17, a bad cursor
// -101 (as int32 for the int32 calls), a bad statement -104. A cursor or
// statement handle of 256 or more names a remote session; for no session or
// a local one it is refused like any other bad handle, and so is a negative
// handle.
//
// Results are int16 unless declared otherwise: 0 or a positive value (a
// handle, a count, a number) for success, a negative interface error code
// (error_table.h) for failure. No exception leaves a call: ZadOpenRelation,
// ZadSetSql and ZadExecute record engine error 123 with the message and give
// -102, ZadPrepare gives -102 without recording, and every other call
// records 123 and gives -102 too.
//
// Texts: `const char*` is Windows-1252, zero-terminated; `const char16_t*`
// UTF-16, zero-terminated. An output text is cut to the caller's maximum (in
// characters) and terminated, so the buffer holds maximum + 1 characters; a
// null buffer or a maximum of 0 or less writes nothing. Records are byte
// arrays of the sizes in handle_records.h, written zeroed first and filled
// through the memory helpers.
//
// The calls are made from the thread that owns the components; the session
// list and the cursor table guard themselves, the statement list is the
// caller's thread's.

#include <cstdint>

#include "engine/language/services.h"

namespace zad {

// The version this interface answers.
constexpr int16_t kZadInterfaceVersion = 7100;

// The password callback is TZadPasswordCallback (services.h): (session
// number, table name, buffer of 256 wide characters) -> 0 to try the
// password now in the buffer.
// A record moved to another record number: (session number, cursor handle,
// record number that disappeared, record number that took its place).
using TZadRecordMovedCallback = void (*)(int16_t sessionNumber, int16_t cursor, int32_t deleted,
                                         int32_t moved);
// Progress of a keyword filter: (done, total); non-zero asks to stop. A local
// session does not call it.
using TZadProgressCallback = int16_t (*)(int32_t done, int32_t total);
// Progress of a search: (done, total).
using TZadSearchCallback = void (*)(int32_t done, int32_t total);

// ---- Session and database (first argument: session number) ---------------

// 7100.
int16_t ZadGetVersion();
// The text of the code (code 1's, "Unbekannter Fehler", for an unknown one).
// 0.
int16_t ZadGetErrorText(int16_t code, char* text, int16_t maxLength);
// A location "database@server" makes a remote session, any other a local
// one; a path of this machine holding "@" is local (IsRemoteDatabaseName,
// paths.h). The session number, -53 when 100 sessions exist, or the
// failure of opening the session (its slot is free again).
int16_t ZadCreateSession(const char* location);
// Frees the session's statements and cursors, then the session.
int16_t ZadFreeSession(int16_t session);
// textA is a server's only. flags: bit 0 read-only, bit 1 exclusive, bit 2
// secure flush, bit 3 read-only without lock file; cacheSize in KB. 0, -58
// when the database is not found, -53 for any other failure.
int16_t ZadOpenDatabase(int16_t session, const char* location, const char16_t* textA,
                        const char16_t* password, int32_t cacheSize, int16_t flags);
// Frees the session's statements and cursors, then closes its database. 0.
int16_t ZadCloseDatabase(int16_t session);
int16_t ZadCloseRelations(int16_t session);
// 1 for a single-file database, 0 for a folder.
int16_t ZadIsSingleFileDatabase(int16_t session);
// state[0] 1 when the database has its system tables; state[1] the level of
// its table of user tables, 1 without. 0.
int16_t ZadGetDatabaseState(int16_t session, int16_t* state);
// The length of the whole list of table names joined by ";"; the list is
// copied (cut to maxLength) when maxLength is above 0.
int32_t ZadGetTableNames(int16_t session, char* text, int32_t maxLength);
// 1 when the table file exists (the default extension added when the name
// has none), else 0.
int16_t ZadTableFileExists(int16_t session, const char* fileName);
// The relation handle of the open table, 0 or less when it is not open.
int16_t ZadFindRelation(int16_t session, const char16_t* tableName);
// openMode: the open flags (0xF8F0 plus the rights 1, 2, 4, 8, 0x100
// exclusive, 0x200 secure flush), taken as 16 bits unsigned; openSwitch the
// engine's open mode; option is a server's only. The relation handle, -2
// when no slot is free, -12 for a wrong password, -1 for any other failure.
int16_t ZadOpenRelation(int16_t session, const char16_t* tableName, const char16_t* password,
                        int16_t openMode, uint8_t option, uint8_t openSwitch);
// The session's last engine error: its code and its message. 0.
int16_t ZadGetLastError(int16_t session, uint16_t* code, char* text, int16_t maxLength);
int16_t ZadSetBlockSizes(int16_t session, int32_t indexPageSize, int32_t blobBlockSize);
// The switches are kept for the session; lockTimeout in milliseconds.
int16_t ZadSetSessionOptions(int16_t session, uint8_t switchA, uint8_t switchB,
                             int32_t lockTimeout);
// A session information record (kSessionInfoSize bytes).
int16_t ZadSetSessionInfo(int16_t session, const uint8_t* info);
int16_t ZadGetDefaultSessionInfo(int16_t session, uint8_t* info);
int16_t ZadSetLogLevel(int16_t session, int16_t level);
int16_t ZadSetPasswordCallback(int16_t session, TZadPasswordCallback callback);
// The callback (services.h) by which a local session asks whoever keeps its
// prepared statements between uses to free them: before its structure
// changes, and when its relation slots run short. 0; -107 for a remote
// session, which cannot ask (its statements are not to be kept).
int16_t ZadSetStructureCallback(int16_t session, TZadStructureCallback callback);
// The statement handle; -2 when 255 statements exist.
int16_t ZadCreateStatement(int16_t session);
// The session's transaction over every table it writes: 0, or the engine's
// refusal (-183 while one runs; -170 at the end while a read lock is held,
// the transaction still running).
int16_t ZadStartTransaction(int16_t session);
int16_t ZadEndTransaction(int16_t session, int16_t commit);

// ---- Relations (first argument: relation handle) --------------------------

// kind 1: the file name; 0: the table name.
int16_t ZadGetRelationName(int16_t relation, char* text, int16_t maxLength, uint8_t kind);
// A table information record (kTableInfoSize bytes); -17 for a relation
// that is no stored table.
int16_t ZadGetTableInfo(int16_t relation, uint8_t* info);
// 0 when the engine reports a negative count.
int32_t ZadGetRelationRecordCount(int16_t relation);
int16_t ZadGetCheckCount(int16_t relation);
// index 0-based; -16 out of range.
int16_t ZadGetCheckDef(int16_t relation, int16_t index, uint8_t* record);
int16_t ZadGetForeignKeyCount(int16_t relation);
// index 1-based; -10 out of range.
int16_t ZadGetForeignKeyDef(int16_t relation, int16_t index, uint8_t* record);
// -17 for a relation that is no stored table.
int16_t ZadGetFulltextIndexCount(int16_t relation);
// index 1-based; -16 out of range, -32 when the index cannot be loaded (the
// name is filled all the same).
int16_t ZadGetFulltextIndexDef(int16_t relation, int16_t index, uint8_t* record);
// The loaded indexes' names, lowest slot first, joined by ",".
int16_t ZadGetIndexNames(int16_t relation, char* text, int16_t maxLength);
// nameForm 1: plain column names, 0: "${name}"; keyLength 0 never, 1 where
// the key part is shorter than the column, 2 always ":length". 2 primary
// index, 1 unique, 0 other; -16 unknown name, -32 cannot be loaded.
int16_t ZadGetIndexDescription(int16_t relation, const char* indexName, char* text,
                               int16_t maxLength, uint8_t nameForm, uint8_t keyLength);
// The target table of a Link or Relation column.
int16_t ZadGetLinkedTableName(int16_t relation, const char* columnName, char* text,
                              int16_t maxLength);
// 2 the detail links the master directly, 1 through another table, 0 or
// less not linked. The link model's primary is the same afterwards.
int16_t ZadGetRelationLink(int16_t relation, int16_t masterRelation, char* detailColumns,
                           char* masterColumns, int16_t maxDetail, int16_t maxMaster);
// The relation handle reached towards the link model's primary, 0 when
// none; -103 when a text does not fit.
int16_t ZadGetLinkColumns(int16_t relation, char* textA, char* textB, int16_t maxA, int16_t maxB);
// The first Relation column whose target is the target relation; empty when
// none. 0.
int16_t ZadGetRelationColumnsTo(int16_t relation, int16_t targetRelation, char* text,
                                int16_t maxLength);

// ---- Cursors (first argument: cursor handle) -------------------------------

// First argument: relation handle. The cursor handle, -2 when 255 cursors
// exist.
int16_t ZadCreateCursor(int16_t relation, const char* name);
int16_t ZadFreeCursor(int16_t cursor);
int16_t ZadGetCursorRelation(int16_t cursor);
int16_t ZadGetCursorTableName(int16_t cursor, char* text, int16_t maxLength, uint8_t kind);
int16_t ZadGetTableLevel(int16_t cursor);
int16_t ZadCanModify(int16_t cursor);
int16_t ZadIsSequenced(int16_t cursor);
// An index (file) name; empty for physical order. The current record stays.
// -16 unknown index.
int16_t ZadSetIndex(int16_t cursor, const char* indexName);
// "Nummer" physical order, "Markierung" the marked records (needs the
// switch), else an index file name.
int16_t ZadSetAccess(int16_t cursor, const char* accessName, uint8_t useFilterList);
int16_t ZadRefresh(int16_t cursor, int16_t mode);
// Local cursors only: -101 for a remote handle.
int16_t ZadSetRecordMovedCallback(int16_t cursor, TZadRecordMovedCallback callback);

// Navigation: -11 no record there, -201 a read failure.
int32_t ZadFirst(int16_t cursor);
int32_t ZadLast(int16_t cursor);
// 0 moved (0 stays), -11 past an end.
int32_t ZadMoveBy(int16_t cursor, int32_t distance);
// 1 on a record passing the cursor's filter condition, -11 when none, -31
// when the table cannot be read-locked. fromEnd: a positive distance starts
// at the first, a negative one at the last record.
int32_t ZadMoveFiltered(int16_t cursor, int32_t distance, uint8_t fromEnd);
int32_t ZadGetPosition(int16_t cursor);
// The position, or -11 (the cursor stays).
int32_t ZadGotoPosition(int16_t cursor, int32_t position);
int32_t ZadGetRecNo(int16_t cursor);
int32_t ZadGotoRecNo(int16_t cursor, int32_t recNo);
int32_t ZadGetRecordCount(int16_t cursor);
// By the ordering (an index name, or the cursor's marks or physical order):
// 0 A before B, 1 equal, 2 A after B; -16 unknown ordering.
int32_t ZadCompareBookmarks(int16_t cursor, const char* ordering, int32_t positionA,
                            int32_t positionB);

// Records and fields.
int16_t ZadGetRecordSize(int16_t cursor);
// Copies at most size bytes of the current record. 0.
int16_t ZadGetRecord(int16_t cursor, uint8_t* buffer, int32_t size);
// -5 (nothing changed) when size is below the record size. Memo, blob and
// wide-memo columns keep the cursor's own references.
int16_t ZadPutRecord(int16_t cursor, const uint8_t* buffer, int32_t size);
int16_t ZadGetColumnCount(int16_t cursor);
// column 1-based; a column information record (kColumnInfoSize bytes); -10
// out of range.
int16_t ZadGetColumnInfo(int16_t cursor, int16_t column, uint8_t* info);
int16_t ZadGetColumnType(int16_t cursor, int16_t column);
// 1-based ordinal, 0 or less when the text is no value of the column.
int16_t ZadGetEnumOrdinal(int16_t cursor, int16_t column, const char* value);
// 0 when the table has no RecordId column.
int32_t ZadGetRecordId(int16_t cursor);
int16_t ZadSetRecordId(int16_t cursor, int32_t recordId);
// -10 when the linked record does not exist.
int16_t ZadGetLinkText(int16_t cursor, int16_t column, int32_t recordId, char16_t* text,
                       int16_t maxLength);
// The linked record's RecordId, or -11; state 2 for exactly that key.
int32_t ZadResolveLink(int16_t cursor, int16_t column, const char16_t* linkText, int16_t* state);

// Editing.
int16_t ZadInsert(int16_t cursor);
int16_t ZadInsertAtCurrent(int16_t cursor);
int16_t ZadInsertDetail(int16_t cursor, int16_t masterCursor);
int16_t ZadPostInsert(int16_t cursor);
int16_t ZadCancelInsert(int16_t cursor);
int16_t ZadEdit(int16_t cursor);
int16_t ZadPostEdit(int16_t cursor);
int16_t ZadCancelEdit(int16_t cursor);
int16_t ZadDelete(int16_t cursor);
// -30 on a cursor that may not change records; -100 when the engine fails
// (its code and the table name are the session's last error).
int16_t ZadEmptyTable(int16_t cursor);
// On a link cursor: the relation-table record (owner, old link) becomes
// (owner, new link); an old link below 1 appends, a new link below 1
// deletes. -11 when the old link record does not exist.
int16_t ZadSetRelationLink(int16_t cursor, int32_t ownerRecordId, int32_t oldLink, int32_t newLink);

// Filters, searches and links.
// A core-language condition, empty for none; -44 when it is invalid.
int16_t ZadSetFilter(int16_t cursor, const char16_t* condition, int16_t flags);
// -15 when switching off a filter that is not on.
int16_t ZadSetFilterActive(int16_t cursor, uint8_t on);
// The number of records found.
int32_t ZadSearch(int16_t cursor, const char16_t* condition, int16_t flags,
                  TZadSearchCallback callback);
int16_t ZadSortMarks(int16_t cursor, const char* indexDescription);
// record holds the key values in their columns (recordSize bytes, at least
// the record size: -5 otherwise). exact in: only a record with exactly the
// key; out: 1 when such a search found one. Without it the nearest record at
// or after the key. Above 0 found (the cursor is on it), 0 not found (the
// cursor stays); -16 unknown index.
int32_t ZadFindKey(int16_t cursor, const char* indexName, const uint8_t* record, int32_t recordSize,
                   uint8_t* exact);
// -50 when the link cannot be made.
int16_t ZadLinkToMaster(int16_t cursor, int16_t masterCursor, int32_t masterPosition,
                        const char* linkExpression, const char* keyDescription);
// A new cursor on the relation table of the Relation column, limited to the
// RecordId of the record (recordSize bytes, at least the record size: -5
// otherwise), or of the cursor's own record when record is null. -22 no
// RecordId column, -10 unknown column.
int16_t ZadOpenLinkCursor(int16_t cursor, const uint8_t* record, int32_t recordSize,
                          const char* columnName);
// indexName empty: the table's first full-text index.
int16_t ZadSetWordFilter(int16_t cursor, const char* indexName, const char16_t* words,
                         int16_t mode);
// A keyword filter record (kKeywordFilterSize bytes); -17 when no open
// relation of the session has the name at its start.
int16_t ZadSetKeywordFilter(int16_t cursor, const uint8_t* record, uint8_t switchByte,
                            TZadProgressCallback progress);

// Blobs and memos: one transfer at a time per cursor.
// Starts a read transfer: the size in bytes (0 empty); header: a blob's
// first word. reserved is -1.
int32_t ZadGetBlobSize(int16_t cursor, int16_t column, int32_t reserved, uint16_t* header);
// Reads size bytes of the running transfer and ends it; -56 (the buffer
// zeroed) without a running read transfer.
int16_t ZadReadBlob(int16_t cursor, void* buffer, int32_t size);
// Replaces the column's data of the record being edited or inserted.
int16_t ZadWriteBlob(int16_t cursor, int16_t column, const void* data, int32_t size);

// ---- Statements (first argument: statement handle) ------------------------

// -59 after a syntax error (its place: ZadGetErrorPosition).
int16_t ZadSetSql(int16_t statement, const char16_t* sql);
int16_t ZadDeclareParam(int16_t statement, const char* name, int16_t columnType);
// mode 0, 1, 2: result modes 1, 3, 4 (2: a live single-table result); any
// other value keeps the mode. 0; -64 cannot be prepared.
int16_t ZadPrepare(int16_t statement, int16_t mode);
int16_t ZadClearParams(int16_t statement);
// length -1: NULL.
int16_t ZadSetParam(int16_t statement, const char* name, const char16_t* value, int32_t length);
// Rows affected.
int32_t ZadExecute(int16_t statement);
// A cursor on the statement's result; 0 without a result. The cursor reads
// on after the statement is unprepared or freed, until ZadFreeCursor.
int16_t ZadOpenResultCursor(int16_t statement);
int16_t ZadGetErrorPosition(int16_t statement, int32_t* line, int32_t* column);
int16_t ZadUnprepare(int16_t statement);
int16_t ZadFreeStatement(int16_t statement);

}  // namespace zad
