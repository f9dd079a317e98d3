#pragma once
// A session on a database server: the remote branch of the handle
// interface.
//
// Every operation sends one request and waits for its reply before the
// next is sent (one message in flight). Handles cross the wire translated:
//
//   client relation handle h -> "R": (S - 1) * 256 + (h & 255)
//   cursor, statement h      -> "N": h & 255
//   relation v received      -> (C - 1) * 256 + (v & 255)
//   cursor, statement v recv -> C * 256 + (v & 255)   (always 256 or more)
//
// with S the server's session number from the login and C this session's
// number in the client's session list; values of 0 or less pass unchanged.
//
// Results: the reply's result field; -106 when the connection failed (it
// is then closed, and every later request gives -106 without sending, so a
// reply that comes late never answers the next request); -108 when the
// reply is not {2, the request's code}, which closes the connection too, or
// when it is shorter than its fields.
//
// Used by one thread at a time (the session's owner).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/client_named_pipe.h"
#include "engine/access/formatter.h"
#include "engine/access/remote_calls.h"
#include "engine/language/session_list.h"
#include "engine/storage/memory_stream.h"

namespace zad {

class TZadRemoteSession final : public TZadSession, public IZadRemoteSession {
public:
    // location: "<database>@<server>".
    explicit TZadRemoteSession(std::string_view location);
    // Close.
    ~TZadRemoteSession() override;

    // Connected: the login gave a server session number.
    bool IsOpen() override { return server_session_ > 0; }
    // Connects and logs in with the database name. The server session
    // number, or the login's failure (-202 for another protocol version; a
    // login that answers 0 gives -53), or -106 when the server cannot be
    // reached. Only a connected session keeps its connection.
    int16_t Open(int16_t sessionNumber) override;
    // Closes the connection; server session 0.
    void Close() override;

    const std::string& Location() const { return location_; }
    int16_t ClientSession() const { return client_session_; }
    int16_t ServerSession() const { return server_session_; }
    // The connection (null before Open and after Close). Tests lower its
    // ReplyTimeout.
    TZadClientNamedPipe* Pipe() { return pipe_.get(); }
    // Requests sent so far.
    int64_t RequestCount() const { return request_count_; }
    // A cursor or statement handle of this session (256 or more, its
    // number above the low byte).
    bool OwnsHandle(int16_t handle) const;

    // ---- Session and database ----
    int16_t ZadFreeSession() override;
    // The cache size is not sent: the server keeps its own.
    int16_t ZadOpenDatabase(const char* location, const char16_t* textA, const char16_t* password,
                            int32_t cacheSize, int16_t flags) override;
    int16_t ZadCloseDatabase() override;
    int16_t ZadCloseRelations() override;
    int16_t ZadIsSingleFileDatabase() override;
    int16_t ZadGetDatabaseState(int16_t* state) override;
    int32_t ZadGetTableNames(char* text, int32_t maxLength) override;
    int16_t ZadTableFileExists(const char* fileName) override;
    int16_t ZadFindRelation(const char16_t* tableName) override;
    int16_t ZadOpenRelation(const char16_t* tableName, const char16_t* password, int16_t openMode,
                         uint8_t option, uint8_t openSwitch) override;
    int16_t ZadGetLastError(uint16_t* code, char* text, int16_t maxLength) override;
    int16_t ZadSetBlockSizes(int32_t indexPageSize, int32_t blobBlockSize) override;
    int16_t ZadSetSessionOptions(uint8_t switchA, uint8_t switchB, int32_t lockTimeout) override;
    int16_t ZadSetSessionInfo(const uint8_t* info) override;
    int16_t ZadGetDefaultSessionInfo(uint8_t* info) override;
    int16_t ZadCreateStatement() override;
    int16_t ZadStartTransaction() override;
    int16_t ZadEndTransaction(int16_t commit) override;

