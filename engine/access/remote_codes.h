#pragma once
// The request codes of the remote protocol and the constants both ends
// share.
//
// A request is one message: i16 1, i16 its code, then its fields; the reply
// is i16 2, i16 the same code, then the reply fields (formatter.h has the
// encodings, request_dispatcher.h and remote_session.h the fields of each
// code).
//
// Handles on the wire: "S" is the server's session number; "R" a relation
// handle in the server's numbering ((S - 1) * 256 + relation number); "N",
// "C" and "T" the low byte of a client's relation, cursor or statement
// handle (0 or less passed unchanged).
//
// Codes of this protocol's own, beside the established ones:
//   1090  S                     -> i16 result    ZadStartTransaction
//   1091  S, i16 commit (0/1)   -> i16 result    ZadEndTransaction
// A server that does not know them answers -107.
//
// Departures from the established fields, both ends alike:
//   3096  C, i32 RecordId (the whole value, not its low 16 bits)
//   2026  the target relation is the client's handle; the server takes its
//         low byte as a relation of the connection's session

#include <cstdint>

namespace zad {

constexpr int16_t kRequestMarker = 1;
constexpr int16_t kReplyMarker = 2;
// Both version fields of the login carry it; anything else is refused (-202).
constexpr int16_t kProtocolVersion = 7100;

// Blob transfers go in chunks of these sizes.
constexpr int32_t kBlobReadChunk = 4096;
constexpr int32_t kBlobWriteChunk = 32768;

// The initial capacity of a session's message stream.
constexpr int32_t kMessageCapacity = 8192;

namespace wire {

constexpr int16_t kLogin = 1;
constexpr int16_t kOpenDatabase = 1001;
constexpr int16_t kCloseDatabase = 1002;
constexpr int16_t kFreeSession = 1003;
constexpr int16_t kIsSingleFileDatabase = 1004;
constexpr int16_t kGetTableNames = 1006;
constexpr int16_t kGetLastError = 1009;
constexpr int16_t kOpenRelation = 1011;
constexpr int16_t kSetBlockSizes = 1013;
constexpr int16_t kCloseRelations = 1020;
constexpr int16_t kTableFileExists = 1022;
constexpr int16_t kGetDatabaseState = 1026;
constexpr int16_t kSetSessionInfo = 1039;
constexpr int16_t kFindRelation = 1040;
constexpr int16_t kSetSessionOptions = 1041;
constexpr int16_t kCreateStatement = 1042;
constexpr int16_t kGetDefaultSessionInfo = 1055;
constexpr int16_t kStartTransaction = 1090;
constexpr int16_t kEndTransaction = 1091;

constexpr int16_t kGetRelationName = 2000;
constexpr int16_t kGetLinkColumns = 2001;
constexpr int16_t kGetCheckCount = 2005;
constexpr int16_t kGetCheckDef = 2006;
constexpr int16_t kGetFulltextIndexCount = 2007;
constexpr int16_t kGetFulltextIndexDef = 2008;
constexpr int16_t kGetIndexNames = 2009;
constexpr int16_t kGetIndexDescription = 2011;
constexpr int16_t kGetTableInfo = 2015;
constexpr int16_t kGetForeignKeyCount = 2017;
constexpr int16_t kGetForeignKeyDef = 2018;
constexpr int16_t kGetRelationLink = 2019;
constexpr int16_t kGetRelationRecordCount = 2025;
constexpr int16_t kGetRelationColumnsTo = 2026;
constexpr int16_t kGetLinkedTableName = 2030;

constexpr int16_t kCreateCursor = 3000;
constexpr int16_t kFreeCursor = 3001;
constexpr int16_t kInsert = 3002;
constexpr int16_t kPostInsert = 3003;
constexpr int16_t kCancelInsert = 3004;
constexpr int16_t kDelete = 3005;
constexpr int16_t kEdit = 3006;
constexpr int16_t kPostEdit = 3007;
constexpr int16_t kCancelEdit = 3008;
constexpr int16_t kResolveLink = 3009;
constexpr int16_t kGetColumnCount = 3014;
constexpr int16_t kGetRecordCount = 3015;
constexpr int16_t kFirst = 3019;
constexpr int16_t kLast = 3020;
constexpr int16_t kMoveBy = 3021;
constexpr int16_t kGetPosition = 3022;
constexpr int16_t kSearch = 3023;
constexpr int16_t kGotoPosition = 3024;
constexpr int16_t kGetColumnInfo = 3025;
constexpr int16_t kInsertDetail = 3028;
constexpr int16_t kCompareBookmarks = 3033;
constexpr int16_t kSetWordFilter = 3037;
constexpr int16_t kMoveFiltered = 3042;
constexpr int16_t kSetAccess = 3050;
constexpr int16_t kGetCursorRelation = 3052;
constexpr int16_t kFindKey = 3059;
constexpr int16_t kGetCursorTableName = 3064;
constexpr int16_t kOpenLinkCursor = 3067;
constexpr int16_t kSetRelationLink = 3070;
constexpr int16_t kSetKeywordFilter = 3072;
constexpr int16_t kLinkToMaster = 3073;
constexpr int16_t kInsertAtCurrent = 3075;
constexpr int16_t kGetRecordSize = 3085;
constexpr int16_t kGetRecord = 3086;
constexpr int16_t kPutRecord = 3088;
constexpr int16_t kEmptyTable = 3089;
constexpr int16_t kGetEnumOrdinal = 3090;
constexpr int16_t kCanModify = 3093;
constexpr int16_t kGetColumnType = 3094;
constexpr int16_t kSetRecordId = 3096;
constexpr int16_t kIsSequenced = 3098;
constexpr int16_t kSetFilterActive = 3100;
constexpr int16_t kSetIndex = 3108;
constexpr int16_t kSetFilter = 3109;
constexpr int16_t kGetRecNo = 3110;
constexpr int16_t kGotoRecNo = 3111;
constexpr int16_t kSortMarks = 3112;
constexpr int16_t kGetTableLevel = 3115;
constexpr int16_t kGetLinkText = 3116;
constexpr int16_t kRefresh = 3117;
constexpr int16_t kGetBlobSize = 3500;
constexpr int16_t kReadBlobChunk = 3501;
constexpr int16_t kReadBlobEnd = 3502;
constexpr int16_t kWriteBlobStart = 3503;
constexpr int16_t kWriteBlobChunk = 3504;
constexpr int16_t kWriteBlobEnd = 3505;
constexpr int16_t kGetRecordId = 30054;

constexpr int16_t kGetErrorPosition = 4000;
constexpr int16_t kUnprepare = 4003;
constexpr int16_t kSetSql = 4004;
constexpr int16_t kDeclareParam = 4005;
constexpr int16_t kSetParam = 4006;
constexpr int16_t kPrepare = 4007;
constexpr int16_t kExecute = 4008;
constexpr int16_t kOpenResultCursor = 4009;
constexpr int16_t kFreeStatement = 4010;
constexpr int16_t kClearParams = 4011;

}  // namespace wire
}  // namespace zad
