/*
 * Test doubles that let the SQL layer run against TZadRelation tables without a full database
 * session. FakeLocalSession keeps relations and accessors in numbered slots, works out which slots
 * their link columns lead to, and publishes itself through the services. Its FakeDbContext finds
 * an accessor by table number. FakeAccessor is a cursor over one relation: order, range, edit
 * state and pending memo data, with field access going through the buffer that GetRecordBuffer
 * picks. FakeQueryPlan walks the combinations of table rows and moves the accessors with
 * GotoRecord; it needs Build, StartAt and Rewind, in that order, before Next.
 */
#include "tests/support/fake_sql_services.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "engine/language/column_defs.h"
#include "engine/language/error_object.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/collation.h"
#include "engine/storage/index_file.h"
#include "engine/storage/number_text.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zad_date.h"
#include "engine/storage/zf_memory.h"

namespace testsupport {

using namespace zad;

namespace {

// Answer of the cursor moves when there is no record to stand on. It is kMsgNoCurrentRecord
// negated, the same form in which DeleteRecord returns that message.
constexpr int16_t kNoRecord = -19;
constexpr int16_t kMsgNotAField = 14;
constexpr int16_t kMsgNoCurrentRecord = 19;
constexpr int16_t kMsgNotAMemoOrBlob = 144;
// This and the next value are index numbers that SetAccess does not take as slots: 255 rules out
// an index order, and 254 selects the bookmark order whatever the flag says.
constexpr int16_t kNoIndexOrder = 255;
constexpr int16_t kBookmarkIndex = 254;
constexpr int32_t kExchangeInt32 = 1;

// For these types the record holds a four-byte reference (see ReferenceOf), and the content is
// kept outside the record buffer.
bool IsBlobType(int type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnWideMemo;
}

// std::to_chars gives the shortest text that reads back to the same double, independent of the
// locale; the point then becomes a comma, so 2.5 gives "2,5". SetFieldAsString turns the comma
// back. A failed conversion gives empty text.
AnsiString NumberText(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    AnsiString text = ec == std::errc() ? AnsiString(buffer, end) : AnsiString();
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

}  // namespace

// ---- FakeDbContext -----------------------------------------------------------

void FakeDbContext::AddItem(uint16_t relationNumber, IZadAccessor* accessor) {
    // Numbers are not checked for duplicates: a relation number added twice keeps both entries,
    // and GetAccessor finds the earlier one.
    items_.push_back({relationNumber, accessor});
}

// The index counts from 0. Out of range gives 0, which Attach does not accept as a table number
// and so cannot be mistaken for an attached table.
uint16_t FakeDbContext::GetItemRelation(int32_t i) const {
    return i >= 0 && i < GetItemCount() ? items_[static_cast<size_t>(i)].Relation : 0;
}

IZadAccessor* FakeDbContext::GetAccessor(uint16_t relationNumber) {
    for (const Item& item : items_) {
        if (item.Relation == relationNumber) return item.Accessor;
    }
    return nullptr;
}

IZadAccessor* FakeDbContext::GetItemAccessor(int32_t i) {
    return i >= 0 && i < GetItemCount() ? items_[static_cast<size_t>(i)].Accessor : nullptr;
}

// A table that is not in the order gets the position after the last one: with the order 5, 2, 7,
// table 2 is at 1 and table 9 at 3.
int32_t FakeDbContext::TablePosition(uint16_t table) const {
    const auto it = std::find(TableOrder.begin(), TableOrder.end(), table);
    return static_cast<int32_t>(it - TableOrder.begin());
}

// Lends the relation another record buffer, which FakeAccessor::GetRecordBuffer then prefers over
// its own for reads and writes alike. The return value is the buffer set before, so a caller can
// nest swaps by handing it back; null ends the swap.
uint8_t* FakeDbContext::SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) {
    uint8_t* previous = SwappedBuffer(relationNumber);
    if (record == nullptr) {
        swapped_.erase(relationNumber);
    } else {
        swapped_[relationNumber] = record;
    }
    return previous;
}

uint8_t* FakeDbContext::SwappedBuffer(uint16_t relationNumber) const {
    const auto it = swapped_.find(relationNumber);
    return it == swapped_.end() ? nullptr : it->second;
}

// Pushes the primary table, the table order and the count, in that sequence, and
// RestoreContextState must pop them in exactly the reverse one. The accessors take no part in this
// stack: each is told to save its own state.
void FakeDbContext::SaveContextState(TZadStack& stack) {
    const uint16_t primary = primary_;
    stack.Push(&primary, sizeof primary);
    // The order goes on the stack as a block of fixed size, padded with zeros, so that it can be
    // popped without knowing how many entries are in use. The count pushed at the end tells the
    // used entries from the padding.
    std::array<uint16_t, kLastTableNumber> order{};
    std::copy_n(TableOrder.begin(), std::min(TableOrder.size(), order.size()), order.begin());
    stack.Push(order.data(), sizeof order);
    for (uint16_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (IZadAccessor* accessor = GetAccessor(n)) accessor->PushState();
    }
    const auto count = static_cast<int32_t>(std::min(TableOrder.size(), order.size()));
    stack.Push(&count, sizeof count);
}

void FakeDbContext::RestoreContextState(TZadStack& stack) {
    int32_t count = 0;
    stack.Pop(&count, sizeof count);
    // Pairs with the PushState calls of SaveContextState. The same accessors must be registered at
    // both times, or one would pop a state that belongs to an earlier save.
    for (uint16_t n = kLastTableNumber; n >= kFirstTableNumber; --n) {
        if (IZadAccessor* accessor = GetAccessor(n)) accessor->PopState();
    }
    std::array<uint16_t, kLastTableNumber> order{};
    stack.Pop(order.data(), sizeof order);
    // The clamp keeps the copy below within the array whatever number came off the stack.
    count = std::clamp<int32_t>(count, 0, kLastTableNumber);
    TableOrder.assign(order.begin(), order.begin() + count);
    uint16_t primary = 0;
    stack.Pop(&primary, sizeof primary);
    primary_ = primary;
}

// ---- FakeAccessor ------------------------------------------------------------

FakeAccessor::FakeAccessor(TZadRelation& relation, uint16_t relationNumber, TZadServices* services,
                           FakeDbContext* context)
    : relation_(relation), relationNumber_(relationNumber), services_(services), context_(context) {
    // The accessor stays a client of the relation for its whole life. The relation is held by
    // reference and must outlive it, since the destructor calls RemoveClient on it.
    relation_.AddClient(this);
}

FakeAccessor::~FakeAccessor() {
    relation_.RemoveClient(this);
}

// Picks the buffer in a fixed order of preference: a swapped one from the context, then the edit
// buffer while inserting or editing, then the read buffer, which is filled on first use after a
// move. Callers write through the pointer as well, and should fetch it again after a move or a
// change of edit state.
uint8_t* FakeAccessor::GetRecordBuffer() {
    if (context_ != nullptr) {
        if (uint8_t* swapped = context_->SwappedBuffer(relationNumber_)) return swapped;
    }
    const auto size = static_cast<size_t>(std::max(relation_.GetRecordSize(), 0));
    if (editState_ != kNotEditing) {
        // Resizing keeps the bytes already edited; only bytes that are new to the vector start as
        // zero.
        editBuffer_.resize(size);
        return editBuffer_.data();
    }
    readBuffer_.resize(size);
    if (!loaded_) Load();
    return readBuffer_.data();
}

// Zeroes the buffer first, so that no bytes of the previous record show when there is nothing to
// read. With recNo_ below 1 loaded_ stays false, and each later GetRecordBuffer call clears the
// buffer again; BlankRecord has to prevent that.
bool FakeAccessor::Load() {
    readBuffer_.assign(static_cast<size_t>(std::max(relation_.GetRecordSize(), 0)), 0);
    if (recNo_ < 1) return false;
    loaded_ = relation_.ReadRecord(recNo_, readBuffer_.data()) == 0;
    return loaded_;
}

// Record 0, the blank or new record, counts as current, while -1 means no position. With 10
// records the numbers 0 to 10 pass. In bookmark order a stored record must also be among the
// bookmarks.
bool FakeAccessor::HasCurrentRecord() {
    if (recNo_ < 0 || recNo_ > relation_.GetRecordCount()) return false;
    return accessKind_ != kBookmarkOrder || recNo_ == 0 || bookmarks_.IndexOf(recNo_) >= 0;
}

// Drops the old range and chooses one of three orders without moving the cursor. An index that
// cannot be loaded falls back to the physical order instead of failing, so a caller that depends
// on the index order has to make sure the slot is usable.
void FakeAccessor::SetAccess(int32_t flag, int16_t index) {
    ClearRange();
    if (flag == 1 || index == kBookmarkIndex) {
        accessKind_ = kBookmarkOrder;
        // A negative slot means the current record is not bookmarked; Next then starts at the
        // first bookmark and Prior at the last.
        position_ = bookmarks_.IndexOf(recNo_);
    } else if (flag != 0 && index != kNoIndexOrder && index >= 0 && index < kIndexSlotTableSize &&
               relation_.EnsureIndexLoaded(index)) {
        // The current record's key is where the order starts.
        accessKind_ = kIndexOrder;
        index_ = index;
        TZadIndexFile* file = relation_.GetIndexFile(index);
        key_.assign(static_cast<size_t>(file->KeyBufferSize()), 0);
        // Without a stored record the key stays zero-filled. When recNo_ is -1 this does not
        // matter, because Next and Prior then start from an end of the order instead of from the
        // key.
        if (recNo_ >= 1)
            relation_.BuildKey(GetRecordBuffer(), file->KeyFields(), key_.data(), recNo_);
    } else {
        accessKind_ = kPhysicalOrder;
    }
}

// Copies whole key buffers, so a bound that is not null must point to that many bytes. A null
// bound becomes an empty vector, which the index moves read as open at that end. The bounds count
// in index order only; physical and bookmark moves ignore them.
void FakeAccessor::SetRange(int16_t index, const uint8_t* lower, const uint8_t* upper) {
    const zad::TZadIndexFile* file = relation_.GetIndexFile(index);
    const auto size = static_cast<size_t>(file != nullptr ? file->KeyBufferSize() : GetKeySize());
    range_.Set = true;
    range_.Index = index;
    range_.Lower.assign(lower, lower == nullptr ? lower : lower + size);
    range_.Upper.assign(upper, upper == nullptr ? upper : upper + size);
}

// Has the solver analyse the condition once for every index that can be loaded, notes the scores,
// and keeps the range of the best. Scores of 0, 3 and 3 for slots 0 to 2 choose slot 1, because a
// later index must score higher to win. If no score is above 0, ConditionIndex stays -1 and no
// range is set.
void FakeAccessor::SetConditionRange(std::span<const uint8_t> conditionCode) {
    ++ConditionRangeCalls;
    ConditionScores.clear();
    ConditionIndex = -1;
    ClearRange();
    TZadSolver* solver = services_ != nullptr ? services_->Solver() : nullptr;
    if (solver == nullptr) return;
    const std::string code(conditionCode.begin(), conditionCode.end());
    // The solver's own setting is put back after each evaluation, so that the analysis mode does
    // not leak into ordinary evaluations.
    const uint8_t savedAnalysis = solver->IndexAnalysis;
    // The condition on one index: its score, and the range left set.
    const auto analyse = [&](int16_t index) {
        analysedIndex_ = index;
        ClearRange();
        solver->ClearIndexAnalysisResult();
        solver->SetIndexAnalysis(1);
        // A fresh copy for each run keeps the code unchanged for the next index, whatever the
        // evaluation does with its argument.
        std::string copy = code;
        uint16_t usage = 0;
        int16_t error = 0;
        solver->EvaluateCondition(0, copy, usage, error, kModeCheck);
        solver->SetIndexAnalysis(savedAnalysis);
        analysedIndex_ = -1;
        // A condition that fails to evaluate scores 0 and so can never be chosen, as the best
        // score starts at 0.
        return error > 0 ? int16_t{0} : solver->GetIndexAnalysisResult();
    };
    int16_t best = 0;
    for (int16_t index = 0; index < kIndexSlotTableSize; ++index) {
        if (!relation_.EnsureIndexLoaded(index)) continue;
        const int16_t score = analyse(index);
        ConditionScores[index] = score;
        if (score > best) {
            best = score;
            ConditionIndex = index;
        }
    }
    // The range now present belongs to the index analysed last, not to the best one. It is
    // cleared, and the winner is analysed a second time to set its range again.
    ClearRange();
    if (ConditionIndex >= 0) analyse(ConditionIndex);
}

// Serves the physical and bookmark orders; index order goes through IndexMove. A negative start
// means "from the end of the order". The result is a bookmark slot in bookmark order and a record
// number otherwise, and Position knows how to tell them apart.
int32_t FakeAccessor::NextInOrder(int32_t from, bool forward) {
    if (accessKind_ == kBookmarkOrder) {
        const int32_t slot =
            from < 0 ? (forward ? bookmarks_.FirstIndex() : bookmarks_.LastIndex())
                     : (forward ? bookmarks_.NextIndex(from) : bookmarks_.PriorIndex(from));
        return slot;
    }
    if (from < 0) return forward ? relation_.FirstRecNo() : relation_.LastRecNo();
    return forward ? relation_.NextRecNo(from) : relation_.PriorRecNo(from);
}

// Turns a result of NextInOrder into the cursor. In bookmark order, if slot 3 holds record 12,
// position_ becomes 3 and recNo_ 12. A negative result changes nothing, so a Next past the end
// leaves the cursor on the last record.
int16_t FakeAccessor::Position(int32_t found) {
    if (found < 0) return kNoRecord;
    if (accessKind_ == kBookmarkOrder) {
        position_ = found;
        recNo_ = bookmarks_.GetItem(found);
    } else {
        recNo_ = found;
    }
    // The record is not read here; the next GetRecordBuffer call does it.
    loaded_ = false;
    return 0;
}

int16_t FakeAccessor::First() {
    if (accessKind_ == kIndexOrder) return IndexMove(true, true);
    return Position(NextInOrder(-1, true));
}

int16_t FakeAccessor::Last() {
    if (accessKind_ == kIndexOrder) return IndexMove(true, false);
    return Position(NextInOrder(-1, false));
}

int16_t FakeAccessor::Next() {
    // Bookmark order steps by slot, the others by record number. In index order the number only
    // tells whether there is a position at all; the step itself starts from key_.
    const int32_t from = accessKind_ == kBookmarkOrder ? position_ : recNo_;
    if (from < 0) return First();
    if (accessKind_ == kIndexOrder) return IndexMove(false, true);
    return Position(NextInOrder(from, true));
}

int16_t FakeAccessor::Prior() {
    const int32_t from = accessKind_ == kBookmarkOrder ? position_ : recNo_;
    if (from < 0) return Last();
    if (accessKind_ == kIndexOrder) return IndexMove(false, false);
    return Position(NextInOrder(from, false));
}

// Takes -1 to drop the position, 0 while a new record is being built, and otherwise a number from
// 1 to the record count. A refused number leaves the cursor where it was.
int16_t FakeAccessor::GotoRecord(int32_t recNo) {
    if (recNo == -1) {
        ResetPosition();
        return 0;
    }
    if (recNo == 0 && editState_ == kInserting) {
        recNo_ = 0;
        return 0;
    }
    if (recNo < 1 || recNo > relation_.GetRecordCount()) return kNoRecord;
    recNo_ = recNo;
    // Keeps the bookmark slot in step with the record, so that a following Next in bookmark order
    // continues from here; it is negative for a record without a bookmark.
    position_ = bookmarks_.IndexOf(recNo);
    loaded_ = false;
    return 0;
}

// With both numbers at -1 the next call of Next acts as First and Prior as Last. Order, range and
// key are kept.
void FakeAccessor::ResetPosition() {
    recNo_ = -1;
    position_ = -1;
    loaded_ = false;
}

// Clears whichever buffer is current, then lets the relation fill in its initial values, which the
// clearing would otherwise wipe. Record number 0 marks content that is not stored yet:
// HasCurrentRecord accepts it, DeleteRecord refuses it.
void FakeAccessor::BlankRecord(bool withDefaults) {
    uint8_t* buffer = GetRecordBuffer();
    std::fill_n(buffer, std::max(relation_.GetRecordSize(), 0), 0);
    if (withDefaults) relation_.InitRecord(buffer);
    recNo_ = 0;
    // The blank record is what the buffer holds now; reading it again would
    // wipe what is put into it.
    if (editState_ == kNotEditing) loaded_ = true;
}

int16_t FakeAccessor::NewRecord() {
    // Cancel decides by editState_ whether a record lock has to be released, so it must run before
    // the state changes to inserting.
    if (editState_ != kNotEditing) Cancel();
    // Set before BlankRecord, because only then does GetRecordBuffer hand out the edit buffer
    // instead of the read buffer.
    editState_ = kInserting;
    pending_.clear();
    BlankRecord(true);
    return relation_.RunTriggers(GetRecordBuffer(),
                                 kExprKindDefault | kExprKindCalculated | kExprKindComputed);
}

// Takes the record lock before touching any state, so a refused lock leaves the accessor as it
// was. The lock is held until PostRecord succeeds or Cancel is called.
int16_t FakeAccessor::ModifyRecord() {
    if (recNo_ < 1) return kNoRecord;
    const int16_t locked = relation_.LockRecord(recNo_, this);
    if (locked < 0) return locked;
    GetRecordBuffer();  // loads the read buffer
    // Edits go to the copy. The read buffer keeps the record as it was, and PostRecord passes it
    // to UpdateRecord as the old version.
    editBuffer_ = readBuffer_;
    editState_ = kEditing;
    pending_.clear();
    return 0;
}

// Finishes an insert through AppendRecord and an edit through UpdateRecord. When the update fails,
// the lock, the edit buffer and the pending memos all stay, so the caller can correct the record
// and post again, or cancel.
int16_t FakeAccessor::PostRecord() {
    if (editState_ == kInserting) return AppendRecord();
    if (editState_ != kEditing) return kNoRecord;
    const int16_t result =
        relation_.UpdateRecord(editBuffer_.data(), readBuffer_.data(), recNo_, &pending_);
    if (result < 0) return result;
    relation_.UnlockRecord(recNo_);
    editState_ = kNotEditing;
    pending_.clear();
    // The read buffer still holds the version from before the edit and has to be read again.
    loaded_ = false;
    return 0;
}

// Drops the changes and the pending memos. A cancelled edit stays on its record, whereas a
// cancelled insert has no record to return to and ends without a position.
int16_t FakeAccessor::Cancel() {
    if (editState_ == kEditing) relation_.UnlockRecord(recNo_);
    if (editState_ == kInserting) recNo_ = -1;
    editState_ = kNotEditing;
    pending_.clear();
    loaded_ = false;
    return 0;
}

int16_t FakeAccessor::AppendRecord() {
    uint8_t* buffer = GetRecordBuffer();
    // Calculated columns are brought up to date before the record is handed over, so that the
    // stored values match the edited ones. A negative trigger result stops the append with the
    // insert still open.
    const int16_t triggers = relation_.RunTriggers(buffer, kExprKindCalculated | kExprKindComputed);
    if (triggers < 0) return triggers;
    const int32_t recNo = relation_.AppendRecord(buffer, &pending_);
    if (recNo <= 0) return static_cast<int16_t>(recNo);
    editState_ = kNotEditing;
    pending_.clear();
    recNo_ = recNo;
    loaded_ = false;
    return 0;
}

// Writes the current buffer straight to a given record, with 0 meaning append. For an existing
// record it neither takes a lock here nor changes the edit state, unlike the ModifyRecord and
// PostRecord pair. Pending memos are dropped whether or not the update succeeds.
int16_t FakeAccessor::WriteRecord(int32_t recNo) {
    if (recNo < 0 || recNo > relation_.GetRecordCount()) return kNoRecord;
    if (recNo == 0) return AppendRecord();
    // The old version is read from the table because the current buffer may be the read buffer
    // itself, already changed by the caller.
    std::vector<uint8_t> old(static_cast<size_t>(relation_.GetRecordSize()));
    relation_.ReadRecord(recNo, old.data());
    const int16_t result = relation_.UpdateRecord(GetRecordBuffer(), old.data(), recNo, &pending_);
    pending_.clear();
    return result;
}

// Without a stored record the message is set on the relation and also returned as a negative
// number. Otherwise the deletion is bracketed by BeginWrite and EndWrite, and EndWrite runs even
// when the deletion fails, so the write lock stays balanced.
int16_t FakeAccessor::DeleteRecord() {
    if (recNo_ < 1 || recNo_ > relation_.GetRecordCount()) {
        relation_.SetError(kMsgNoCurrentRecord);
        return -kMsgNoCurrentRecord;
    }
    relation_.BeginWrite();
    const int16_t result = relation_.DeleteRecord(GetRecordBuffer(), recNo_);
    relation_.EndWrite();
    return result;
}

// A positive second number names a record that is now found under recNo. After (3, 10), a cursor
// on 10 moves to 3, while a cursor on 3 stays and reads its record again. The callback, if set,
// gets both numbers so that its owner can renumber too.
void FakeAccessor::RecordDeleted(int32_t recNo, int32_t second) {
    if (recNo_ == recNo) loaded_ = false;
    if (second > 0 && recNo_ == second) recNo_ = recNo;
    if (renumber_) renumber_(recNo, second);
}

int16_t FakeAccessor::GetRecordId(int32_t& id) {
    return relation_.GetRecordId(GetRecordBuffer(), id) < 0 ? -1 : 0;
}

// Only an index order with at least one bound needs counting, at the cost of a walk over the
// range. Without bounds the relation's own count is returned, and in bookmark order the number of
// bookmarks.
int32_t FakeAccessor::GetRecordCount() {
    if (accessKind_ == kIndexOrder && (!range_.Lower.empty() || !range_.Upper.empty())) {
        // Counted within the range, the position kept.
        const int32_t recNo = recNo_;
        const std::vector<uint8_t> key = key_;
        int32_t count = 0;
        for (int16_t r = IndexMove(true, true); r == 0; r = IndexMove(false, true)) ++count;
        // The walk moved the cursor. Putting back number and key lets a caller ask for the count
        // in the middle of a scan and carry on from the same entry.
        recNo_ = recNo;
        key_ = key;
        loaded_ = false;
        return count;
    }
    return accessKind_ == kBookmarkOrder ? bookmarks_.Count() : relation_.GetRecordCount();
}

// Outside an index order the key is simply the four bytes of the record number, matching the 4
// that GetKeySize returns. That copy is overwritten by the next such call.
uint8_t* FakeAccessor::GetCurrentKey() {
    if (accessKind_ == kIndexOrder && !key_.empty()) return key_.data();
    std::memcpy(currentKey_.data(), &recNo_, sizeof recNo_);
    return currentKey_.data();
}

// Copies raw field bytes; the column must exist and the destination must hold the field size, or
// four bytes for the integer exchange. There, shorter fields are padded with zero bytes and not
// sign-extended: the two bytes FF FF give 65535 on a little-endian machine.
int16_t FakeAccessor::GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                                   void* destination) {
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    const uint8_t* field = GetRecordBuffer() + def->Offset;
    if (exchangeType == kExchangeInt32) {
        int32_t value = 0;
        std::memcpy(&value, field, std::min<size_t>(sizeof value, def->Size));
        std::memcpy(destination, &value, sizeof value);
        length = sizeof value;
        return 0;
    }
    std::memcpy(destination, field, static_cast<size_t>(def->Size));
    length = def->Size;
    return 0;
}

