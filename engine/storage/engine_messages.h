#pragma once
// The engine's German message table.
//
// A message code is a positive number 1..188; an operation that reports a
// failure by result returns it negated (-105 for "Datensatz wird bereits
// editiert"). Fourteen codes have no message. A text holds at most one "%s",
// the place of the error's argument (a file, index or identifier name).

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

constexpr int kEngineMessageCount = 188;

// Engine message codes the engine names in its own code; a layer keeps a
// local name only for a code it reads in its own sense.
enum EngineMessageCode : int16_t {
    kMsgCannotOpenFile = 1,
    kMsgReadError = 2,
    kMsgWriteError = 3,
    kMsgIndexMissing = 6,
    kMsgNotAField = 14,
    kMsgRecordNotFound = 19,
    kMsgIndexFileExists = 22,
    kMsgNoPermission = 34,
    kMsgFileNotFound = 37,
    kMsgInvalidCredentials = 38,
    kMsgTypeMismatch = 44,
    kMsgBadParameter = 49,
    kMsgUnknownName = 50,
    kMsgUnknownError = 52,
    kMsgTooManyColumns = 59,
    kMsgTooManyKeyFields = 61,
    kMsgInvalidRangeCheck = 70,
    kMsgTableFileExists = 72,
    kMsgIndexWriteError = 90,
    kMsgIndexReadError = 91,
    kMsgBadIndexDefinition = 98,
    kMsgOutOfMemory = 99,
    kMsgTableInUse = 103,
    kMsgRecordBeingEdited = 105,
    kMsgNetworkError = 109,
    kMsgLockingError = 110,
    kMsgMemoDamaged = 112,
    kMsgBlobDamaged = 113,
    kMsgNoWriteAccess = 115,
    kMsgLevelNotSupported = 117,
    kMsgUnknownLevel = 134,
    kMsgText = 135,  // "%s": the argument is the whole message
    kMsgUnknownFieldType = 144,
    kMsgMemoBlobTooLarge = 156,
    kMsgBadIndexName = 176,
    kMsgLockFileInvalid = 185,
    kMsgInvalidPassword = 186,
    kMsgNotSupported = 187,
};

// The text of a code, in Windows-1252; empty for a code without a message and for
// any code outside 1..188.
std::string_view EngineMessage(int code);

// The text of a code with the argument in place of its "%s". The argument is
// inserted as it is, never interpreted; a text without "%s" is returned unchanged.
AnsiString FormatEngineMessage(int code, std::string_view argument = {});

// Puts the argument in place of the first "%s" of text.
AnsiString SubstituteArgument(std::string_view text, std::string_view argument);

// The message (code kMsgText) for a file of a table that is not opened
// because link, a symbolic link at its name or on its way, is not followed;
// kind names the file as the numbered messages do ("Memo-Datei").
AnsiString RefusedLinkMessage(std::string_view kind, std::string_view link);

// The messages (code kMsgText) for a table or index name that cannot become
// part of a file name as it is (IsStorableName: a character Windows-1252
// lacks, which would turn into "?", or a "?" or "*"): the folder lookup
// would read it as a wildcard and meet another table's files. Such a name
// is refused before any file is looked at.
AnsiString UnstorableTableNameMessage();
AnsiString UnstorableIndexNameMessage();

}  // namespace zad
