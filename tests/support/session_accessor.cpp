/*
 * Sends each accessor call to one of two targets: the real accessor that Real() finds for this
 * slot, or the FakeAccessor base. The choice is made anew on every call and never cached, so
 * cursor, edit state, range and buffers live in whichever target a call reached, and nothing here
 * copies them across. A sequence such as position, modify, set fields and post therefore needs the
 * same session in place from start to end. The base calls name their class, which switches off
 * virtual dispatch; an unqualified call would enter the same override again without end.
 */
#include "tests/support/session_accessor.h"

#include "engine/language/services.h"

namespace testsupport {

// A real accessor needs a services object and a session that also implements IRealAccessors;
// failing either, the answer is null and the fake serves the call. The lookup goes by
// GetRelationNumber(), so this object must carry the slot number under which the session keeps its
// real accessor.
zad::IZadAccessor* SessionAccessor::Real() const {
    // The cast asks at run time whether this session has real accessors at all. On a null
    // LocalSession dynamic_cast gives null, so only services_ needs a test of its own.
    auto* session =
        services_ != nullptr ? dynamic_cast<IRealAccessors*>(services_->LocalSession) : nullptr;
    // RealAccessor must not answer with this very object: the forwarded call would land here again
    // and recurse.
    return session != nullptr ? session->RealAccessor(GetRelationNumber()) : nullptr;
}

int16_t SessionAccessor::FetchFieldValue(int32_t mode, int32_t column, zad::TZadVariant& value) {
    if (zad::IZadAccessor* real = Real()) {
        // Counted before the read, so a failing read counts as well: two reads of column 3, one of
        // them refused, add 2 to ColumnReads[3].
        ++ColumnReads[column];
        return real->FetchFieldValue(mode, column, value);
    }
    return FakeAccessor::FetchFieldValue(mode, column, value);
}

// Real() is const but hands out a non-const pointer, so the const getters share one lookup with
// the calls that change the record.
int32_t SessionAccessor::GetRecNo() const {
    if (zad::IZadAccessor* real = Real()) return real->GetRecNo();
    return FakeAccessor::GetRecNo();
}

uint8_t SessionAccessor::GetAccessKind() const {
    if (zad::IZadAccessor* real = Real()) return real->GetAccessKind();
    return FakeAccessor::GetAccessKind();
}

int16_t SessionAccessor::GetIndexNumber() const {
    if (zad::IZadAccessor* real = Real()) return real->GetIndexNumber();
    return FakeAccessor::GetIndexNumber();
}

// Tells the state of the target that NewRecord, ModifyRecord, PostRecord and Cancel reach, so it
// matches an edit begun through this object as long as the session stays the same.
uint8_t SessionAccessor::GetEditState() const {
    if (zad::IZadAccessor* real = Real()) return real->GetEditState();
    return FakeAccessor::GetEditState();
}

// The reference is the one the answering target gives. If it was obtained while the fake answered,
// it does not switch to the real accessor's list later.
zad::TZadBookmarkList& SessionAccessor::GetBookmarks() {
    if (zad::IZadAccessor* real = Real()) return real->GetBookmarks();
    return FakeAccessor::GetBookmarks();
}

// The handler goes to one target only. Set while the slot has no real accessor, it stays with the
// fake and is not handed on when a real one appears.
void SessionAccessor::SetRenumberHandler(TRenumberHandler handler) {
    if (zad::IZadAccessor* real = Real()) {
        real->SetRenumberHandler(std::move(handler));
        // The handler has been given away by now; falling through would register the moved-from
        // remainder with the fake as well.
        return;
    }
    FakeAccessor::SetRenumberHandler(std::move(handler));
}

// Bytes written through the pointer change the buffer of the target that answered; the other
// target's buffer stays as it was.
uint8_t* SessionAccessor::GetRecordBuffer() {
    if (zad::IZadAccessor* real = Real()) return real->GetRecordBuffer();
    return FakeAccessor::GetRecordBuffer();
}

bool SessionAccessor::HasCurrentRecord() {
    if (zad::IZadAccessor* real = Real()) return real->HasCurrentRecord();
    return FakeAccessor::HasCurrentRecord();
}

void SessionAccessor::SetAccess(int32_t flag, int16_t index) {
    if (zad::IZadAccessor* real = Real()) {
        real->SetAccess(flag, index);
        return;
    }
    FakeAccessor::SetAccess(flag, index);
}

// The bounds travel as bare pointers without a length. Nothing here tests them for null, so what a
// missing bound means is up to the target.
void SessionAccessor::SetRange(int16_t index, const uint8_t* lower, const uint8_t* upper) {
    if (zad::IZadAccessor* real = Real()) {
        real->SetRange(index, lower, upper);
        return;
    }
    FakeAccessor::SetRange(index, lower, upper);
}

int16_t SessionAccessor::SetRangeFromTexts(int16_t index, std::u16string_view lower,
                                           char16_t separator, std::u16string_view upper) {
    if (zad::IZadAccessor* real = Real())
        return real->SetRangeFromTexts(index, lower, separator, upper);
    return FakeAccessor::SetRangeFromTexts(index, lower, separator, upper);
}

// Clears the range of the current target alone: one set on the fake before a real accessor
// appeared is still there afterwards.
void SessionAccessor::ClearRange() {
    if (zad::IZadAccessor* real = Real()) {
        real->ClearRange();
        return;
    }
    FakeAccessor::ClearRange();
}

// The span borrows its bytes and nothing here copies them, so the caller keeps the code alive at
// least until the call returns.
void SessionAccessor::SetConditionRange(std::span<const uint8_t> conditionCode) {
    if (zad::IZadAccessor* real = Real()) {
        real->SetConditionRange(conditionCode);
        return;
    }
    FakeAccessor::SetConditionRange(conditionCode);
}

// The moving calls shift the target's cursor only; the fake's own stays put while a real accessor
// answers. Result codes come back unchanged, so callers see the target's own codes.
int16_t SessionAccessor::First() {
    if (zad::IZadAccessor* real = Real()) return real->First();
    return FakeAccessor::First();
}

int16_t SessionAccessor::Next() {
    if (zad::IZadAccessor* real = Real()) return real->Next();
    return FakeAccessor::Next();
}

int16_t SessionAccessor::Prior() {
    if (zad::IZadAccessor* real = Real()) return real->Prior();
    return FakeAccessor::Prior();
}

int16_t SessionAccessor::Last() {
    if (zad::IZadAccessor* real = Real()) return real->Last();
    return FakeAccessor::Last();
}

int16_t SessionAccessor::GotoRecord(int32_t recNo) {
    if (zad::IZadAccessor* real = Real()) return real->GotoRecord(recNo);
    return FakeAccessor::GotoRecord(recNo);
}

void SessionAccessor::ResetPosition() {
    if (zad::IZadAccessor* real = Real()) {
        real->ResetPosition();
        return;
    }
    FakeAccessor::ResetPosition();
}

void SessionAccessor::BlankRecord(bool withDefaults) {
    if (zad::IZadAccessor* real = Real()) {
        real->BlankRecord(withDefaults);
        return;
    }
    FakeAccessor::BlankRecord(withDefaults);
}

// An edit spans several calls, each with its own lookup. NewRecord on the fake followed by
// PostRecord on a real accessor would post a record that the first call never prepared.
int16_t SessionAccessor::NewRecord() {
    if (zad::IZadAccessor* real = Real()) return real->NewRecord();
    return FakeAccessor::NewRecord();
}

int16_t SessionAccessor::ModifyRecord() {
    if (zad::IZadAccessor* real = Real()) return real->ModifyRecord();
    return FakeAccessor::ModifyRecord();
}

int16_t SessionAccessor::PostRecord() {
    if (zad::IZadAccessor* real = Real()) return real->PostRecord();
    return FakeAccessor::PostRecord();
}

int16_t SessionAccessor::Cancel() {
    if (zad::IZadAccessor* real = Real()) return real->Cancel();
    return FakeAccessor::Cancel();
}

int16_t SessionAccessor::AppendRecord() {
    if (zad::IZadAccessor* real = Real()) return real->AppendRecord();
    return FakeAccessor::AppendRecord();
}

int16_t SessionAccessor::WriteRecord(int32_t recNo) {
    if (zad::IZadAccessor* real = Real()) return real->WriteRecord(recNo);
    return FakeAccessor::WriteRecord(recNo);
}

int16_t SessionAccessor::DeleteRecord() {
    if (zad::IZadAccessor* real = Real()) return real->DeleteRecord();
    return FakeAccessor::DeleteRecord();
}

// Nothing here presets id, so its content after a failure is whatever the target left; look at the
// returned code first.
int16_t SessionAccessor::GetRecordId(int32_t& id) {
    if (zad::IZadAccessor* real = Real()) return real->GetRecordId(id);
    return FakeAccessor::GetRecordId(id);
}

int32_t SessionAccessor::GetRecordCount() {
    if (zad::IZadAccessor* real = Real()) return real->GetRecordCount();
    return FakeAccessor::GetRecordCount();
}

uint8_t* SessionAccessor::GetIndexKeyBuffer(int32_t level) {
    if (zad::IZadAccessor* real = Real()) return real->GetIndexKeyBuffer(level);
    return FakeAccessor::GetIndexKeyBuffer(level);
}

uint8_t* SessionAccessor::GetCurrentKey() {
    if (zad::IZadAccessor* real = Real()) return real->GetCurrentKey();
    return FakeAccessor::GetCurrentKey();
}

int32_t SessionAccessor::GetKeySize() {
    if (zad::IZadAccessor* real = Real()) return real->GetKeySize();
    return FakeAccessor::GetKeySize();
}

// The caller provides destination and has to size it for the requested exchangeType, as no
// capacity is passed along. The reference length goes straight to the target, which may change it.
int16_t SessionAccessor::GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                                      void* destination) {
    if (zad::IZadAccessor* real = Real())
        return real->GetFieldData(column, exchangeType, length, destination);
    return FakeAccessor::GetFieldData(column, exchangeType, length, destination);
}

