#pragma once
// The interface's error codes and their German texts (Windows-1252).
//
// The table is built once, in this order, and searched from its first
// entry; a code it does not hold reads as code 1's text. The texts are the
// program's own and are never reworded ("unterstüzt" included).
//
// Codes -105 to -108 are the interface's own failures (bad session, server
// unavailable, function not supported, communication error): the components
// raise them without asking the session for details.

#include <cstdint>
#include <string_view>

namespace zad {

// The interface's codes this library gives itself.
constexpr int16_t kZadUnknownError = 1;
constexpr int16_t kZadOpenFailed = -1;
constexpr int16_t kZadOutOfMemory = -2;
constexpr int16_t kZadInvalidRecord = -5;
constexpr int16_t kZadUnknownColumn = -10;
constexpr int16_t kZadNoSuchRecord = -11;
constexpr int16_t kZadWrongPassword = -12;
constexpr int16_t kZadInvalidAccess = -15;
constexpr int16_t kZadUnknownIndex = -16;
constexpr int16_t kZadBadRelationHandle = -17;
constexpr int16_t kZadNoRecordId = -22;
constexpr int16_t kZadReadOnly = -30;
constexpr int16_t kZadTableBusy = -31;
constexpr int16_t kZadIndexUnavailable = -32;
constexpr int16_t kZadBadCondition = -44;
constexpr int16_t kZadBadJoin = -50;
constexpr int16_t kZadSessionFailed = -53;
constexpr int16_t kZadNoTransfer = -56;
constexpr int16_t kZadDatabaseNotFound = -58;
constexpr int16_t kZadSqlSyntax = -59;
constexpr int16_t kZadNotPrepared = -64;
constexpr int16_t kZadEngineError = -100;
constexpr int16_t kZadBadCursorHandle = -101;
constexpr int16_t kZadEngineFault = -102;
constexpr int16_t kZadBufferTooSmall = -103;
constexpr int16_t kZadBadStatementHandle = -104;
constexpr int16_t kZadBadSessionHandle = -105;
constexpr int16_t kZadServerUnavailable = -106;
constexpr int16_t kZadNotSupported = -107;
constexpr int16_t kZadCommunicationError = -108;
// The server holds as many connections as it takes and refused the login.
constexpr int16_t kZadServerBusy = -109;
constexpr int16_t kZadReadFailed = -201;

// The engine message recorded for an exception caught at the interface.
constexpr int16_t kZadMsgUnexpected = 123;

// The text of the code; code 1's ("Unbekannter Fehler") when the table does
// not hold it.
std::string_view ErrorTableText(int16_t code);

// Every code of the table, in table order (for callers that list them).
int32_t ErrorTableCount();
int16_t ErrorTableCode(int32_t index);

}  // namespace zad