// Formats by column type and returns 1 for text and 0 for none, so a null field and an empty
// string look the same to the caller. Blobs, wide memos and other types not listed give empty
// text.
int32_t FakeAccessor::GetFieldAsString(int32_t column, AnsiString& text) {
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    const TRecordView record(GetRecordBuffer(), static_cast<size_t>(relation_.GetRecordSize()));
    const int16_t level = relation_.GetTableLevel();
    const bool nb = def->HasNullIndicator();
    text.clear();
    switch (def->Type) {
        case kColumnChar:
        case kColumnString:
            ReadStringField(record, def->Offset, def->Size, nb, level, text);
            break;
        case kColumnWideString: {
            WideString wide;
            ReadWideStringField(record, def->Offset, def->Size, nb, level, wide);
            text = rtl::WideToAnsi(wide);
            break;
        }
        case kColumnFloat: {
            double value = 0;
            if (ReadFloatField(record, def->Offset, def->Size, nb, level, value)) {
                text = NumberText(value);
            }
            break;
        }
        case kColumnDate: {
            int32_t packed = 0;
            ReadLongIntField(record, def->Offset, def->Size, nb, level, packed);
            // A packed date of 0 stands for no date and leaves the text empty; SetFieldAsString
            // stores 0 for empty text in return.
            if (packed != 0) text = FormatDate(packed);
            break;
        }
        case kColumnLongInt:
        case kColumnRecordId:
        case kColumnLink: {
            int32_t value = 0;
            if (ReadLongIntField(record, def->Offset, def->Size, nb, level, value)) {
                text = std::to_string(value);
            }
            break;
        }
        case kColumnSmallInt: {
            int16_t value = 0;
            if (ReadSmallIntField(record, def->Offset, def->Size, nb, level, value)) {
                text = std::to_string(value);
            }
            break;
        }
        // Booleans and enums come out as the digits of the stored byte, not as words.
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum: {
            uint8_t value = 0;
            if (ReadByteField(record, def->Offset, def->Size, nb, level, value)) {
                text = std::to_string(value);
            }
            break;
        }
        case kColumnHugeInt: {
            int64_t value = 0;
            if (ReadHugeIntField(record, def->Offset, def->Size, nb, level, value)) {
                text = std::to_string(value);
            }
            break;
        }
        case kColumnMemo:
            GetMemoString(column, text, -1);
            break;
        default:
            break;
    }
    return text.empty() ? 0 : 1;
}