// The result is int32_t, unlike the int16_t codes of the setters, and is passed on whole; do not
// narrow it.
int32_t SessionAccessor::GetFieldAsWideString(int32_t column, WideString& text) {
    if (zad::IZadAccessor* real = Real()) return real->GetFieldAsWideString(column, text);
    return FakeAccessor::GetFieldAsWideString(column, text);
}

int32_t SessionAccessor::GetFieldAsString(int32_t column, AnsiString& text) {
    if (zad::IZadAccessor* real = Real()) return real->GetFieldAsString(column, text);
    return FakeAccessor::GetFieldAsString(column, text);
}

int16_t SessionAccessor::SetFieldAsString(int32_t column, std::string_view text, int32_t flag) {
    if (zad::IZadAccessor* real = Real()) return real->SetFieldAsString(column, text, flag);
    return FakeAccessor::SetFieldAsString(column, text, flag);
}

int16_t SessionAccessor::SetFieldAsWideString(int32_t column, std::u16string_view text,
                                              int32_t flag) {
    if (zad::IZadAccessor* real = Real()) return real->SetFieldAsWideString(column, text, flag);
    return FakeAccessor::SetFieldAsWideString(column, text, flag);
}

int16_t SessionAccessor::SetFieldValue(int32_t column, const zad::TZadVariant& value) {
    if (zad::IZadAccessor* real = Real()) return real->SetFieldValue(column, value);
    return FakeAccessor::SetFieldValue(column, value);
}

