#pragma once
// The remote branch of the handle interface: where a call goes for a session
// that is not local.
//
// A location "database@server" makes a remote session (IsRemoteDatabaseName,
// paths.h).
// CreateRemoteSession builds it; the handle interface enters it in the
// session list and opens it with its number (TZadSession::Open: connect and
// log in), then routes every call whose handle names it to the session's
// IZadRemoteSession member of the same name. Session calls arrive without
// their session number (the object is the session); relation, cursor and
// statement calls keep the client's handle, which the remote session
// translates for the server itself.
//
// A remote session derives from TZadSession and IZadRemoteSession. Every
// member answers -107 (not supported by the server) until it is overridden.
// Calls that a remote session does not serve never arrive here:
// ZadGetVersion, ZadGetErrorText, ZadSetLogLevel and ZadSetPasswordCallback
// answer 0, ZadSetRecordMovedCallback -101, ZadSetStructureCallback -107.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/language/session_list.h"

namespace zad {

class IZadRemoteSession {
public:
    virtual ~IZadRemoteSession() = default;
    // ---- Session and database: the session is this object.
    virtual int16_t ZadFreeSession() { return kZadNotSupported; }
    virtual int16_t ZadOpenDatabase(const char* /*location*/, const char16_t* /*textA*/,
                                    const char16_t* /*password*/, int32_t /*cacheSize*/,
                                    int16_t /*flags*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadCloseDatabase() { return kZadNotSupported; }
    virtual int16_t ZadCloseRelations() { return kZadNotSupported; }
    virtual int16_t ZadIsSingleFileDatabase() { return kZadNotSupported; }
    virtual int16_t ZadGetDatabaseState(int16_t* /*state*/) { return kZadNotSupported; }
    virtual int32_t ZadGetTableNames(char* /*text*/, int32_t /*maxLength*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadTableFileExists(const char* /*fileName*/) { return kZadNotSupported; }
    virtual int16_t ZadFindRelation(const char16_t* /*tableName*/) { return kZadNotSupported; }
    virtual int16_t ZadOpenRelation(const char16_t* /*tableName*/, const char16_t* /*password*/,
                                    int16_t /*openMode*/, uint8_t /*option*/,
                                    uint8_t /*openSwitch*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetLastError(uint16_t* /*code*/, char* /*text*/, int16_t /*maxLength*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetBlockSizes(int32_t /*indexPageSize*/, int32_t /*blobBlockSize*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetSessionOptions(uint8_t /*switchA*/, uint8_t /*switchB*/,
                                         int32_t /*lockTimeout*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetSessionInfo(const uint8_t* /*info*/) { return kZadNotSupported; }
    virtual int16_t ZadGetDefaultSessionInfo(uint8_t* /*info*/) { return kZadNotSupported; }
    virtual int16_t ZadCreateStatement() { return kZadNotSupported; }
    virtual int16_t ZadStartTransaction() { return kZadNotSupported; }
    virtual int16_t ZadEndTransaction(int16_t /*commit*/) { return kZadNotSupported; }

    // ---- Relations: the client's relation handle.
    virtual int16_t ZadGetRelationName(int16_t /*relation*/, char* /*text*/, int16_t /*maxLength*/,
                                       uint8_t /*kind*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetTableInfo(int16_t /*relation*/, uint8_t* /*info*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadGetRelationRecordCount(int16_t /*relation*/) { return kZadNotSupported; }
    virtual int16_t ZadGetCheckCount(int16_t /*relation*/) { return kZadNotSupported; }
    virtual int16_t ZadGetCheckDef(int16_t /*relation*/, int16_t /*index*/, uint8_t* /*record*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetForeignKeyCount(int16_t /*relation*/) { return kZadNotSupported; }
    virtual int16_t ZadGetForeignKeyDef(int16_t /*relation*/, int16_t /*index*/,
                                        uint8_t* /*record*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetFulltextIndexCount(int16_t /*relation*/) { return kZadNotSupported; }
    virtual int16_t ZadGetFulltextIndexDef(int16_t /*relation*/, int16_t /*index*/,
                                           uint8_t* /*record*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetIndexNames(int16_t /*relation*/, char* /*text*/, int16_t /*maxLength*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetIndexDescription(int16_t /*relation*/, const char* /*indexName*/,
                                           char* /*text*/, int16_t /*maxLength*/,
                                           uint8_t /*nameForm*/, uint8_t /*keyLength*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetLinkedTableName(int16_t /*relation*/, const char* /*columnName*/,
                                          char* /*text*/, int16_t /*maxLength*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetRelationLink(int16_t /*relation*/, int16_t /*masterRelation*/,
                                       char* /*detailColumns*/, char* /*masterColumns*/,
                                       int16_t /*maxDetail*/, int16_t /*maxMaster*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetLinkColumns(int16_t /*relation*/, char* /*textA*/, char* /*textB*/,
                                      int16_t /*maxA*/, int16_t /*maxB*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetRelationColumnsTo(int16_t /*relation*/, int16_t /*targetRelation*/,
                                            char* /*text*/, int16_t /*maxLength*/) {
        return kZadNotSupported;
    }