// Reads wide string columns directly, so that no character is lost on the way. Other types take
// the ANSI route, and whatever GetFieldAsString leaves empty is empty here as well.
int32_t FakeAccessor::GetFieldAsWideString(int32_t column, WideString& text) {
    if (relation_.GetColumnType(column) == kColumnWideString) {
        const TZadColumnDef* def = relation_.GetColumnDef(column);
        const TRecordView record(GetRecordBuffer(), static_cast<size_t>(relation_.GetRecordSize()));
        ReadWideStringField(record, def->Offset, def->Size, def->HasNullIndicator(),
                            relation_.GetTableLevel(), text);
        return text.empty() ? 0 : 1;
    }
    AnsiString ansi;
    const int32_t result = GetFieldAsString(column, ansi);
    text = rtl::AnsiToWide(ansi);
    return result;
}

// Parses by column type and writes into the current buffer, or into the pending entries for memos
// and blobs. Text that cannot be parsed returns -46 before anything is written. Record ids and
// links are not among the handled types and give kNotYetSupported.
int16_t FakeAccessor::SetFieldAsString(int32_t column, std::string_view text, int32_t) {
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    const TRecordSpan record(GetRecordBuffer(), static_cast<size_t>(relation_.GetRecordSize()));
    const int16_t level = relation_.GetTableLevel();
    const bool nb = def->HasNullIndicator();
    // Empty text means null only where the column allows it. An integer column that does not allow
    // null refuses empty text with -46, since there are no digits to read.
    const bool isNull = text.empty() && def->GetNullable();
    switch (def->Type) {
        case kColumnChar:
        case kColumnString:
            WriteStringField(record, def->Offset, def->Size, nb, level, text, isNull);
            return 0;
        case kColumnWideString:
            WriteWideStringField(record, def->Offset, def->Size, nb, level, rtl::AnsiToWide(text),
                                 isNull);
            return 0;
        case kColumnMemo:
        case kColumnBlob:
            return SetMemoString(column, text);
        case kColumnWideMemo:
            return SetWideMemoString(column, rtl::AnsiToWide(text));
        case kColumnFloat: {
            double value = 0;
            AnsiString number(text);
            // Accepts both decimal signs: "2,5" and "2.5" store the same value.
            std::replace(number.begin(), number.end(), ',', '.');
            if (!isNull && TryWideToFloat(rtl::AnsiToWide(number), value) != 0) return -46;
            WriteFloatField(record, def->Offset, def->Size, nb, level, value, isNull);
            return 0;
        }
        case kColumnDate: {
            int32_t packed = 0;
            if (!text.empty() && ParseDate(text, packed) != 0) return -46;
            WriteLongIntField(record, def->Offset, def->Size, nb, level, packed, false);
            return 0;
        }
        case kColumnLongInt:
        case kColumnSmallInt:
        case kColumnByte:
        case kColumnBoolean:
        case kColumnHugeInt:
        case kColumnEnum: {
            int64_t value = 0;
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be consumed: "12a" stops at the letter and is refused, and
            // std::from_chars accepts neither a leading blank nor a plus sign.
            if (!isNull && (ec != std::errc() || ptr != text.data() + text.size())) return -46;
            if (def->Type == kColumnSmallInt) {
                WriteSmallIntField(record, def->Offset, def->Size, nb, level,
                                   static_cast<int16_t>(value), isNull);
            } else if (def->Type == kColumnHugeInt) {
                WriteHugeIntField(record, def->Offset, def->Size, nb, level, value, isNull);
            } else if (def->Type == kColumnLongInt) {
                WriteLongIntField(record, def->Offset, def->Size, nb, level,
                                  static_cast<int32_t>(value), isNull);
            } else {
                WriteByteField(record, def->Offset, def->Size, nb, level,
                               static_cast<uint8_t>(value), isNull);
            }
            return 0;
        }
        default:
            return kNotYetSupported;
    }
}