    // ---- Relations (client relation handles) ----
    int16_t ZadGetRelationName(int16_t relation, char* text, int16_t maxLength, uint8_t kind) override;
    int16_t ZadGetTableInfo(int16_t relation, uint8_t* info) override;
    int32_t ZadGetRelationRecordCount(int16_t relation) override;
    int16_t ZadGetCheckCount(int16_t relation) override;
    int16_t ZadGetCheckDef(int16_t relation, int16_t index, uint8_t* record) override;
    int16_t ZadGetForeignKeyCount(int16_t relation) override;
    int16_t ZadGetForeignKeyDef(int16_t relation, int16_t index, uint8_t* record) override;
    int16_t ZadGetFulltextIndexCount(int16_t relation) override;
    int16_t ZadGetFulltextIndexDef(int16_t relation, int16_t index, uint8_t* record) override;
    int16_t ZadGetIndexNames(int16_t relation, char* text, int16_t maxLength) override;
    int16_t ZadGetIndexDescription(int16_t relation, const char* indexName, char* text,
                                int16_t maxLength, uint8_t nameForm, uint8_t keyLength) override;
    int16_t ZadGetLinkedTableName(int16_t relation, const char* columnName, char* text,
                               int16_t maxLength) override;
    int16_t ZadGetRelationLink(int16_t relation, int16_t masterRelation, char* detailColumns,
                            char* masterColumns, int16_t maxDetail, int16_t maxMaster) override;
    int16_t ZadGetLinkColumns(int16_t relation, char* textA, char* textB, int16_t maxA,
                           int16_t maxB) override;
    int16_t ZadGetRelationColumnsTo(int16_t relation, int16_t targetRelation, char* text,
                                 int16_t maxLength) override;

    // ---- Cursors (client cursor handles) ----
    int16_t ZadCreateCursor(int16_t relation, const char* name) override;
    int16_t ZadFreeCursor(int16_t cursor) override;
    int16_t ZadGetCursorRelation(int16_t cursor) override;
    int16_t ZadGetCursorTableName(int16_t cursor, char* text, int16_t maxLength, uint8_t kind) override;
    int16_t ZadGetTableLevel(int16_t cursor) override;
    int16_t ZadCanModify(int16_t cursor) override;
    int16_t ZadIsSequenced(int16_t cursor) override;
    int16_t ZadSetIndex(int16_t cursor, const char* indexName) override;
    int16_t ZadSetAccess(int16_t cursor, const char* accessName, uint8_t useFilterList) override;
    int16_t ZadRefresh(int16_t cursor, int16_t mode) override;

    int32_t ZadFirst(int16_t cursor) override;
    int32_t ZadLast(int16_t cursor) override;
    int32_t ZadMoveBy(int16_t cursor, int32_t distance) override;
    int32_t ZadMoveFiltered(int16_t cursor, int32_t distance, uint8_t fromEnd) override;
    int32_t ZadGetPosition(int16_t cursor) override;
    int32_t ZadGotoPosition(int16_t cursor, int32_t position) override;
    int32_t ZadGetRecNo(int16_t cursor) override;
    int32_t ZadGotoRecNo(int16_t cursor, int32_t recNo) override;
    int32_t ZadGetRecordCount(int16_t cursor) override;
    int32_t ZadCompareBookmarks(int16_t cursor, const char* ordering, int32_t positionA,
                             int32_t positionB) override;

    int16_t ZadGetRecordSize(int16_t cursor) override;
    int16_t ZadGetRecord(int16_t cursor, uint8_t* buffer, int32_t size) override;
    int16_t ZadPutRecord(int16_t cursor, const uint8_t* buffer, int32_t size) override;
    int16_t ZadGetColumnCount(int16_t cursor) override;
    int16_t ZadGetColumnInfo(int16_t cursor, int16_t column, uint8_t* info) override;
    int16_t ZadGetColumnType(int16_t cursor, int16_t column) override;
    int16_t ZadGetEnumOrdinal(int16_t cursor, int16_t column, const char* value) override;
    int32_t ZadGetRecordId(int16_t cursor) override;
    int16_t ZadSetRecordId(int16_t cursor, int32_t recordId) override;
    int16_t ZadGetLinkText(int16_t cursor, int16_t column, int32_t recordId, char16_t* text,
                        int16_t maxLength) override;
    int32_t ZadResolveLink(int16_t cursor, int16_t column, const char16_t* linkText, int16_t* state) override;

    int16_t ZadInsert(int16_t cursor) override;
    int16_t ZadInsertAtCurrent(int16_t cursor) override;
    // A master that is not a cursor of this session gives -101, nothing sent.
    int16_t ZadInsertDetail(int16_t cursor, int16_t masterCursor) override;
    int16_t ZadPostInsert(int16_t cursor) override;
    int16_t ZadCancelInsert(int16_t cursor) override;
    int16_t ZadEdit(int16_t cursor) override;
    int16_t ZadPostEdit(int16_t cursor) override;
    int16_t ZadCancelEdit(int16_t cursor) override;
    int16_t ZadDelete(int16_t cursor) override;
    int16_t ZadEmptyTable(int16_t cursor) override;
    int16_t ZadSetRelationLink(int16_t cursor, int32_t ownerRecordId, int32_t oldLink,
                            int32_t newLink) override;

