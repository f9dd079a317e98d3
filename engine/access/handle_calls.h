/*
 * Gathers the handle interface's functions as replaceable function pointers in one struct.
 * ZadCalls() hands out a reference to a single shared instance, and callers invoke an entry
 * through it, so a replaced entry takes effect for later calls made through the table. Code that
 * copies the struct, or keeps an entry's pointer, goes on using what was there at the time of the
 * copy. The cursor entries work on a cursor number, such as the one ZadCreateCursor returns, until
 * ZadFreeCursor ends it.
 */
#pragma once
// The one table through which the data-access components call the handle
// interface.
//
// Every entry starts as the interface's function of the same name. A test
// replaces an entry (ScopedHandleCall in the tests) to make a call answer
// what the engine rarely does on its own (-58 at an open, -2 when no table
// slot is free, a failure halfway through a sequence) and puts it back
// afterwards. The components never call the interface any other way.

#include "engine/access/handle_interface.h"

namespace dac {

// decltype takes each entry's type from the interface's own declaration, so a changed signature
// changes the entry with it, and a replacement that no longer matches fails to compile. It also
// needs each name to stand for one function: an overload would make the address ambiguous. A
// function added to the interface becomes reachable through the table only once it has an entry.
struct TZadHandleCalls {
    // Session and database.
    decltype(&zad::ZadGetVersion) ZadGetVersion = &zad::ZadGetVersion;
    decltype(&zad::ZadGetErrorText) ZadGetErrorText = &zad::ZadGetErrorText;
    decltype(&zad::ZadCreateSession) ZadCreateSession = &zad::ZadCreateSession;
    decltype(&zad::ZadFreeSession) ZadFreeSession = &zad::ZadFreeSession;
    decltype(&zad::ZadOpenDatabase) ZadOpenDatabase = &zad::ZadOpenDatabase;
    decltype(&zad::ZadCloseDatabase) ZadCloseDatabase = &zad::ZadCloseDatabase;
    decltype(&zad::ZadCloseRelations) ZadCloseRelations = &zad::ZadCloseRelations;
    decltype(&zad::ZadIsSingleFileDatabase) ZadIsSingleFileDatabase = &zad::ZadIsSingleFileDatabase;
    decltype(&zad::ZadGetDatabaseState) ZadGetDatabaseState = &zad::ZadGetDatabaseState;
    decltype(&zad::ZadGetTableNames) ZadGetTableNames = &zad::ZadGetTableNames;
    decltype(&zad::ZadTableFileExists) ZadTableFileExists = &zad::ZadTableFileExists;
    decltype(&zad::ZadFindRelation) ZadFindRelation = &zad::ZadFindRelation;
    decltype(&zad::ZadOpenRelation) ZadOpenRelation = &zad::ZadOpenRelation;
    decltype(&zad::ZadGetLastError) ZadGetLastError = &zad::ZadGetLastError;
    decltype(&zad::ZadSetBlockSizes) ZadSetBlockSizes = &zad::ZadSetBlockSizes;
    decltype(&zad::ZadSetSessionOptions) ZadSetSessionOptions = &zad::ZadSetSessionOptions;
    decltype(&zad::ZadSetSessionInfo) ZadSetSessionInfo = &zad::ZadSetSessionInfo;
    decltype(&zad::ZadGetDefaultSessionInfo) ZadGetDefaultSessionInfo = &zad::ZadGetDefaultSessionInfo;
    decltype(&zad::ZadSetLogLevel) ZadSetLogLevel = &zad::ZadSetLogLevel;
    decltype(&zad::ZadSetPasswordCallback) ZadSetPasswordCallback = &zad::ZadSetPasswordCallback;
    decltype(&zad::ZadSetStructureCallback) ZadSetStructureCallback = &zad::ZadSetStructureCallback;
    decltype(&zad::ZadCreateStatement) ZadCreateStatement = &zad::ZadCreateStatement;
    decltype(&zad::ZadStartTransaction) ZadStartTransaction = &zad::ZadStartTransaction;
    decltype(&zad::ZadEndTransaction) ZadEndTransaction = &zad::ZadEndTransaction;
    // Relations.
    decltype(&zad::ZadGetRelationName) ZadGetRelationName = &zad::ZadGetRelationName;
    decltype(&zad::ZadGetTableInfo) ZadGetTableInfo = &zad::ZadGetTableInfo;
    decltype(&zad::ZadGetRelationRecordCount) ZadGetRelationRecordCount = &zad::ZadGetRelationRecordCount;
    decltype(&zad::ZadGetCheckCount) ZadGetCheckCount = &zad::ZadGetCheckCount;
    decltype(&zad::ZadGetCheckDef) ZadGetCheckDef = &zad::ZadGetCheckDef;
    decltype(&zad::ZadGetForeignKeyCount) ZadGetForeignKeyCount = &zad::ZadGetForeignKeyCount;
    decltype(&zad::ZadGetForeignKeyDef) ZadGetForeignKeyDef = &zad::ZadGetForeignKeyDef;
    decltype(&zad::ZadGetFulltextIndexCount) ZadGetFulltextIndexCount = &zad::ZadGetFulltextIndexCount;
    decltype(&zad::ZadGetFulltextIndexDef) ZadGetFulltextIndexDef = &zad::ZadGetFulltextIndexDef;
    decltype(&zad::ZadGetIndexNames) ZadGetIndexNames = &zad::ZadGetIndexNames;
    decltype(&zad::ZadGetIndexDescription) ZadGetIndexDescription = &zad::ZadGetIndexDescription;
    decltype(&zad::ZadGetLinkedTableName) ZadGetLinkedTableName = &zad::ZadGetLinkedTableName;
    decltype(&zad::ZadGetRelationLink) ZadGetRelationLink = &zad::ZadGetRelationLink;
    decltype(&zad::ZadGetLinkColumns) ZadGetLinkColumns = &zad::ZadGetLinkColumns;
    decltype(&zad::ZadGetRelationColumnsTo) ZadGetRelationColumnsTo = &zad::ZadGetRelationColumnsTo;
    // Cursors.
    decltype(&zad::ZadCreateCursor) ZadCreateCursor = &zad::ZadCreateCursor;
    // Local cursors linked to the freed one lose their master, so a later ZadInsert on them is a
    // plain insert.
    decltype(&zad::ZadFreeCursor) ZadFreeCursor = &zad::ZadFreeCursor;
    decltype(&zad::ZadGetCursorRelation) ZadGetCursorRelation = &zad::ZadGetCursorRelation;
    // A kind of 1 asks for the file name, other values for the table name.
    decltype(&zad::ZadGetCursorTableName) ZadGetCursorTableName = &zad::ZadGetCursorTableName;
    decltype(&zad::ZadGetTableLevel) ZadGetTableLevel = &zad::ZadGetTableLevel;
    decltype(&zad::ZadCanModify) ZadCanModify = &zad::ZadCanModify;
    // A local cursor answers 1 only while it runs in physical order.
    decltype(&zad::ZadIsSequenced) ZadIsSequenced = &zad::ZadIsSequenced;
    decltype(&zad::ZadSetIndex) ZadSetIndex = &zad::ZadSetIndex;
    decltype(&zad::ZadSetAccess) ZadSetAccess = &zad::ZadSetAccess;
    decltype(&zad::ZadRefresh) ZadRefresh = &zad::ZadRefresh;
    // A null callback removes the handler. Remote cursors refuse the call with
    // kZadBadCursorHandle.
    decltype(&zad::ZadSetRecordMovedCallback) ZadSetRecordMovedCallback = &zad::ZadSetRecordMovedCallback;
    decltype(&zad::ZadFirst) ZadFirst = &zad::ZadFirst;
    decltype(&zad::ZadLast) ZadLast = &zad::ZadLast;
    decltype(&zad::ZadMoveBy) ZadMoveBy = &zad::ZadMoveBy;
    decltype(&zad::ZadMoveFiltered) ZadMoveFiltered = &zad::ZadMoveFiltered;
    // A value from here goes back through ZadGotoPosition, and one from ZadGetRecNo through
    // ZadGotoRecNo; the two pairs count different things and must not be mixed.
    decltype(&zad::ZadGetPosition) ZadGetPosition = &zad::ZadGetPosition;
    decltype(&zad::ZadGotoPosition) ZadGotoPosition = &zad::ZadGotoPosition;
    decltype(&zad::ZadGetRecNo) ZadGetRecNo = &zad::ZadGetRecNo;
    decltype(&zad::ZadGotoRecNo) ZadGotoRecNo = &zad::ZadGotoRecNo;
    decltype(&zad::ZadGetRecordCount) ZadGetRecordCount = &zad::ZadGetRecordCount;
    // Answers 0 when the first record comes before the second, 1 when they are equal in the
    // cursor's order and 2 when the first comes after; a failure gives a kZad code instead.
    decltype(&zad::ZadCompareBookmarks) ZadCompareBookmarks = &zad::ZadCompareBookmarks;
    decltype(&zad::ZadGetRecordSize) ZadGetRecordSize = &zad::ZadGetRecordSize;
    // A short buffer gets the leading bytes of the record, while ZadPutRecord refuses one smaller
    // than the record.
    decltype(&zad::ZadGetRecord) ZadGetRecord = &zad::ZadGetRecord;
    decltype(&zad::ZadPutRecord) ZadPutRecord = &zad::ZadPutRecord;
    decltype(&zad::ZadGetColumnCount) ZadGetColumnCount = &zad::ZadGetColumnCount;
    // The buffer needs kColumnInfoSize bytes; on a local cursor a null buffer only checks the
    // column.
    decltype(&zad::ZadGetColumnInfo) ZadGetColumnInfo = &zad::ZadGetColumnInfo;
    decltype(&zad::ZadGetColumnType) ZadGetColumnType = &zad::ZadGetColumnType;
    decltype(&zad::ZadGetEnumOrdinal) ZadGetEnumOrdinal = &zad::ZadGetEnumOrdinal;
    // A local cursor answers 0 both for a table without a RecordId column and for a failed read.
    decltype(&zad::ZadGetRecordId) ZadGetRecordId = &zad::ZadGetRecordId;
    decltype(&zad::ZadSetRecordId) ZadSetRecordId = &zad::ZadSetRecordId;
    decltype(&zad::ZadGetLinkText) ZadGetLinkText = &zad::ZadGetLinkText;
    // The state is 2 for an exact match, 1 for an inexact one and 0 on failure.
    decltype(&zad::ZadResolveLink) ZadResolveLink = &zad::ZadResolveLink;
    decltype(&zad::ZadInsert) ZadInsert = &zad::ZadInsert;
    decltype(&zad::ZadInsertAtCurrent) ZadInsertAtCurrent = &zad::ZadInsertAtCurrent;
    // For a local cursor the master must be local too and belong to the same session.
    decltype(&zad::ZadInsertDetail) ZadInsertDetail = &zad::ZadInsertDetail;
    decltype(&zad::ZadPostInsert) ZadPostInsert = &zad::ZadPostInsert;
    decltype(&zad::ZadCancelInsert) ZadCancelInsert = &zad::ZadCancelInsert;
    decltype(&zad::ZadEdit) ZadEdit = &zad::ZadEdit;
    decltype(&zad::ZadPostEdit) ZadPostEdit = &zad::ZadPostEdit;
    decltype(&zad::ZadCancelEdit) ZadCancelEdit = &zad::ZadCancelEdit;
    decltype(&zad::ZadDelete) ZadDelete = &zad::ZadDelete;
    // When emptying a local table fails, the caller gets kZadEngineError, and the underlying code
    // goes to RecordError with the table name.
    decltype(&zad::ZadEmptyTable) ZadEmptyTable = &zad::ZadEmptyTable;
    // The two link ids choose the action: an old id below 1 adds a link, a new id below 1 removes
    // one, and two differing ids of 1 or more change it.
    decltype(&zad::ZadSetRelationLink) ZadSetRelationLink = &zad::ZadSetRelationLink;
    decltype(&zad::ZadSetFilter) ZadSetFilter = &zad::ZadSetFilter;
    decltype(&zad::ZadSetFilterActive) ZadSetFilterActive = &zad::ZadSetFilterActive;
    decltype(&zad::ZadSearch) ZadSearch = &zad::ZadSearch;
    decltype(&zad::ZadSortMarks) ZadSortMarks = &zad::ZadSortMarks;
    decltype(&zad::ZadFindKey) ZadFindKey = &zad::ZadFindKey;
    decltype(&zad::ZadLinkToMaster) ZadLinkToMaster = &zad::ZadLinkToMaster;
    decltype(&zad::ZadOpenLinkCursor) ZadOpenLinkCursor = &zad::ZadOpenLinkCursor;
    decltype(&zad::ZadSetWordFilter) ZadSetWordFilter = &zad::ZadSetWordFilter;
    decltype(&zad::ZadSetKeywordFilter) ZadSetKeywordFilter = &zad::ZadSetKeywordFilter;
    decltype(&zad::ZadGetBlobSize) ZadGetBlobSize = &zad::ZadGetBlobSize;
    decltype(&zad::ZadReadBlob) ZadReadBlob = &zad::ZadReadBlob;
    decltype(&zad::ZadWriteBlob) ZadWriteBlob = &zad::ZadWriteBlob;
    // Statements.
    decltype(&zad::ZadSetSql) ZadSetSql = &zad::ZadSetSql;
    decltype(&zad::ZadDeclareParam) ZadDeclareParam = &zad::ZadDeclareParam;
    decltype(&zad::ZadPrepare) ZadPrepare = &zad::ZadPrepare;
    decltype(&zad::ZadClearParams) ZadClearParams = &zad::ZadClearParams;
    decltype(&zad::ZadSetParam) ZadSetParam = &zad::ZadSetParam;
    decltype(&zad::ZadExecute) ZadExecute = &zad::ZadExecute;
    decltype(&zad::ZadOpenResultCursor) ZadOpenResultCursor = &zad::ZadOpenResultCursor;
    decltype(&zad::ZadGetErrorPosition) ZadGetErrorPosition = &zad::ZadGetErrorPosition;
    decltype(&zad::ZadUnprepare) ZadUnprepare = &zad::ZadUnprepare;
    decltype(&zad::ZadFreeStatement) ZadFreeStatement = &zad::ZadFreeStatement;
};

// The table in use (process-wide; the components run on one thread).
TZadHandleCalls& ZadCalls();

}  // namespace dac