// Wide columns are written without conversion, and empty text is stored as an empty string, not as
// null. The remaining types are converted to ANSI and follow the rules of SetFieldAsString.
int16_t FakeAccessor::SetFieldAsWideString(int32_t column, std::u16string_view text, int32_t flag) {
    if (relation_.GetColumnType(column) == kColumnWideString) {
        const TZadColumnDef* def = relation_.GetColumnDef(column);
        const TRecordSpan record(GetRecordBuffer(), static_cast<size_t>(relation_.GetRecordSize()));
        WriteWideStringField(record, def->Offset, def->Size, def->HasNullIndicator(),
                             relation_.GetTableLevel(), text, false);
        return 0;
    }
    if (relation_.GetColumnType(column) == kColumnWideMemo) return SetWideMemoString(column, text);
    return SetFieldAsString(column, rtl::WideToAnsi(text), flag);
}

int16_t FakeAccessor::FetchFieldValue(int32_t, int32_t column, TZadVariant& value) {
    if (column < 1 || column > relation_.GetColumnCount()) return -kMsgNotAField;
    // Counted after the column check and before the read, so tests can see which columns an
    // expression really touched.
    ++ColumnReads[column];
    switch (relation_.GetColumnType(column)) {
        case kColumnMemo:
        case kColumnBlob: {
            AnsiString text;
            const int16_t result = GetMemoString(column, text, -1);
            // The value is set even when the read reports an error, so a caller has to look at the
            // result before using it.
            value.SetString(rtl::AnsiToWide(text));
            return result;
        }
        case kColumnWideMemo: {
            WideString text;
            const int16_t result = GetWideMemoString(column, text);
            value.SetString(text);
            return result;
        }
        default:
            return relation_.GetValue(GetRecordBuffer(), column, value);
    }
}