int16_t SessionAccessor::SetFieldData(int32_t column, const void* bytes, bool isNull) {
    if (zad::IZadAccessor* real = Real()) return real->SetFieldData(column, bytes, isNull);
    return FakeAccessor::SetFieldData(column, bytes, isNull);
}

int16_t SessionAccessor::PutField(int32_t column, int32_t layout, int32_t flag,
                                  const void* valueBuffer) {
    if (zad::IZadAccessor* real = Real()) return real->PutField(column, layout, flag, valueBuffer);
    return FakeAccessor::PutField(column, layout, flag, valueBuffer);
}

int16_t SessionAccessor::GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) {
    if (zad::IZadAccessor* real = Real()) return real->GetMemoString(column, text, maxLength);
    return FakeAccessor::GetMemoString(column, text, maxLength);
}

int16_t SessionAccessor::GetWideMemoString(int32_t column, WideString& text) {
    if (zad::IZadAccessor* real = Real()) return real->GetWideMemoString(column, text);
    return FakeAccessor::GetWideMemoString(column, text);
}

int16_t SessionAccessor::GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) {
    if (zad::IZadAccessor* real = Real()) return real->GetBlobString(column, bytes, maxLength);
    return FakeAccessor::GetBlobString(column, bytes, maxLength);
}