    int16_t ZadSetFilter(int16_t cursor, const char16_t* condition, int16_t flags) override;
    int16_t ZadSetFilterActive(int16_t cursor, uint8_t on) override;
    // The callback is not sent.
    int32_t ZadSearch(int16_t cursor, const char16_t* condition, int16_t flags,
                      TZadSearchCallback callback) override;
    int16_t ZadSortMarks(int16_t cursor, const char* indexDescription) override;
    // Asks the record size first and sends that many bytes of the record
    // (-5 when the caller's recordSize is smaller).
    int32_t ZadFindKey(int16_t cursor, const char* indexName, const uint8_t* record,
                    int32_t recordSize, uint8_t* exact) override;
    // A master that is not a cursor of this session gives -101, nothing sent.
    int16_t ZadLinkToMaster(int16_t cursor, int16_t masterCursor, int32_t masterPosition,
                         const char* linkExpression, const char* keyDescription) override;
    int16_t ZadOpenLinkCursor(int16_t cursor, const uint8_t* record, int32_t recordSize,
                           const char* columnName) override;
    int16_t ZadSetWordFilter(int16_t cursor, const char* indexName, const char16_t* words,
                          int16_t mode) override;
    // The progress callback is not sent.
    int16_t ZadSetKeywordFilter(int16_t cursor, const uint8_t* record, uint8_t switchByte,
                                TZadProgressCallback progress) override;

    int32_t ZadGetBlobSize(int16_t cursor, int16_t column, int32_t reserved, uint16_t* header) override;
    // 3501 per chunk of 4096 bytes, then 3502.
    int16_t ZadReadBlob(int16_t cursor, void* buffer, int32_t size) override;
    // 3503, 3504 per chunk of 32768 bytes, then 3505.
    int16_t ZadWriteBlob(int16_t cursor, int16_t column, const void* data, int32_t size) override;

    // ---- Statements (client statement handles) ----
    int16_t ZadSetSql(int16_t statement, const char16_t* sql) override;
    int16_t ZadDeclareParam(int16_t statement, const char* name, int16_t columnType) override;
    int16_t ZadPrepare(int16_t statement, int16_t mode) override;
    int16_t ZadClearParams(int16_t statement) override;
    int16_t ZadSetParam(int16_t statement, const char* name, const char16_t* value, int32_t length) override;
    int32_t ZadExecute(int16_t statement) override;
    int16_t ZadOpenResultCursor(int16_t statement) override;
    int16_t ZadGetErrorPosition(int16_t statement, int32_t* line, int32_t* column) override;
    int16_t ZadUnprepare(int16_t statement) override;
    int16_t ZadFreeStatement(int16_t statement) override;

private:
    // Starts a request: i16 1, i16 code.
    void Begin(int16_t code);
    // Sends the request and reads the reply up to its header: 0, -106 or
    // -108.
    int16_t Exchange();
    // Begin, the fields written by write, Exchange, then the result of
    // read; a reply short of its fields gives -108.
    template <typename Result, typename Write, typename Read>
    Result Request(int16_t code, Write&& write, Read&& read);
    // Requests of a handle (already as the wire carries it) and at most one
    // more field, with an i16 or i32 result.
    int16_t Simple16(int16_t code, int16_t handle);
    int32_t Simple32(int16_t code, int16_t handle);
    int16_t With16(int16_t code, int16_t handle, int16_t value);
    int32_t With32(int16_t code, int16_t handle, int32_t value);
    int16_t WithText(int16_t code, int16_t handle, const char* text);
    // Ends the connection after a failed exchange.
    void Disconnect();

    // Handle translation (see the top of this file).
    int16_t WireSession() const { return server_session_; }
    int16_t WireRelation(int16_t relation) const;
    static int16_t WireLow(int16_t handle);
    int16_t ReceivedRelation(int16_t value) const;
    int16_t ReceivedHandle(int16_t value) const;

    std::string location_;
    int16_t client_session_ = 0;
    int16_t server_session_ = 0;
    std::unique_ptr<TZadClientNamedPipe> pipe_;
    // Set when the connection failed: nothing is sent any more.
    bool broken_ = false;
    TzfMemoryStream stream_;
    TZadFormatter formatter_;
    int16_t code_ = 0;
    int64_t request_count_ = 0;
};

}  // namespace zad