// Memo and blob content goes to the pending entries, and the record's reference stays as it is
// until the record is written; the remaining types change the record buffer at once. The memo
// branches read only the variant's string.
int16_t FakeAccessor::SetFieldValue(int32_t column, const TZadVariant& value) {
    if (column < 1 || column > relation_.GetColumnCount()) return -kMsgNotAField;
    switch (relation_.GetColumnType(column)) {
        case kColumnMemo:
        case kColumnBlob:
            return SetMemoString(column, rtl::WideToAnsi(value.Str));
        case kColumnWideMemo:
            return SetWideMemoString(column, value.Str);
        default:
            return relation_.SetValue(GetRecordBuffer(), column, value);
    }
}

// Raw counterpart of GetFieldData: the source must supply the full field size. A null flag or a
// null pointer zeroes the whole field.
int16_t FakeAccessor::SetFieldData(int32_t column, const void* bytes, bool isNull) {
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    uint8_t* field = GetRecordBuffer() + def->Offset;
    if (isNull || bytes == nullptr) {
        std::fill_n(field, def->Size, 0);
    } else {
        std::memcpy(field, bytes, static_cast<size_t>(def->Size));
    }
    return 0;
}

int32_t FakeAccessor::ReferenceOf(int32_t column) {
    int32_t reference = 0;
    // Copied bytewise because a column offset need not be aligned for a 32-bit read.
    std::memcpy(&reference, GetRecordBuffer() + relation_.GetColumnOffset(column),
                sizeof reference);
    return reference;
}

// Finds or creates the one entry of a column, so setting a memo twice replaces the text instead of
// queuing a second write. Use the returned reference at once, before another column adds an entry.
TZadBlobData& FakeAccessor::PendingFor(int32_t column) {
    for (TZadBlobData& entry : pending_) {
        if (entry.Column == column) return entry;
    }
    pending_.push_back({column, {}, {}});
    return pending_.back();
}

// Unsaved text wins over the stored one, so an edit sees its own changes. A limit of 4 cuts ten
// characters to four; a negative limit leaves pending text whole.
int16_t FakeAccessor::GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) {
    for (const TZadBlobData& entry : pending_) {
        if (entry.Column == column) {
            text = entry.Data;
            if (maxLength >= 0 && text.size() > static_cast<size_t>(maxLength)) {
                text.resize(maxLength);
            }
            return 0;
        }
    }
    return relation_.ReadMemo(column, ReferenceOf(column), text, false, maxLength);
}

int16_t FakeAccessor::GetWideMemoString(int32_t column, WideString& text) {
    for (const TZadBlobData& entry : pending_) {
        if (entry.Column == column) {
            text = entry.Text;
            return 0;
        }
    }
    return relation_.ReadBlobAsWideString(column, ReferenceOf(column), text);
}

int16_t FakeAccessor::GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) {
    const int16_t result = GetMemoString(column, bytes, maxLength);
    return result;
}

int16_t FakeAccessor::SetMemoString(int32_t column, std::string_view text) {
    PendingFor(column).Data = AnsiString(text);
    return 0;
}

// Wide memos live in the entry's Text and other content in its Data. Readers must pick the member
// by column type, as GetBlobSize does.
int16_t FakeAccessor::SetWideMemoString(int32_t column, std::u16string_view text) {
    PendingFor(column).Text = WideString(text);
    return 0;
}

int16_t FakeAccessor::SetBlobString(int32_t column, std::string_view bytes) {
    return SetMemoString(column, bytes);
}

// The size is in bytes, so a pending wide memo counts two per UTF-16 unit: five units give 10. A
// column of another type returns a negative message number, which callers must tell apart from a
// size.
int32_t FakeAccessor::GetBlobSize(int32_t column) {
    const int type = relation_.GetColumnType(column);
    if (!IsBlobType(type)) return -kMsgNotAMemoOrBlob;
    for (const TZadBlobData& entry : pending_) {
        if (entry.Column == column) {
            return static_cast<int32_t>(type == kColumnWideMemo ? 2 * entry.Text.size()
                                                                : entry.Data.size());
        }
    }
    return relation_.GetBlobSize(column, ReferenceOf(column));
}

int32_t FakeAccessor::GetBlobKind(int32_t column) {
    if (relation_.GetColumnType(column) != kColumnBlob) return 0;
    for (const TZadBlobData& entry : pending_) {
        if (entry.Column == column) {
            if (entry.Data.size() < 2) return 0;
            // The first two bytes form a number with the low byte first: 01 02 gives 0x0201, or
            // 513. The casts keep bytes above 127 from being sign-extended.
            return static_cast<uint8_t>(entry.Data[0]) | static_cast<uint8_t>(entry.Data[1]) << 8;
        }
    }
    return relation_.GetBlobSignature(column, ReferenceOf(column));
}

void FakeAccessor::CopyRecordTo(uint8_t* buffer) {
    std::copy_n(GetRecordBuffer(), std::max(relation_.GetRecordSize(), 0), buffer);
}

// GetRecordBuffer loads the stored record before it is overwritten, so once that has succeeded a
// later call does not read over the new bytes. The source must hold a full record.
void FakeAccessor::SetRecordBuffer(const uint8_t* buffer) {
    std::copy_n(buffer, std::max(relation_.GetRecordSize(), 0), GetRecordBuffer());
}

// Saves the cursor, order, range and key. Edit state, buffers, pending memos and bookmarks are not
// part of it, so they carry over through a push and pop.
void FakeAccessor::PushState() {
    saved_.push_back({recNo_, accessKind_, position_, index_, range_, key_});
}

void FakeAccessor::PopState() {
    if (saved_.empty()) return;
    SavedState& state = saved_.back();
    recNo_ = state.RecNo;
    accessKind_ = state.AccessKind;
    position_ = state.Position;
    index_ = state.Index;
    // Moved out before pop_back, since state refers to the element being removed.
    range_ = std::move(state.SavedRange);
    key_ = std::move(state.Key);
    saved_.pop_back();
    loaded_ = false;
}

// ---- Index orders --------------------------------------------------------------

TZadIndexFile* FakeAccessor::IndexFile() {
    // Checks the slot and loads the index on demand, so callers need only handle null.
    if (index_ < 0 || index_ >= kIndexSlotTableSize || !relation_.EnsureIndexLoaded(index_)) {
        return nullptr;
    }
    return relation_.GetIndexFile(index_);
}

// CompareKeys is used here as "the first key sorts before the second", which makes both bounds
// inclusive: with 10 and 20 as bounds, 10 and 20 are inside, 9 and 21 outside. An empty bound is
// open.
bool FakeAccessor::InRange(const std::vector<uint8_t>& key) {
    TZadIndexFile* file = IndexFile();
    if (file == nullptr) return false;
    uint8_t flag = 1;
    if (!range_.Lower.empty() &&
        relation_.CompareKeys(key.data(), range_.Lower.data(), flag, file->KeyFields())) {
        return false;
    }
    return range_.Upper.empty() ||
           !relation_.CompareKeys(range_.Upper.data(), key.data(), flag, file->KeyFields());
}

