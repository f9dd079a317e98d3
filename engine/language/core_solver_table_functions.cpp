// The handlers of family 0xCB: each reads its function number and the table
// number, then its arguments, and calls one operation of the table's accessor
// or relation (core_solver_tables.cpp holds the larger ones). Data is read or
// changed only while executing; otherwise each gives the placeholder its row
// names.

#include <algorithm>
#include <limits>

#include "engine/language/byte_code.h"
#include "engine/language/column_defs.h"
#include "engine/language/core_solver.h"
#include "engine/language/engine_table.h"
#include "engine/language/full_text_scanner.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"

namespace zad {

namespace {

// Carries out the calls on one table: moving, reading, writing, marks, locks, indexes and
// full-text search. TableFunctions, RecordFunctions and IndexFunctions share one course: number
// byte, table, further arguments, closing bracket, and then the work if the code is executing.
// Arguments are read in checking too, because reading them is what moves the position past the
// call. The argument helpers raise their error themselves, so callers simply return. A case that
// ends normally breaks to NotAvailable() at the bottom, while one whose arguments or lookups fail
// often returns before it.
constexpr uint8_t kOpen = kOpOpenParen;
// Each argument is read together with the byte in front of it: the opening bracket for the table,
// a comma for those after it.
constexpr uint8_t kNext = kOpComma;
constexpr int16_t kMsgNotEditing = 181;
constexpr int16_t kMsgNoCurrentRecord = 182;
constexpr int16_t kErrBadCommand = 82;

// Function numbers of family 0xCB.
enum TTableFunction : uint8_t {
    // Compiled code carries these numbers, so a changed one would send existing code to another
    // function. The handlers divide them: 7 to 9 and 77 to 79 belong to RecordFunctions, 27, 28,
    // 30 and 41 to IndexFunctions, the others to TableFunctions.
    kFirstRec = 2,
    kLastRec = 3,
    kNextRec = 4,
    kPrevRec = 5,
    kFindRec = 6,
    kReadRec = 7,
    kWriteRec = 8,
    kDelRec = 9,
    kFileSize = 10,
    kIsMark = 11,
    kSetMark = 12,
    kDelMark = 13,
    kDelMarks = 14,
    kNMarks = 15,
    kDbName = 16,
    kLabel = 17,
    kTransOn = 18,
    kTransOff = 19,
    kRollBack = 20,
    kPrimFile = 21,
    kAccess = 22,
    kRegenAll = 23,
    kRecNo = 25,
    kIndName = 27,
    kIndDef = 28,
    kGenIndex = 29,
    kDelIndex = 30,
    kIndNo = 31,
    kEditOn = 33,
    kEditOff = 34,
    kSortMark = 35,
    kGetType = 36,
    kLabelNo = 37,
    kMaxLabel = 38,
    kLock = 39,
    kUnlock = 40,
    kRegenInd = 41,
    kGetField = 42,
    kSetField = 43,
    kNetUsers = 44,
    kSetAuto = 45,
    kClearDat = 47,
    kDbDir = 48,
    kPutMarks = 49,
    kGetMarks = 50,
    kGetRec = 51,
    kPutRec = 52,
    kAndMarks = 53,
    kNotMarks = 54,
    kNewTable = 55,
    kSetRecord = 56,
    kScanRecs = 59,
    kMarkTable = 60,
    kConvBlob = 61,
    kSetFilter = 62,
    kDatToDbf = 63,
    kScanRec = 64,
    kMarkArray = 65,
    kPassword = 70,
    kUnused71 = 71,
    kCurrentRecordId = 72,
    kMoveBegin = 73,
    kReadNext = 74,
    kReadPrev = 75,
    kMoveEnd = 76,
    kModifyRec = 77,
    kNewRec = 78,
    kPostRec = 79,
    kEnumStr = 90,
    kEnumVal = 91,
    kContains = 187,
    kFullTextRank = 188,
};

// Error texts name a table or column this way: 12 becomes "#12".
WideString NumberText(int64_t n) {
    return rtl::AnsiToWide("#" + std::to_string(n));
}

// Script integers have 64 bits, many of the calls below take 32. Clamping turns 5000000000 into
// 2147483647, which a later range check can still refuse, where a plain cast would give 705032704.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Lets DbName, DbDir, RecNo and CurrentRecordId answer with real data more often than the other
// functions: in execute mode also while IsExecuting() is false, provided the table is open in the
// session.
bool TZadCoreSolver::IsUsableTable(int16_t table) {
    if (IsExecuting()) return true;
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    // The range is tested before the cast to uint16_t, since -1 would otherwise ask for table
    // 65535.
    return Mode == kModeExecute && session != nullptr && table >= kFirstTableNumber &&
           table <= kLastTableNumber && session->IsRelationOpen(static_cast<uint16_t>(table));
}

bool TZadCoreSolver::ValidColumn(TZadRelation& relation, int64_t column) {
    // Columns count from 1, so 0 is refused as well. Callers rely on this test when they cast the
    // number to 32 bits afterwards.
    if (column >= 1 && column <= relation.GetColumnCount()) return true;
    SetError(kErrNotAField, NumberText(column));
    return false;
}

// Reads the comma and a variable reference and resolves it through the variable store. It answers
// 0 after an error, so callers look at Error and not at the answer.
int32_t TZadCoreSolver::ArgMarkVariable(bool plainAllowed, bool& plain) {
    plain = false;
    if (!Accept(kNext)) {
        SetError(kErrExpected, u",");
        return 0;
    }
    uint16_t number = 0;
    if (Accept(kOpArrayElement)) {
        number = NextWord();
        // An array element has one byte more behind its number; dropping it leaves the position at
        // the next argument or the bracket.
        NextByte();
    } else if (plainAllowed && Accept(kOpVariable)) {
        number = NextWord();
        plain = true;
    } else {
        SetError(kErrArrayExpected);
        return 0;
    }
    if (Error > 0) return 0;
    return Variables().Resolve(number);
}

// Fills the search arguments shared by MarkTable and MarkArray. Their order is fixed: text, extra
// letters, operators, mask, then the array if withArray is set, then the relation tables and the
// bracket.
bool TZadCoreSolver::ArgFullText(TZadFullTextArguments& arguments, bool withArray,
                                 int32_t& variable) {
    WideString extra;
    WideString operators;
    int64_t mask = 0;
    if (!ArgString(arguments.Text, kNext, u"", true) || !ArgString(extra, kNext, u"", false) ||
        !ArgString(operators, kNext, u"", false) || !ArgInteger(mask, kNext, 0, false)) {
        return false;
    }
    if (withArray) {
        bool plain = false;
        // The array stands in the middle of the list, so it has to be taken here before the table
        // numbers can be read.
        if (!Accept(kNext) || !Accept(kOpArrayElement)) {
            SetError(kErrArrayExpected);
            return false;
        }
        variable = Variables().Resolve(NextWord());
        NextByte();
        (void)plain;
        if (Error > 0) return false;
    }
    // As many numbers are tried as RelationTables has places; those left out become 0.
    for (int16_t& table : arguments.RelationTables) {
        int64_t n = 0;
        if (!ArgInteger(n, kNext, 0, false)) return false;
        // Clamped because a cast would turn 40000 into -25536, a different number with another
        // sign.
        table = static_cast<int16_t>(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX));
    }
    arguments.ExtraLetters = rtl::WideToAnsi(extra);
    arguments.Operators = operators;
    arguments.Mask = static_cast<int16_t>(mask);
    return CloseArgs();
}

// Serves ScanRecs, which indexes a table, and ScanRec, which adds one record. Both take the same
// arguments; the difference is that ScanRec passes on the accessor, and with it the record it
// stands on.
void TZadCoreSolver::ScanFullText(int16_t table, bool oneRecord, TZadVariant& result) {
    int16_t indexTable = 0;
    int16_t relationTable = 0;
    if (!ArgTable(indexTable, kNext, 0, true) || !ArgTable(relationTable, kNext, 0, true)) return;
    // The field list is a Fields construct: "," and then its byte.
    if (!(Pos >= 1 && static_cast<size_t>(Pos) + 1 <= Code.size() &&
          static_cast<uint8_t>(Code[static_cast<size_t>(Pos)]) == kOpFields)) {
        // Pos counts from 1, so Code[Pos] is the byte behind the comma. It is looked at without
        // being consumed, since ArgString below reads the construct itself.
        SetError(kErrNotAField, u"Fields");
        return;
    }
    WideString fields;
    WideString stopFields;
    WideString stopFile;
    WideString extra;
    int64_t maximum = 0;
    int64_t memory = 0;
    int64_t flags = 0;
    int64_t maskColumn = 0;
    if (!ArgString(fields, kNext, u"", true) || !ArgString(stopFields, kNext, u"", false) ||
        !ArgInteger(maximum, kNext, 0, false) || !ArgString(stopFile, kNext, u"", false) ||
        !ArgInteger(memory, kNext, 0, false) || !ArgInteger(flags, kNext, 0, false) ||
        !ArgInteger(maskColumn, kNext, 0, false) || !ArgString(extra, kNext, u"", false) ||
        !CloseArgs()) {
        return;
    }
    const std::string_view name = oneRecord ? "ScanRec" : "ScanRecs";
    if (!IsExecuting()) {
        result.SetInteger(0);
        return;
    }
    IZadLocalSession* session = services_->LocalSession;
    IZadEngineTable* relations = AsEngineTable(GetRelation(relationTable));
    // An open table is not enough for the relations: it must be an engine table that reports
    // itself as a relation table.
    if (session == nullptr || !IsValidTable(table) || !IsValidTable(indexTable) ||
        relations == nullptr || !relations->IsRelationTable()) {
        // The number named is the index table's when that one is invalid, otherwise the relation
        // table's.
        SetError(kErrBadTable, NumberText(IsValidTable(indexTable) ? relationTable : indexTable));
        return;
    }
    TFullTextOptions options;
    options.Flags = Clamp32(flags);
    options.MaxFrequency = Clamp32(maximum);
    options.ExtraLetters = rtl::WideToAnsi(extra);
    options.MemoryLimit = Clamp32(memory);
    options.MaskColumn = Clamp32(maskColumn);
    // Stored text under the sandbox may scan, but the scanner is told to keep away from outside
    // files; a refusal comes back as kFullTextFileRefused.
    options.AllowFiles = Sandbox == 0;
    // An empty name means no stop word file, and the sandbox is not asked then.
    if (!stopFile.empty()) {
        // The check comes before ReadStopWords, so a refused call has not opened the file.
        if (CheckSandbox(name) < 0) {
            SetError(kErrBadCommand, name);
            return;
        }
        options.StopWords = ReadStopWords(rtl::WideToAnsi(stopFile));
    }
    const AnsiString fieldCode = rtl::WideToAnsi(fields);
    const AnsiString stopCode = rtl::WideToAnsi(stopFields);
    int32_t answer;
    if (oneRecord) {
        IZadAccessor* accessor = TableAccessor(table);
        if (accessor == nullptr) return;
        answer = FullTextAddRecord(*services_, *accessor, fieldCode, stopCode, options, indexTable,
                                   relationTable);
    } else {
        answer = FullTextBuild(*services_, table, fieldCode, {}, stopCode, options, indexTable,
                               relationTable);
    }
    if (answer == kFullTextFileRefused) {
        SetError(kErrBadCommand, name);
        return;
    }
    result.SetInteger(answer);
}

// ---- TableFunctions ------------------------------------------------------------------

void TZadCoreSolver::TableFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    int16_t table = 0;
    if (!ArgTable(table, kOpen, 0, true)) return;
    const bool exec = IsExecuting();
    int64_t a = 0;
    int64_t b = 0;
    WideString text;
    WideString text2;