    // ---- Cursors: the client's cursor handle (ZadCreateCursor: relation handle).
    virtual int16_t ZadCreateCursor(int16_t /*relation*/, const char* /*name*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadFreeCursor(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadGetCursorRelation(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadGetCursorTableName(int16_t /*cursor*/, char* /*text*/, int16_t /*maxLength*/,
                                          uint8_t /*kind*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetTableLevel(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadCanModify(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadIsSequenced(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadSetIndex(int16_t /*cursor*/, const char* /*indexName*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetAccess(int16_t /*cursor*/, const char* /*accessName*/,
                                 uint8_t /*useFilterList*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadRefresh(int16_t /*cursor*/, int16_t /*mode*/) { return kZadNotSupported; }
    virtual int32_t ZadFirst(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int32_t ZadLast(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int32_t ZadMoveBy(int16_t /*cursor*/, int32_t /*distance*/) { return kZadNotSupported; }
    virtual int32_t ZadMoveFiltered(int16_t /*cursor*/, int32_t /*distance*/, uint8_t /*fromEnd*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadGetPosition(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int32_t ZadGotoPosition(int16_t /*cursor*/, int32_t /*position*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadGetRecNo(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int32_t ZadGotoRecNo(int16_t /*cursor*/, int32_t /*recNo*/) { return kZadNotSupported; }
    virtual int32_t ZadGetRecordCount(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int32_t ZadCompareBookmarks(int16_t /*cursor*/, const char* /*ordering*/,
                                        int32_t /*positionA*/, int32_t /*positionB*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetRecordSize(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadGetRecord(int16_t /*cursor*/, uint8_t* /*buffer*/, int32_t /*size*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadPutRecord(int16_t /*cursor*/, const uint8_t* /*buffer*/, int32_t /*size*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetColumnCount(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadGetColumnInfo(int16_t /*cursor*/, int16_t /*column*/, uint8_t* /*info*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetColumnType(int16_t /*cursor*/, int16_t /*column*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetEnumOrdinal(int16_t /*cursor*/, int16_t /*column*/,
                                      const char* /*value*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadGetRecordId(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadSetRecordId(int16_t /*cursor*/, int32_t /*recordId*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadGetLinkText(int16_t /*cursor*/, int16_t /*column*/, int32_t /*recordId*/,
                                   char16_t* /*text*/, int16_t /*maxLength*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadResolveLink(int16_t /*cursor*/, int16_t /*column*/,
                                   const char16_t* /*linkText*/, int16_t* /*state*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadInsert(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadInsertAtCurrent(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadInsertDetail(int16_t /*cursor*/, int16_t /*masterCursor*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadPostInsert(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadCancelInsert(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadEdit(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadPostEdit(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadCancelEdit(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadDelete(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadEmptyTable(int16_t /*cursor*/) { return kZadNotSupported; }
    virtual int16_t ZadSetRelationLink(int16_t /*cursor*/, int32_t /*ownerRecordId*/,
                                       int32_t /*oldLink*/, int32_t /*newLink*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetFilter(int16_t /*cursor*/, const char16_t* /*condition*/,
                                 int16_t /*flags*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetFilterActive(int16_t /*cursor*/, uint8_t /*on*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadSearch(int16_t /*cursor*/, const char16_t* /*condition*/, int16_t /*flags*/,
                              TZadSearchCallback /*callback*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSortMarks(int16_t /*cursor*/, const char* /*indexDescription*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadFindKey(int16_t /*cursor*/, const char* /*indexName*/,
                               const uint8_t* /*record*/, int32_t /*recordSize*/,
                               uint8_t* /*exact*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadLinkToMaster(int16_t /*cursor*/, int16_t /*masterCursor*/,
                                    int32_t /*masterPosition*/, const char* /*linkExpression*/,
                                    const char* /*keyDescription*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadOpenLinkCursor(int16_t /*cursor*/, const uint8_t* /*record*/,
                                      int32_t /*recordSize*/, const char* /*columnName*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetWordFilter(int16_t /*cursor*/, const char* /*indexName*/,
                                     const char16_t* /*words*/, int16_t /*mode*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadSetKeywordFilter(int16_t /*cursor*/, const uint8_t* /*record*/,
                                        uint8_t /*switchByte*/, TZadProgressCallback /*progress*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadGetBlobSize(int16_t /*cursor*/, int16_t /*column*/, int32_t /*reserved*/,
                                   uint16_t* /*header*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadReadBlob(int16_t /*cursor*/, void* /*buffer*/, int32_t /*size*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadWriteBlob(int16_t /*cursor*/, int16_t /*column*/, const void* /*data*/,
                                 int32_t /*size*/) {
        return kZadNotSupported;
    }

    // ---- Statements: the client's statement handle.
    virtual int16_t ZadSetSql(int16_t /*statement*/, const char16_t* /*sql*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadDeclareParam(int16_t /*statement*/, const char* /*name*/,
                                    int16_t /*columnType*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadPrepare(int16_t /*statement*/, int16_t /*mode*/) { return kZadNotSupported; }
    virtual int16_t ZadClearParams(int16_t /*statement*/) { return kZadNotSupported; }
    virtual int16_t ZadSetParam(int16_t /*statement*/, const char* /*name*/,
                                const char16_t* /*value*/, int32_t /*length*/) {
        return kZadNotSupported;
    }
    virtual int32_t ZadExecute(int16_t /*statement*/) { return kZadNotSupported; }
    virtual int16_t ZadOpenResultCursor(int16_t /*statement*/) { return kZadNotSupported; }
    virtual int16_t ZadGetErrorPosition(int16_t /*statement*/, int32_t* /*line*/,
                                        int32_t* /*column*/) {
        return kZadNotSupported;
    }
    virtual int16_t ZadUnprepare(int16_t /*statement*/) { return kZadNotSupported; }
    virtual int16_t ZadFreeStatement(int16_t /*statement*/) { return kZadNotSupported; }
};

// A new, unconnected remote session for the location, or null when this
// build has no remote client (ZadCreateSession then answers -106).
std::unique_ptr<TZadSession> CreateRemoteSession(std::string_view location);

}  // namespace zad