// Goes to an end of the range or steps on from the current key. The work is done on a local key,
// and key_ and recNo_ change only on success, so a move that runs out of entries leaves the cursor
// in place.
int16_t FakeAccessor::IndexMove(bool first, bool forward) {
    TZadIndexFile* file = IndexFile();
    if (file == nullptr) return kNoRecord;
    std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
    int16_t r;
    if (first) {
        const std::vector<uint8_t>& bound = forward ? range_.Lower : range_.Upper;
        if (bound.empty()) {
            r = forward ? file->First(key.data()) : file->Last(key.data());
        } else {
            key = bound;
            r = file->FindKey(key.data());
            // FindKey is expected to land on the first entry at or after the bound, which for the
            // upper bound may be one too far. With entries 10, 20 and 30, a bound of 25 lands on
            // 30 and Prior gives 20; a bound of 40 finds nothing and Last gives 30.
            if (!forward) {
                if (r != 0) {
                    r = file->Last(key.data());
                } else if (!InRange(key)) {
                    r = file->Prior(key.data());
                }
            }
        }
    } else {
        // A key of another size was not built for this index, or none has been set, so there is
        // nothing to step from.
        if (key_.size() != key.size()) return kNoRecord;
        key = key_;
        r = forward ? file->Next(key.data()) : file->Prior(key.data());
    }
    // Ends a scan at the far bound and also catches a range that holds no entry at all.
    if (r != 0 || !InRange(key)) return kNoRecord;
    key_ = std::move(key);
    // Every key starts with the number of its record, which is how an index entry leads back to
    // the table.
    recNo_ = TzfMemory::ReadInteger(key_.data(), 0);
    loaded_ = false;
    return 0;
}

// Works only while an index order is active. Both keys are built before range_ is touched, so text
// that cannot be turned into a key leaves the old range in force. Empty text leaves its end open.
int16_t FakeAccessor::SetRangeFromTexts(int16_t, std::u16string_view lower, char16_t separator,
                                        std::u16string_view upper) {
    TZadIndexFile* file = accessKind_ == kIndexOrder ? IndexFile() : nullptr;
    if (file == nullptr) return kNotYetSupported;
    const auto size = static_cast<size_t>(file->KeyBufferSize());
    std::vector<uint8_t> low;
    std::vector<uint8_t> high;
    if (!lower.empty()) {
        low.resize(size);
        if (const int16_t r = relation_.KeyFromText(index_, lower, low.data(), separator, 1);
            r < 0) {
            return r;
        }
    }
    if (!upper.empty()) {
        high.resize(size);
        // Keys carry a record number. The largest int32 here, against the 1 used for the lower
        // key, keeps records with the same field values inside the range.
        const int16_t r = relation_.KeyFromText(index_, upper, high.data(), separator,
                                                std::numeric_limits<int32_t>::max());
        if (r < 0) return r;
    }
    range_.Set = true;
    range_.Index = index_;
    range_.Lower = std::move(low);
    range_.Upper = std::move(high);
    return 0;
}

// Level 0 is the lower bound and any other level the upper one; null means open or no index order.
// The pointer leads into the live range, so writing through it changes the range, and setting a
// new range makes it stale.
uint8_t* FakeAccessor::GetIndexKeyBuffer(int32_t level) {
    if (accessKind_ != kIndexOrder) return nullptr;
    std::vector<uint8_t>& bound = level == 0 ? range_.Lower : range_.Upper;
    return bound.empty() ? nullptr : bound.data();
}

int32_t FakeAccessor::GetKeySize() {
    TZadIndexFile* file = accessKind_ == kIndexOrder ? IndexFile() : nullptr;
    return file != nullptr ? file->KeyBufferSize() : 4;
}

// Expects the layout that BuildColumnMapping makes: the count first, then the source columns, then
// the target columns from a fixed offset. Values go through variants, so types may differ. On a
// failure the fields copied so far stay in the buffer.
int16_t FakeAccessor::CopyMappedFields(IZadAccessor& source, const std::vector<int16_t>& mapping) {
    const int32_t count = mapping.empty() ? 0 : mapping[0];
    for (int32_t i = 1; i <= count; ++i) {
        const auto target = static_cast<size_t>(i + kColumnMappingTargetOffset);
        if (target >= mapping.size()) break;
        TZadVariant value;
        if (const int16_t r = source.FetchFieldValue(3, mapping[static_cast<size_t>(i)], value);
            r < 0) {
            return r;
        }
        if (const int16_t r = SetFieldValue(mapping[target], value); r < 0) return r;
    }
    // Run once after all fields are in, because a calculated column may depend on any of them.
    return relation_.RunTriggers(GetRecordBuffer(), kExprKindCalculated | kExprKindComputed);
}

// ---- FakeQueryPlan -----------------------------------------------------------

void FakeQueryPlan::Build(IZadDbContext& context, const TZadTableSet& tables) {
    // The context is kept by pointer and must outlive the plan. Rows are not gathered until
    // Rewind.
    context_ = &context;
    tables_.clear();
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (TableSetContains(tables, n)) tables_.push_back(static_cast<uint16_t>(n));
    }
    if (auto* fake = dynamic_cast<FakeDbContext*>(&context)) {
        // Puts the primary table ahead of the joined ones, which is what TablePosition counts
        // from: primary 3 with tables 5 and 7 gives positions 0, 1 and 2.
        fake->TableOrder.assign(1, static_cast<uint16_t>(context.GetPrimaryTable()));
        fake->TableOrder.insert(fake->TableOrder.end(), tables_.begin(), tables_.end());
    }
}

// Takes effect with the next Rewind, which is when the rows are filtered by the start record.
void FakeQueryPlan::StartAt(uint16_t table, int32_t recNo) {
    startTable_ = table;
    startRecNo_ = recNo;
}

// Collects the row numbers of all tables up front, so records linked or added later are not seen
// until the next Rewind.
void FakeQueryPlan::Rewind() {
    rows_.clear();
    for (size_t i = 0; i < tables_.size(); ++i) rows_.push_back(Rows(i));
    at_.assign(tables_.size(), 0);
    started_ = false;
}

// Returns the records of one table that belong to the start record. If a column links to the start
// table, only rows whose link equals the start RecordId remain: links 7, 3, 7 and an id of 7 give
// records 1 and 3. Without such a column every record number is returned.
std::vector<int32_t> FakeQueryPlan::Rows(size_t i) {
    std::vector<int32_t> rows;
    IZadAccessor* accessor = context_ != nullptr ? context_->GetAccessor(tables_[i]) : nullptr;
    if (accessor == nullptr) return rows;
    TZadRelation& relation = *accessor->GetRelation();
    // The start record's RecordId, and the column that links to it.
    int32_t startId = 0;
    int32_t linkColumn = 0;
    if (IZadAccessor* start = context_->GetAccessor(startTable_)) {
        TZadRelation* startRelation = start->GetRelation();
        // Read into a buffer of its own, so the accessor of the start table does not move.
        std::vector<uint8_t> record(static_cast<size_t>(startRelation->GetRecordSize()));
        if (startRelation->ReadRecord(startRecNo_, record.data()) == 0) {
            startRelation->GetRecordId(record.data(), startId);
        }
    }
    for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        const auto* link = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
        if (link != nullptr && link->Type == kColumnLink && link->LinkedRelation == startTable_) {
            // The search does not stop here, so with several links to the start table the last
            // column decides.
            linkColumn = column;
        }
    }
    std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
    for (int32_t recNo = 1; recNo <= relation.GetRecordCount(); ++recNo) {
        if (linkColumn != 0) {
            TZadVariant value;
            if (relation.ReadRecord(recNo, record.data()) != 0 ||
                relation.GetValue(record.data(), linkColumn, value) != 0 ||
                value.Kind != kVariantInteger || value.Value != startId) {
                continue;
            }
        }
        rows.push_back(recNo);
    }
    return rows;
}