    // The moves that return: the accessor goes back to its record.
    const auto probe = [&](int16_t (IZadAccessor::*move)()) {
        // Serves FirstRec, LastRec, NextRec and PrevRec through a pointer to the accessor's move.
        // The record number is taken before the saved state returns: from record 5 with 8 as its
        // successor, NextRec answers 8 and the accessor stands on 5 again.
        if (!CloseArgs()) return;
        result.SetInteger(0);
        if (!exec) return;
        IZadAccessor* accessor = TableAccessor(table);
        if (accessor == nullptr) return;
        // Must be created before the move; its end at the closing brace puts the accessor back.
        TZadAccessorStateScope saved(*accessor);
        if ((accessor->*move)() == 0) result.SetInteger(accessor->GetRecNo());
    };
    const auto relationOf = [&]() -> TZadRelation* {
        IZadAccessor* accessor = TableAccessor(table);
        return accessor != nullptr ? accessor->GetRelation() : nullptr;
    };

    switch (number) {
        case kFirstRec:
            probe(&IZadAccessor::First);
            break;
        case kLastRec:
            probe(&IZadAccessor::Last);
            break;
        case kNextRec:
            probe(&IZadAccessor::Next);
            break;
        case kPrevRec:
            probe(&IZadAccessor::Prior);
            break;
        case kFindRec:
            if (!ArgString(text, kNext, u"", true) || !ArgString(text2, kNext, u"", false) ||
                !ArgInteger(a, kNext, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetInteger(exec ? FindRecordByIndex(table, text, Clamp32(a), text2) : 0);
            break;
        case kFileSize:
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (exec) {
                if (TZadRelation* relation = relationOf()) {
                    result.SetInteger(relation->GetRecordCount());
                }
            }
            break;
        case kIsMark:
        case kSetMark:
        case kDelMark: {
            if (!ArgInteger(a, kNext, 0, true) || !CloseArgs()) return;
            // SetMark and DelMark answer with the number they were given, even if nothing changed.
            // IsMark replaces it with 1 or 0 when executing.
            result.SetInteger(a);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            TZadBookmarkList& bookmarks = accessor->GetBookmarks();
            const int32_t r = Clamp32(a);
            if (number == kIsMark) {
                // Record numbers start at 1, so 0 and below count as unmarked.
                result.SetInteger(r > 0 && bookmarks.IndexOf(r) >= 0 ? 1 : 0);
            } else if (number == kSetMark) {
                // The search first keeps a record from entering the list twice, which would make
                // NMarks count it twice.
                if (r > 0 && bookmarks.IndexOf(r) < 0) bookmarks.Add(r);
            } else if (r > 0) {
                bookmarks.Remove(r);
            }
            break;
        }
        case kDelMarks:
        case kNMarks: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            if (number == kDelMarks) {
                accessor->GetBookmarks().Clear();
                result.SetInteger(1);
            } else {
                result.SetInteger(accessor->GetBookmarks().Count());
            }
            break;
        }
        case kDbName:
        case kDbDir: {
            if (!CloseArgs()) return;
            result.SetString(u"");
            if (!IsUsableTable(table)) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            if (number == kDbName) {
                result.SetString(rtl::AnsiToWide(relation->GetFileName()));
            } else if (IZadEngineTable* engine = AsEngineTable(relation)) {
                // Tables of other kinds have no data folder to tell and keep the empty text.
                result.SetString(rtl::AnsiToWide(engine->DataFolder()));
            }
            break;
        }
        case kLabel: {
            if (!ArgInteger(a, kNext, 0, true) || !ArgInteger(b, kNext, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetString(u"");
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr || !ValidColumn(*relation, a)) return;
            AnsiString label = relation->GetColumnName(static_cast<int32_t>(a));
            // Null unless the column is a link to another table, so other columns keep their plain
            // name whatever b says.
            const auto* link = dynamic_cast<const TZadAdlColumnDef*>(
                relation->GetColumnDef(static_cast<int32_t>(a)));
            // With b = 1 a column Customer linked to Address reads "Customer: (Address)".
            if (b == 1 && link != nullptr) label += ": (" + link->TargetTable + ")";
            result.SetString(rtl::AnsiToWide(label));
            break;
        }
        case kTransOn:
        case kTransOff:
        case kRollBack: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
            if (!exec || session == nullptr) break;
            // TransOff and RollBack both end the transaction; the flag is true for TransOff, which
            // keeps the changes, and false for RollBack.
            result.SetInteger(number == kTransOn ? session->StartTransaction()
                                                 : session->EndTransaction(number == kTransOff));
            break;
        }
        case kPrimFile: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            // The change lasts beyond this call: code that asks the context for its primary table
            // sees it, as Val does when it compiles a text.
            if (IZadDbContext* context = GetContext()) {
                context->SetPrimaryTable(static_cast<uint16_t>(table));
            }
            result.SetInteger(table);
            break;
        }
        case kAccess:
            if (!ArgString(text, kNext, u"", true) || !CloseArgs()) return;
            result.SetInteger(exec ? SetAccessByName(table, text) : 0);
            break;
        case kRegenAll: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            if (IZadEngineTable* engine = AsEngineTable(relationOf())) engine->RegenerateIndexes();
            break;
        }
        case kRecNo: {
            if (!CloseArgs()) return;
            result.SetInteger(1);
            if (!IsUsableTable(table)) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            result.SetInteger(accessor->GetRecNo());
            break;
        }
        case kGenIndex: {
            int64_t fourth = 0;
            // The two texts change places below: CreateIndexFromText gets the second one first.
            // Any non-zero a counts as true there.
            if (!ArgString(text, kNext, u"", true) || !ArgString(text2, kNext, u"", true) ||
                !ArgInteger(a, kNext, 0, false) || !ArgInteger(fourth, kNext, 0, false) ||
                !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            IZadEngineTable* engine = AsEngineTable(relation);
            if (engine == nullptr) break;
            // A new index reaches the files at once: not inside a
            // transaction, whose rollback could not take it back.
            if (engine->CheckStructureChange() < 0) {
                // The result stays 0 but Error is set, so the caller must not take that 0 for slot
                // 0.
                SetError(kSilentStop);
                break;
            }
            // The answer is the new index's slot: slot 0 of a table without
            // system indexes is one too.
            const int16_t slot = relation->CreateIndexFromText(rtl::WideToAnsi(text2), text, {},
                                                               Clamp32(fourth), a != 0);
            if (slot >= 0) {
                result.SetInteger(slot);
            } else {
                SetError(kSilentStop);
            }
            break;
        }
        case kIndNo: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            result.SetInteger(accessor->GetIndexNumber());
            break;
        }
        case kEditOn:
        case kEditOff: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            TZadRelation& relation = *accessor->GetRelation();
            if (number == kEditOn) {
                auto* requester = dynamic_cast<IRelationListener*>(accessor);
                // LockRecord answers 0 for success, which becomes 1. EditOff below hands on
                // UnlockRecord's own answer unchanged.
                result.SetInteger(relation.LockRecord(accessor->GetRecNo(), requester) == 0 ? 1
                                                                                            : 0);
            } else {
                result.SetInteger(relation.UnlockRecord(accessor->GetRecNo()));
            }
            break;
        }
        case kSortMark: {
            if (!ArgString(text, kNext, u"", true) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            // Sorts the accessor's own marks in place by the given text; a failure sets the error
            // and leaves the result at 0.
            if (accessor->GetRelation()->SortBookmarks(text, accessor->GetBookmarks()) < 0) {
                SetError(kSilentStop);
                break;
            }
            result.SetInteger(1);
            break;
        }
        case kGetType: {
            if (!ArgInteger(a, kNext, 0, true) || !ArgInteger(b, kNext, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetString(u"");
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr || !ValidColumn(*relation, a)) return;
            ColumnTypeText(table, static_cast<int32_t>(a), result, Clamp32(b));
            break;
        }
        case kLabelNo: {
            if (!ArgString(text, kNext, u"", true) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            // A negative answer for an unknown name becomes 0, which is no column's number.
            result.SetInteger(std::max(relation->FindColumn(rtl::WideToAnsi(text)), 0));
            break;
        }
        case kMaxLabel:
        case kNetUsers: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            result.SetInteger(number == kMaxLabel ? relation->GetColumnCount()
                                                  : relation->GetSessionCount());
            break;
        }
        case kLock: {
            if (!ArgInteger(a, kNext, 0, false) || !ArgInteger(b, kNext, 0, false) ||
                !CloseArgs()) {
                return;
            }
            result.SetInteger(1);
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            int16_t answer;
            // A non-zero a selects a write lock, otherwise a read lock; b = 1 takes the Try form.
            // With a = 1 and b = 1 TryBeginWrite is called, and an answer of 0 from it becomes 1.
            if (a != 0) {
                answer = b == 1 ? relation->TryBeginWrite() : relation->BeginWrite();
            } else {
                answer = b == 1 ? relation->TryBeginRead() : relation->BeginRead();
            }
            result.SetInteger(answer == 0 ? 1 : 0);
            break;
        }
        case kUnlock: {
            if (!ArgInteger(a, kNext, 0, false) || !ArgInteger(b, kNext, 0, false) ||
                !CloseArgs()) {
                return;
            }
            result.SetInteger(1);
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            int16_t answer = 0;
            // A lock is given back only if the relation counts one of that kind. Without one,
            // answer stays 0 and the program gets 1, so a surplus Unlock is no error and does not
            // reach EndWrite or EndRead.
            if (a != 0) {
                if (relation->GetWriteLockCount() > 0) answer = relation->EndWrite();
            } else if (relation->GetReadLockCount() > 0) {
                answer = relation->EndRead();
            }
            result.SetInteger(answer == 0 ? 1 : 0);
            break;
        }
        case kGetField: {
            if (!ArgInteger(a, kNext, 0, true) || !CloseArgs()) return;
            result.SetString(u"");
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            // The accessor must be tested first, because the column test already goes through it
            // to the relation.
            if (accessor == nullptr || !ValidColumn(*accessor->GetRelation(), a)) return;
            WideString value;
            accessor->GetRelation()->GetAsWideString(accessor->GetRecordBuffer(),
                                                     static_cast<int32_t>(a), value);
            result.SetString(value);
            break;
        }
        case kSetField: {
            if (!ArgInteger(a, kNext, 0, true) || !ArgString(text, kNext, u"", true) ||
                !CloseArgs()) {
                return;
            }
            if (!exec) {
                result.SetInteger(0);
                break;
            }
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr || !ValidColumn(*accessor->GetRelation(), a)) return;
            accessor->SetFieldAsWideString(static_cast<int32_t>(a), text, 0);
            break;
        }
        case kSetAuto:
            if (!ArgInteger(a, kNext, 0, true) || !CloseArgs()) return;
            // Gets exec as an argument and runs in both modes, so it has to tell them apart
            // itself.
            result.SetInteger(AutoIncValue(table, Clamp32(a), exec));
            break;
        case kClearDat: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr) return;
            const int32_t answer = relation->EmptyTable();
            // Negative error numbers go through, and a positive answer is cut to 0: -5 stays -5, 3
            // becomes 0.
            result.SetInteger(answer <= 0 ? answer : 0);
            break;
        }
        case kPutMarks:
        case kGetMarks:
        case kGetRec:
        case kPutRec:
        case kAndMarks:
        case kNotMarks: {
            bool plain = false;
            const int32_t variable =
                ArgMarkVariable(number == kPutMarks || number == kGetMarks, plain);
            // A returned 0 alone would not show the failure, so Error is asked before the bracket
            // is read.
            if (Error > 0 || !CloseArgs()) return;
            if (plain && number != kPutMarks && number != kGetMarks) {
                result.SetInteger(0);
                break;
            }
            int16_t status = 0;
            // Each helper is handed exec and is called while checking too, in contrast to the
            // cases that stop at exec.
            switch (number) {
                case kPutMarks:
                    status = PutMarksFromArray(variable, table, exec);
                    break;
                case kGetMarks:
                    status = GetMarksToArray(variable, table, exec);
                    break;
                case kGetRec:
                case kPutRec:
                    // The flag gives the direction of the copy: true for GetRec, false for PutRec.
                    status = RecordVariableCopy(exec, variable, number == kGetRec, table);
                    break;
                case kAndMarks:
                    status = AndMarksWithArray(variable, table, exec);
                    break;
                default:
                    // Here the table comes before the variable, unlike the calls above. Both are
                    // integers, so the compiler would accept them exchanged.
                    status = NotMarksWithArray(table, variable, exec);
                    break;
            }
            result.SetInteger(status);
            break;
        }
        case kNewTable: {
            if (!ArgString(text, kNext, u"", true) || !ArgInteger(a, kNext, 1, false) ||
                !ArgInteger(b, kNext, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!exec) break;
            // Checked before the session is touched, so a refused call leaves nothing behind.
            if (CheckSandbox("NewTable") < 0) {
                SetError(kErrBadCommand, "NewTable");
                return;
            }
            IZadLocalSession* session = services_->LocalSession;
            if (session == nullptr || !IsValidTable(table)) {
                SetError(kErrBadTable, NumberText(table));
                return;
            }
            const int16_t answer = session->NewTable(
                static_cast<uint16_t>(table), rtl::WideToAnsi(text),
                static_cast<int16_t>(std::clamp<int64_t>(b, INT16_MIN, INT16_MAX)), Clamp32(a));
            result.SetInteger(-answer);
            break;
        }
        case kSetRecord: {
            if (!ArgInteger(a, kNext, 0, true) || !CloseArgs()) return;
            result.Clear();
            if (!exec) break;
            const auto target = static_cast<int16_t>(std::clamp<int64_t>(a, INT16_MIN, INT16_MAX));
            // A record is not copied within one table. The message names the unclamped number, so
            // 70000 appears as #70000 and not as #32767.
            if (target == table || !IsValidTable(target) || !IsValidTable(table)) {
                SetError(kErrBadTable, NumberText(a));
                return;
            }
            CopyRecordBetween(table, target);
            break;
        }
        case kScanRecs:
        case kScanRec:
            ScanFullText(table, number == kScanRec, result);
            break;
        case kMarkTable:
        case kMarkArray: {
            int16_t indexTable = 0;
            TZadFullTextArguments arguments;
            int32_t variable = 0;
            if (!ArgTable(indexTable, kNext, 0, true) ||
                !ArgFullText(arguments, number == kMarkArray, variable)) {
                return;
            }
            result.SetInteger(0);
            if (!exec) break;
            if (number == kMarkArray) {
                result.SetInteger(MarkArrayFullText(table, indexTable, variable, arguments));
                break;
            }
            if (!IsValidTable(indexTable)) {
                // "2" is the place of the index table among the arguments, the marked table being
                // the first.
                SetError(kMsgBadParameter, u"2");
                return;
            }
            result.SetInteger(MarkTableFullText(table, indexTable, arguments));
            break;
        }
        case kConvBlob:
            if (!ArgInteger(a, kNext, 0, true) || !CloseArgs()) return;
            result.SetInteger(0);
            break;
        case kSetFilter: {
            if (!ArgString(text, kNext, u"", true)) return;
            // The end of the range defaults to the text followed by the highest key character, so
            // "Me" alone covers "Me" up to the last key beginning with it, "Meier" included. The
            // first text must therefore be read before the second.
            const WideString upper = text + TZadServices::MaxKeyStringW(1);
            if (!ArgString(text2, kNext, upper, false) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            // Without an index order there are no keys to limit by, and an empty text means no
            // limit: either way an earlier range is removed.
            if (accessor->GetAccessKind() == IZadAccessor::kIndexOrder && !text.empty()) {
                accessor->SetRangeFromTexts(accessor->GetIndexNumber(), text, u',', text2);
            } else {
                accessor->ClearRange();
            }
            break;
        }
        case kDatToDbf: {
            if (!ArgString(text, kNext, u"", true) || !ArgInteger(a, kNext, 0, false) ||
                !ArgInteger(b, kNext, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!exec) break;
            if (CheckSandbox("DatToDbf") < 0) {
                SetError(kErrBadCommand, "DatToDbf");
                return;
            }
            TZadRelation* relation = relationOf();
            IZadLocalSession* session = services_->LocalSession;
            if (relation == nullptr || session == nullptr) return;
            const int16_t answer = session->ExportTableToDbf(relation->GetFileName(),
                                                             rtl::WideToAnsi(text), Clamp32(a));
            // The sign does not matter here: 5 and -5 both raise error 5, and 0 leaves the result
            // at 0 with no error.
            if (answer != 0) SetError(static_cast<int16_t>(std::abs(answer)));
            break;
        }
        case kPassword: {
            if (!CloseArgs()) return;
            result.SetString(u"");
            // The answer is a fixed row of asterisks, so neither the password nor its length can
            // be read from it.
            if (exec && AsEngineTable(GetRelation(table)) != nullptr) {
                result.SetString(u"********");
            }
            break;
        }
        case kUnused71:
            if (!CloseArgs()) return;
            result.SetInteger(0);
            break;
        case kCurrentRecordId:
            if (!CloseArgs()) return;
            result.SetInteger(IsUsableTable(table) ? LastRecordId(table) : 0);
            break;
        case kMoveBegin:
        case kMoveEnd:
        case kReadNext:
        case kReadPrev: {
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            if (number == kMoveBegin || number == kMoveEnd) {
                // MoveBegin and MoveEnd do the same thing: they reset the position and read
                // nothing, and the answer stays 0. The direction comes from the ReadNext or
                // ReadPrev that follows.
                accessor->ResetPosition();
            } else {
                // No saved state here: unlike NextRec and PrevRec the accessor stays on the record
                // it reached, and the answer is 1 for success instead of a record number.
                const int16_t moved = number == kReadNext ? accessor->Next() : accessor->Prior();
                result.SetInteger(moved == 0 ? 1 : 0);
            }
            break;
        }
        case kEnumStr:
        case kEnumVal: {
            if (!ArgInteger(a, kNext, 0, true)) return;
            // EnumStr goes from a value to its name and takes a number; EnumVal goes the other way
            // and takes a text, so the reader has to be chosen by number.
            if (number == kEnumStr ? !ArgInteger(b, kNext, 0, true)
                                   : !ArgString(text, kNext, u"", true)) {
                return;
            }
            if (!CloseArgs()) return;
            if (number == kEnumStr) {
                result.SetString(u"");
            } else {
                result.SetInteger(0);
            }
            if (!exec) break;
            TZadRelation* relation = relationOf();
            if (relation == nullptr || !ValidColumn(*relation, a)) return;
            if (number == kEnumStr) {
                result.SetString(
                    rtl::AnsiToWide(relation->GetEnumName(static_cast<int32_t>(a), Clamp32(b))));
            } else {
                result.SetInteger(
                    relation->EnumValueOf(static_cast<int32_t>(a), rtl::WideToAnsi(text)));
            }
            break;
        }
        case kContains:
        case kFullTextRank:
            if (!ArgString(text, kNext, u"", true) || !CloseArgs()) return;
            result.SetInteger(0);
            break;
        default:
            CloseArgs();
            break;
    }
    NotAvailable();
}

// ---- RecordFunctions -----------------------------------------------------------------

void TZadCoreSolver::RecordFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    int16_t table = 0;
    if (!ArgTable(table, kOpen, 0, true)) return;
    const bool exec = IsExecuting();
    int64_t a = 0;
    int64_t b = 0;
    switch (number) {
        case kReadRec: {
            if (!ArgInteger(a, kNext, 0, true) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            // 0 is allowed and asks for a blank record. With 10 records, 0 to 10 pass and 11 is
            // refused.
            if (a < 0 || a > accessor->GetRelation()->GetRecordCount()) {
                SetError(kMsgBadParameter, u"RecNo");
                return;
            }
            if (a != 0) {
                accessor->GotoRecord(static_cast<int32_t>(a));
            } else {
                accessor->BlankRecord(false);
            }
            result.SetInteger(accessor->GetRecNo());
            break;
        }
        case kWriteRec: {
            if (!ArgInteger(a, kNext, 0, true) || !ArgInteger(b, kNext, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            TZadRelation& relation = *accessor->GetRelation();
            int16_t answer;
            // A number past the end appends. With 10 records, 11 and 500 both add one record,
            // while 4 writes over record 4.
            if (a > relation.GetRecordCount()) {
                // The id goes into the buffer before the append, so the new record is written with
                // it. A table without an id column continues with 0.
                answer = relation.HasRecordIdColumn()
                             ? relation.AssignRecordId(accessor->GetRecordBuffer())
                             : int16_t{0};
                // Each step runs only if the one before did not answer below 0, so answer ends up
                // with the first failure.
                if (answer >= 0) answer = accessor->AppendRecord();
                // The two branches read b differently. After an append a non-zero b flushes; after
                // a rewrite 0 or more does. With b left out, so 0, an append is not flushed and a
                // rewrite is.
                if (answer >= 0 && b != 0) answer = relation.Flush(true);
            } else {
                answer = accessor->WriteRecord(static_cast<int32_t>(a));
                if (answer >= 0 && b >= 0) answer = relation.Flush(false);
            }
            if (answer < 0) SetError(kSilentStop);
            result.SetInteger(accessor->GetRecNo());
            break;
        }
        case kDelRec: {
            if (!ArgInteger(a, kNext, 0, false) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            TZadRelation& relation = *accessor->GetRelation();
            // Without the delete right nothing may be deleted: said, not
            // passed over.
            if ((relation.Flags & kRelationRightDelete) == 0) {
                SetError(kMsgNoPermission);
                return;
            }
            // 0, which is also the default, means the record the accessor stands on.
            if (a < 0 || a > relation.GetRecordCount()) {
                SetError(kMsgBadParameter, u"RecNo");
                return;
            }
            // An edit in progress is given up before the accessor moves or deletes; its changes
            // are lost.
            if (accessor->GetEditState() != IZadAccessor::kNotEditing) accessor->Cancel();
            if (a > 0) accessor->GotoRecord(static_cast<int32_t>(a));
            const int16_t answer = accessor->DeleteRecord();
            // DeleteRecord's own error is raised, -182 as 182, where WriteRec above gives
            // kSilentStop for each failure.
            if (answer < 0) SetError(static_cast<int16_t>(-answer));
            result.SetInteger(accessor->GetRecNo());
            break;
        }
        case kModifyRec:
        case kNewRec:
        case kPostRec: {
            if (!CloseArgs()) return;
            result.Clear();
            if (!exec) break;
            IZadAccessor* accessor = TableAccessor(table);
            if (accessor == nullptr) return;
            int16_t answer = 0;
            if (number == kModifyRec) {
                // ModifyRec begins anew: an edit still open is cancelled and its changes dropped.
                if (accessor->GetEditState() != IZadAccessor::kNotEditing) accessor->Cancel();
                if (accessor->GetRecNo() < 1 || !accessor->HasCurrentRecord()) {
                    SetError(kMsgNoCurrentRecord);
                    return;
                }
                answer = accessor->ModifyRecord();
            } else if (number == kNewRec) {
                answer = accessor->NewRecord();
            } else {
                if (accessor->GetEditState() == IZadAccessor::kNotEditing) {
                    SetError(kMsgNotEditing);
                    return;
                }
                answer = accessor->PostRecord();
                // A failed post comes back as a negative result and raises no error, because the
                // break passes by the SetError below. Callers have to look at the sign to tell an
                // error from a record number.
                result.SetInteger(answer < 0 ? answer : accessor->GetRecNo());
                break;
            }
            if (answer < 0) SetError(static_cast<int16_t>(-answer));
            break;
        }
        default:
            CloseArgs();
            break;
    }
    NotAvailable();
}

// ---- IndexFunctions ------------------------------------------------------------------

void TZadCoreSolver::IndexFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    int16_t table = 0;
    int64_t n = 0;
    int64_t options = 0;
    // n is the index number. It may be negative, since IndName gives names to -1 and -2.
    if (!ArgTable(table, kOpen, 0, true) || !ArgInteger(n, kNext, 0, true)) return;
    if (number == kIndDef && !ArgInteger(options, kNext, 0, false)) return;
    if (!CloseArgs()) return;
    // Picks the type of the placeholder: the two functions that describe an index give text, the
    // others an integer.
    const bool names = number == kIndName || number == kIndDef;
    if (names) {
        result.SetString(u"");
    } else {
        result.SetInteger(0);
    }
    if (IsExecuting()) {
        TZadRelation* relation = GetRelation(table);
        if (relation == nullptr || !relation->IsOpen()) {
            SetError(kErrBadTable, NumberText(table));
            return;
        }
        // Clamped so that 70000 becomes 32767, where a cast would give 4464, which could be taken
        // for a real index.
        const auto slot = static_cast<int16_t>(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX));
        // The order counts: the two range tests protect the look-up, and a slot inside the range
        // may still have no file.
        const bool loaded = slot >= relation->GetFirstIndexNumber() &&
                            slot <= relation->GetIndexCount() &&
                            relation->GetIndexFile(slot) != nullptr;
        switch (number) {
            case kIndName:
                // -1 and -2 are the orders by record number and by mark. They have no index file,
                // so their fixed names are given before loaded is asked.
                if (n == -1) {
                    result.SetString(u"Nummer");
                } else if (n == -2) {
                    result.SetString(u"Markierung");
                } else if (loaded) {
                    result.SetString(rtl::AnsiToWide(relation->GetIndexFile(slot)->IndexName()));
                }
                break;
            case kIndDef:
                if (loaded) {
                    // Two bits of options are used. The bit of value 1 passes 0 in place of 2, the
                    // bit of value 2 turns on the last flag: options = 3 gives 0 and true, options
                    // = 0 gives 2 and false.
                    result.SetString(rtl::AnsiToWide(relation->GetIndexDefinitionText(
                        slot, true, (options & 1) != 0 ? 0 : 2, (options & 2) != 0)));
                }
                break;
            case kDelIndex:
                if (IZadEngineTable* engine = AsEngineTable(relation)) {
                    // Runs without the loaded test, so an unknown slot reaches DeleteIndex. Its
                    // answer changes sign: -5 becomes 5.
                    result.SetInteger(-engine->DeleteIndex(slot));
                }
                break;
            case kRegenInd:
                // The result stays 0 either way, so a failed fill shows in Error alone. A slot
                // that is not loaded is passed over.
                if (loaded && relation->FillIndex(slot, true, relation->GetCapacity(), {}) < 0) {
                    SetError(kSilentStop);
                }
                break;
            default:
                break;
        }
    }
    NotAvailable();
}

}  // namespace zad
