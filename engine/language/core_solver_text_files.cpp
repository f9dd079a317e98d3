// The text-file built-ins: family 204 (Reset, Rewrite, TAppend, Write,
// Writeln, Read, ReadLn, EoT, Close) and the in-memory text and handle count
// of group 0xCF (NHandles, Text2Clip, Clip2Text, Subst), over the language's
// text files (easy_files.h) and "RAMTEXT" (ram_text.h). The file table locks
// each operation itself.
//
// Files are touched only while executing. Under the sandbox of stored text
// every one of these stops with 82 and its name where it would act. An
// engine exception of the file layer (an invalid handle, 18) becomes the
// evaluation's error with the exception's text.

#include "engine/language/byte_code.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_files.h"
#include "engine/language/misc_functions.h"
#include "engine/language/relation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/ram_text.h"

namespace zad {
namespace {

enum : uint8_t {
    kReset = 0x01,
    kRewrite = 0x02,
    kWrite = 0x03,
    kWriteln = 0x04,
    kRead = 0x05,
    kReadLn = 0x06,
    kEoT = 0x07,
    kClose = 0x08,
    kTAppend = 0x09,
};
// Group 0xCF.
constexpr uint8_t kNHandles = 0x38;
constexpr uint8_t kText2Clip = 0x3D;
constexpr uint8_t kClip2Text = 0x3E;
constexpr uint8_t kSubst = 0x4A;

// Subst's column form: the table is not open; the column does not exist.
constexpr int64_t kSubstNoTable = -2;
constexpr int64_t kSubstNoColumn = -3;
// EoT keeps the low 7 bits of the file layer's answer.
constexpr int64_t kEndMask = 0x7F;

const char* Name(uint8_t number) {
    switch (number) {
        case kReset:
            return "Reset";
        case kRewrite:
            return "Rewrite";
        case kWrite:
            return "Write";
        case kWriteln:
            return "Writeln";
        case kRead:
            return "Read";
        case kReadLn:
            return "ReadLn";
        case kEoT:
            return "EoT";
        case kClose:
            return "Close";
        case kTAppend:
            return "TAppend";
        case kNHandles:
            return "NHandles";
        case kText2Clip:
            return "Text2Clip";
        case kClip2Text:
            return "Clip2Text";
        default:
            return "Subst";
    }
}

// Under the sandbox: 82 with the name, and false.
bool Allowed(TZadCoreSolver& s, uint8_t number) {
    const int16_t refused = s.CheckSandbox(Name(number));
    if (refused == 0) return true;
    s.SetError(static_cast<int16_t>(-refused), WideString(s.LastErrorText));
    return false;
}

// Runs a file operation; an engine exception becomes the error.
template <typename F>
void Guarded(TZadCoreSolver& s, F&& operation) {
    try {
        operation();
    } catch (const EZadEngine& e) {
        s.SetError(e.Code(), e.Description());
    }
}

void NHandlesRow(TZadCoreSolver& s, uint8_t number, TZadVariant& result) {
    // Counted in every mode, so refused in every mode.
    if (!Allowed(s, number)) return;
    result.SetInteger(FreeHandleCount());
}

void ClipboardRow(TZadCoreSolver& s, uint8_t number, TZadVariant& result) {
    result.SetInteger(0);
    if (!s.IsExecuting() || !Allowed(s, number)) return;
    Guarded(s, [&] {
        if (number == kText2Clip) {
            RamTextToClipboard();
        } else {
            RamTextFromClipboard();
        }
    });
}

// The text of a column of the table's current record: a memo through its
// reader, any other column as its display text. 0 or the reader's status.
int16_t ColumnText(TZadCoreSolver& s, int16_t table, int32_t column, WideString& text) {
    IZadAccessor* accessor = s.GetAccessor(table);
    TZadRelation* relation = s.GetRelation(table);
    if (accessor == nullptr || relation == nullptr) return kSubstNoTable;
    switch (relation->GetColumnType(column)) {
        case kColumnMemo: {
            AnsiString memo;
            const int16_t status = accessor->GetMemoString(column, memo, -1);
            text = rtl::AnsiToWide(memo);
            return status;
        }
        case kColumnWideMemo:
            return accessor->GetWideMemoString(column, text);
        default:
            accessor->GetFieldAsWideString(column, text);
            return 0;
    }
}

void SubstRow(TZadCoreSolver& s, uint8_t number, TZadVariant& result) {
    WideString old;
    TZadVariant second;
    if (!s.ArgString(old, kOpOpenParen, u"", true) ||
        !s.ArgValue(second, kOpComma, true, kCodeTypeAny)) {
        return;
    }
    if (second.Kind == kVariantString) {
        int64_t option = 0;
        if (!s.ArgInteger(option, kOpComma, 0, false) || !s.CloseArgs()) return;
        result.SetInteger(0);
        if (!s.IsExecuting() || !Allowed(s, number)) return;
        Guarded(s, [&] { result.SetInteger(RamTextReplace(old, second.Str, option == 1)); });
        return;
    }
    if (second.Kind != kVariantInteger) return;
    int64_t column = 0;
    int64_t option = 0;
    if (!s.ArgInteger(column, kOpComma, 0, true) || !s.ArgInteger(option, kOpComma, 0, false) ||
        !s.CloseArgs()) {
        return;
    }
    result.SetInteger(0);
    if (!s.IsExecuting() || !Allowed(s, number)) return;
    const int64_t table = second.Value;
    if (table < kFirstTableNumber || table > kLastTableNumber ||
        !s.IsValidTable(static_cast<int16_t>(table))) {
        result.SetInteger(kSubstNoTable);
        return;
    }
    TZadRelation* relation = s.GetRelation(static_cast<int16_t>(table));
    if (column < 1 || column > relation->GetColumnCount()) {
        result.SetInteger(kSubstNoColumn);
        return;
    }
    WideString text;
    const int16_t status =
        ColumnText(s, static_cast<int16_t>(table), static_cast<int32_t>(column), text);
    result.SetInteger(status);
    if (status == 0) Guarded(s, [&] { RamTextReplace(old, text, false); });
}

constexpr TZadMiscRow kTextFileRows[] = {
    {kNHandles, &NHandlesRow},
    {kText2Clip, &ClipboardRow},
    {kClip2Text, &ClipboardRow},
    {kSubst, &SubstRow},
};

}  // namespace

std::span<const TZadMiscRow> TextFileMiscRows() {
    return kTextFileRows;
}

void TZadCoreSolver::TextFileFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    const bool executing = IsExecuting();
    switch (number) {
        case kReset:
        case kRewrite:
        case kTAppend: {
            WideString name;
            if (!ArgString(name, kOpOpenParen, u"", true) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!executing || !Allowed(*this, number)) return;
            const uint8_t mode = number == kReset     ? kTextModeRead
                                 : number == kRewrite ? kTextModeCreate
                                                      : kTextModeAppend;
            Guarded(*this, [&] {
                result.SetInteger(OpenTextFile(rtl::WideToAnsi(name), kCharSetAnsi, mode));
            });
            return;
        }
        case kWrite:
        case kWriteln: {
            int64_t handle = 0;
            WideString text;
            if (!ArgInteger(handle, kOpOpenParen, 0, true) ||
                !ArgString(text, kOpComma, u"", true) || !CloseArgs()) {
                return;
            }
            // The value is the text, also while checking.
            result.SetString(text);
            if (!executing || !Allowed(*this, number)) return;
            Guarded(*this, [&] {
                if (number == kWrite) {
                    WriteText(handle, text);
                } else {
                    WriteLine(handle, text);
                }
            });
            return;
        }
        case kRead:
        case kReadLn: {
            int64_t handle = 0;
            int64_t count = 1;
            if (!ArgInteger(handle, kOpOpenParen, 0, true)) return;
            if (number == kRead && !ArgInteger(count, kOpComma, 1, false)) return;
            if (!CloseArgs()) return;
            result.SetString(u"");
            if (!executing || !Allowed(*this, number)) return;
            Guarded(*this, [&] {
                WideString text;
                if (number == kRead) {
                    ReadText(handle, count, text);
                } else {
                    ReadLine(handle, text);
                }
                result.SetString(text);
            });
            return;
        }
        case kEoT:
        case kClose: {
            int64_t handle = 0;
            if (!ArgInteger(handle, kOpOpenParen, 0, true) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!executing || !Allowed(*this, number)) return;
            Guarded(*this, [&] {
                if (number == kEoT) {
                    result.SetInteger((IsEndOfText(handle) ? 1 : 0) & kEndMask);
                } else {
                    CloseText(handle);
                }
            });
            return;
        }
        default:
            return;
    }
}

}  // namespace zad