bool FakeQueryPlan::Next() {
    if (tables_.empty()) return false;
    // One table without rows makes the whole join empty.
    for (const std::vector<int32_t>& rows : rows_) {
        if (rows.empty()) return false;
    }
    if (started_) {
        // The last table turns fastest.
        size_t i = tables_.size();
        // Counts like an odometer: rows 1, 2 and 4, 5 give (1,4), (1,5), (2,4), (2,5) and then
        // false. By then all counters have wrapped to 0, so a caller must stop at the first false
        // and call Rewind for another pass.
        for (;;) {
            if (i == 0) return false;
            --i;
            if (++at_[i] < rows_[i].size()) break;
            at_[i] = 0;
        }
    }
    started_ = true;
    for (size_t i = 0; i < tables_.size(); ++i) {
        if (IZadAccessor* accessor = context_->GetAccessor(tables_[i])) {
            accessor->GotoRecord(rows_[i][at_[i]]);
        }
    }
    ++RowsGiven;
    return true;
}

uint16_t FakeQueryPlan::GetRelationNo(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < tables_.size()
               ? tables_[static_cast<size_t>(index)]
               : uint16_t{0};
}

// ---- FakeLocalSession --------------------------------------------------------

FakeLocalSession::FakeLocalSession(int16_t sessionNumber, TZadServices* services)
    : sessionNumber_(sessionNumber), services_(services) {
    context_.Session = this;
    // The session created last becomes the current one of the services.
    if (services_ != nullptr) services_->LocalSession = this;
}

// Takes ownership; a result set earlier is destroyed.
void FakeAccessor::SetFullTextResult(std::unique_ptr<zad::TZadFulltextResult> result) {
    fullTextResult_ = std::move(result);
}

FakeLocalSession::~FakeLocalSession() {
    // Detaching clears the slots in the global relation list, which would otherwise keep pointers
    // registered under this session's handles.
    for (uint16_t n = 1; n < kSlots; ++n) {
        if (relations_[n] != nullptr) Detach(n);
    }
    // Another session may have taken the place since, and its registration must survive.
    if (services_ != nullptr && services_->LocalSession == this) services_->LocalSession = nullptr;
}

// Takes ownership of both objects and needs services to be present. The solver must be installed
// before the error variable is added, as that call uses it. A negative index is passed on as the
// error, any other becomes 0.
int32_t FakeLocalSession::OpenLanguage(std::unique_ptr<TZadCoder> coder,
                                       std::unique_ptr<TZadSolver> solver) {
    services_->SetCoder(std::move(coder));
    services_->SetSolver(std::move(solver));
    services_->Variables.CreatePredefined();
    const int32_t index = AddErrorVariable(services_->Variables, *services_->Solver());
    return index < 0 ? index : 0;
}

// Stores plain pointers, so the caller keeps relation and accessor alive until Detach. The
// relation must not be null; the accessor may be. A number outside 1 to kSlots - 1 is ignored
// without an error.
void FakeLocalSession::Attach(uint16_t relationNumber, TZadRelation* relation,
                              IZadAccessor* accessor) {
    if (relationNumber < 1 || relationNumber >= kSlots) return;
    relations_[relationNumber] = relation;
    accessors_[relationNumber] = accessor;
    relation->SetRelationNumber(relationNumber);
    TRelationList::Instance().SetRelation(GetRelationHandle(relationNumber), relation);
    if (accessor != nullptr) context_.AddItem(relationNumber, accessor);
    // The new table may be the target of links in tables attached earlier, so all links are worked
    // out again and the order of attaching does not matter.
    ResolveLinks();
}

void FakeLocalSession::Detach(uint16_t relationNumber) {
    if (relationNumber < 1 || relationNumber >= kSlots) return;
    TRelationList::Instance().ClearSlot(GetRelationHandle(relationNumber));
    relations_[relationNumber] = nullptr;
    accessors_[relationNumber] = nullptr;
}

namespace {

// The first usable index of the relation whose first key field is the
// column and which is no expression index; 255 when none.
uint8_t LinkIndexOf(TZadRelation& relation, int32_t column) {
    // The count itself is the last slot tried: with a count of 3 these are slots 0 to 3.
    for (int16_t slot = 0; slot <= relation.GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        if (!relation.EnsureIndexLoaded(slot)) continue;
        const TZadIndexFile* file = relation.GetIndexFile(slot);
        if (!file->IsExpressionIndex() && file->KeyFieldNumber(1) == column) {
            return static_cast<uint8_t>(slot);
        }
    }
    return TZadAdlColumnDef::kNoIndexSlot;
}

}  // namespace

// Turns the table names in link columns into slot numbers, with 0 for a table that is not
// attached. Each pass computes everything from the names again, so it can be repeated after every
// change.
void FakeLocalSession::ResolveLinks() {
    const auto slotOf = [this](std::string_view name) -> uint16_t {
        const int16_t n = FindRelation(TZadRelation::TableNameFromFile(name));
        return n > 0 ? static_cast<uint16_t>(n) : 0;
    };
    for (uint16_t n = 1; n < kSlots; ++n) {
        TZadRelation* relation = relations_[n];
        if (relation == nullptr) continue;
        for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
            auto* link = dynamic_cast<TZadAdlColumnDef*>(relation->GetColumnDef(column));
            if (link == nullptr) continue;
            // A link column points straight at its target table, and the index that matters is the
            // one on the column in its own table. The other kind goes through a separate relation
            // table: LinkedRelation is that table, TargetRelation the one beyond it, and the index
            // belongs to the relation table.
            if (link->Type == kColumnLink) {
                link->LinkedRelation = slotOf(link->TargetTable);
                link->TargetRelation = 0;
                link->IndexSlot = LinkIndexOf(*relation, column);
            } else {
                link->LinkedRelation = slotOf(relation->GetRelationTableFileName(link->Name));
                link->TargetRelation = slotOf(link->TargetTable);
                TZadRelation* table = GetRelation(link->LinkedRelation);
                // When the relation table is not attached, table is null, and kNoIndex has to fail
                // the test for 0 or more so that the null pointer is not used.
                const int16_t first = table != nullptr ? table->ResolveIndexNumber(1) : kNoIndex;
                link->IndexSlot = first >= 0 && table->EnsureIndexLoaded(first)
                                      ? static_cast<uint8_t>(first)
                                      : TZadAdlColumnDef::kNoIndexSlot;
            }
        }
    }
}

void FakeLocalSession::SetRelationFlags(uint16_t relationNumber, uint16_t flags) {
    if (TZadRelation* relation = GetRelation(relationNumber)) relation->SetFlags(flags);
}

// Slot 0 is never filled, so the 0 of an unresolved link gives null here without a special case.
TZadRelation* FakeLocalSession::GetRelation(uint16_t relationNumber) {
    return relationNumber >= 1 && relationNumber < kSlots ? relations_[relationNumber] : nullptr;
}

IZadAccessor* FakeLocalSession::GetAccessor(uint16_t relationNumber) {
    return relationNumber >= 1 && relationNumber < kSlots ? accessors_[relationNumber] : nullptr;
}

int16_t FakeLocalSession::FindRelation(std::string_view tableName) {
    // A file name finds its table: folder and extension are no part of it.
    const AnsiString wanted = TZadRelation::TableNameFromFile(tableName);
    // If two tables compare equal by name, the lower slot wins. Zero means not found.
    for (uint16_t n = 1; n < kSlots; ++n) {
        if (relations_[n] != nullptr && CollateCompare(relations_[n]->TableName, wanted) == 0) {
            return static_cast<int16_t>(n);
        }
    }
    return 0;
}

bool FakeLocalSession::IsRelationOpen(uint16_t relationNumber) {
    return GetRelation(relationNumber) != nullptr;
}