int16_t SessionAccessor::SetMemoString(int32_t column, std::string_view text) {
    if (zad::IZadAccessor* real = Real()) return real->SetMemoString(column, text);
    return FakeAccessor::SetMemoString(column, text);
}

int16_t SessionAccessor::SetWideMemoString(int32_t column, std::u16string_view text) {
    if (zad::IZadAccessor* real = Real()) return real->SetWideMemoString(column, text);
    return FakeAccessor::SetWideMemoString(column, text);
}

int16_t SessionAccessor::SetBlobString(int32_t column, std::string_view bytes) {
    if (zad::IZadAccessor* real = Real()) return real->SetBlobString(column, bytes);
    return FakeAccessor::SetBlobString(column, bytes);
}

int32_t SessionAccessor::GetBlobSize(int32_t column) {
    if (zad::IZadAccessor* real = Real()) return real->GetBlobSize(column);
    return FakeAccessor::GetBlobSize(column);
}

int32_t SessionAccessor::GetBlobKind(int32_t column) {
    if (zad::IZadAccessor* real = Real()) return real->GetBlobKind(column);
    return FakeAccessor::GetBlobKind(column);
}

// The buffer comes without a length, so the caller must have sized it for a whole record of the
// target.
void SessionAccessor::CopyRecordTo(uint8_t* buffer) {
    if (zad::IZadAccessor* real = Real()) {
        real->CopyRecordTo(buffer);
        return;
    }
    FakeAccessor::CopyRecordTo(buffer);
}

void SessionAccessor::SetRecordBuffer(const uint8_t* buffer) {
    if (zad::IZadAccessor* real = Real()) {
        real->SetRecordBuffer(buffer);
        return;
    }
    FakeAccessor::SetRecordBuffer(buffer);
}

// The source is passed on as it is, not unwrapped. If it is a SessionAccessor too, calls made on
// it look up the real accessor of its own slot, independently of the target chosen here.
int16_t SessionAccessor::CopyMappedFields(zad::IZadAccessor& source,
                                          const std::vector<int16_t>& mapping) {
    if (zad::IZadAccessor* real = Real()) return real->CopyMappedFields(source, mapping);
    return FakeAccessor::CopyMappedFields(source, mapping);
}

// Push and pop must meet the same target. If a real accessor appears in between, the pushed state
// stays on the fake and PopState asks the real one for a state it was never given.
void SessionAccessor::PushState() {
    if (zad::IZadAccessor* real = Real()) {
        real->PushState();
        return;
    }
    FakeAccessor::PushState();
}

void SessionAccessor::PopState() {
    if (zad::IZadAccessor* real = Real()) {
        real->PopState();
        return;
    }
    FakeAccessor::PopState();
}

// Ownership of the result moves to exactly one target.
void SessionAccessor::SetFullTextResult(std::unique_ptr<zad::TZadFulltextResult> result) {
    if (zad::IZadAccessor* real = Real()) {
        real->SetFullTextResult(std::move(result));
        // Without this return the fake would be handed the pointer that the move left empty.
        return;
    }
    FakeAccessor::SetFullTextResult(std::move(result));
}

// A bare pointer: the result still belongs to the accessor that SetFullTextResult gave it to, so
// callers must not delete it.
zad::TZadFulltextResult* SessionAccessor::GetFullTextResult() {
    if (zad::IZadAccessor* real = Real()) return real->GetFullTextResult();
    return FakeAccessor::GetFullTextResult();
}

}  // namespace testsupport