// The handle combines session and slot, so table 1 of two sessions can stand side by side in the
// global relation list.
int32_t FakeLocalSession::GetRelationHandle(uint16_t relationNumber) {
    return TRelationList::MakeHandle(sessionNumber_, relationNumber);
}

uint16_t FakeLocalSession::RelNoFromHandle(int32_t handle) {
    return static_cast<uint16_t>(TRelationList::RelationNumberOf(handle));
}

uint16_t FakeLocalSession::GetHighestRelationNumber() {
    for (uint16_t n = kSlots - 1; n >= 1; --n) {
        if (relations_[n] != nullptr) return n;
    }
    return 0;
}

// Imports nothing: the call is noted for the test to inspect, and the result the test has set is
// returned. A result other than 0 is also reported as the services' error.
int16_t FakeLocalSession::ImportDbfTable(std::string_view dbaseFile, std::string_view tableFile,
                                         int32_t mode) {
    DbfImports.push_back({std::string(dbaseFile), std::string(tableFile), mode});
    if (DbfImportResult != 0 && services_ != nullptr) services_->SetError(DbfImportResult);
    return DbfImportResult;
}

// The test's hook decides when one is set. Without it no table can be opened, and the table name
// goes along with the error.
int16_t FakeLocalSession::OpenTable(std::string_view tableName, uint16_t flags, bool tolerant) {
    if (OnOpenTable) return OnOpenTable(tableName, flags, tolerant);
    if (services_ != nullptr) services_->SetError(88, tableName);
    return -88;
}

// An unattached relation gives null even when a hook is set. The caller owns the accessor, which
// is not entered in the session's slots or context; it gets the context only so that swapped
// record buffers apply to it.
std::unique_ptr<IZadAccessor> FakeLocalSession::CreateAccessor(uint16_t relationNumber,
                                                               std::string_view name) {
    TZadRelation* relation = GetRelation(relationNumber);
    if (relation == nullptr) return nullptr;
    if (OnCreateAccessor) return OnCreateAccessor(relationNumber, name);
    return std::make_unique<FakeAccessor>(*relation, relationNumber, services_, &context_);
}

// Transactions do not nest: a second start is refused with an error. The session's own state and
// the one in the services change together.
int16_t FakeLocalSession::StartTransaction() {
    if (transaction_ == 2) {
        if (services_ != nullptr) services_->SetError(183);
        return -183;
    }
    transaction_ = 2;
    if (services_ != nullptr) services_->TransactionState = zad::kTransactionRunning;
    return 0;
}

// Works in phases: check the locks, mark the transaction as ended, close the undo logs, release
// the write locks. The check comes first so that a refused end leaves the transaction running with
// nothing undone. Without a running transaction it only resets the state.
int16_t FakeLocalSession::EndTransaction(bool commit) {
    const bool running = transaction_ == 2;
    if (running) {
        for (uint16_t n = 1; n < kSlots; ++n) {
            TZadRelation* relation = relations_[n];
            if (relation == nullptr) continue;
            // A single write lock is expected, since a written table keeps one until the end. A
            // count of 2 means someone is still writing, and any read lock that someone is still
            // reading.
            if (relation->GetReadLockCount() > 0 || relation->GetWriteLockCount() > 1) {
                if (services_ != nullptr) services_->SetError(170, relation->GetTableName());
                return -170;
            }
        }
    }
    transaction_ = 0;
    if (services_ != nullptr) services_->TransactionState = zad::kTransactionNone;
    if (!running) return 0;
    // Every undo log is closed while the write locks are still held, before the first table is
    // released.
    for (uint16_t n = 1; n < kSlots; ++n) {
        if (relations_[n] != nullptr && OnEndUndoLog) OnEndUndoLog(*relations_[n], commit);
    }
    // The one write lock a written table keeps until the end goes with it;
    // every table is released, the first failure answered.
    int16_t first = 0;
    for (uint16_t n = 1; n < kSlots; ++n) {
        TZadRelation* relation = relations_[n];
        if (relation == nullptr || relation->GetWriteLockCount() <= 0) continue;
        const int16_t result = relation->EndWrite();
        if (result < 0 && first == 0) first = result;
    }
    return first;
}

// Creates no table; the call is recorded with the name of the relation in the slot, or an empty
// one for an empty slot, and the result set by the test is returned.
int16_t FakeLocalSession::NewTable(uint16_t relationNumber, std::string_view name, int16_t level,
                                   int32_t firstRecordId) {
    TZadRelation* relation = GetRelation(relationNumber);
    NewTables.push_back({AnsiString(name), relation != nullptr ? relation->GetTableName() : "",
                         level, firstRecordId});
    return NewTableResult;
}

int16_t FakeLocalSession::ExportTableToDbf(std::string_view tableName, std::string_view fileName,
                                           int32_t flags) {
    Exports.push_back({AnsiString(fileName), AnsiString(tableName), flags, 0});
    return ExportResult;
}

// Pairs columns of equal name whose types can be converted, going by the target's columns. If the
// source has City as column 3 and the target as column 2, the pair is 3 and 2. Record ids are left
// out unless asked for, so a copied record does not take over the id of its source.
void FakeLocalSession::BuildColumnMapping(uint16_t source, uint16_t target, bool withRecordIds,
                                          std::vector<int16_t>& mapping) {
    // A count of 0 stays behind when a relation is missing, and CopyMappedFields then copies no
    // field.
    mapping.assign(1, 0);
    TZadRelation* from = GetRelation(source);
    TZadRelation* to = GetRelation(target);
    if (from == nullptr || to == nullptr) return;
    std::vector<int16_t> sources;
    std::vector<int16_t> targets;
    for (int32_t column = 1; column <= to->GetColumnCount(); ++column) {
        const int16_t type = to->GetColumnType(column);
        if (type == kColumnRecordId && !withRecordIds) continue;
        const int32_t found = from->ColumnNumberByName(to->GetColumnName(column));
        if (found == 0) continue;
        if (!IsConvertibleColumnType(from->GetColumnType(found), type)) continue;
        sources.push_back(static_cast<int16_t>(found));
        targets.push_back(static_cast<int16_t>(column));
    }
    // For two pairs the sources sit at 1 and 2 and the targets at the offset plus 1 and plus 2,
    // with zeros between. The number of pairs must not exceed the offset, or sources and targets
    // would overlap.
    mapping.assign(static_cast<size_t>(kColumnMappingTargetOffset) + sources.size() + 1, 0);
    mapping[0] = static_cast<int16_t>(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        mapping[i + 1] = sources[i];
        mapping[i + 1 + kColumnMappingTargetOffset] = targets[i];
    }
}

std::unique_ptr<IZadQueryExecutionPlan> FakeLocalSession::CreateQueryExecutionPlan() {
    ++PlansCreated;
    return std::make_unique<FakeQueryPlan>();
}

// Extends the tables by everything their links lead to, directly or through other tables. If 3
// links to 2 and 2 to 1, starting from 3 the first round adds 2, the second adds 1, and the third
// finds nothing new and ends the search. Links in a circle do no harm, as a table already
// collected is skipped.
void FakeLocalSession::CollectModelRelations(const TZadTableSet& tables, TZadTableSet& collected) {
    collected = tables;
    // Each round adds the targets of the links of the tables found so far;
    // 254 rounds reach every table.
    for (int32_t round = 0; round < kLastTableNumber; ++round) {
        bool grown = false;
        for (uint16_t n = 1; n < kSlots; ++n) {
            if (!TableSetContains(collected, n) || relations_[n] == nullptr) continue;
            TZadRelation& relation = *relations_[n];
            for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
                const auto* link =
                    dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
                if (link == nullptr || link->LinkedRelation == 0 ||
                    TableSetContains(collected, link->LinkedRelation)) {
                    continue;
                }
                TableSetInclude(collected, link->LinkedRelation);
                grown = true;
            }
        }
        if (!grown) break;
    }
}

}  // namespace testsupport
