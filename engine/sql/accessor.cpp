// The record accessor: construction, access orders and ranges, positioning,
// counting, record buffers and record writes.

#include "engine/sql/accessor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/language/services.h"
#include "engine/sql/relation_lock.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

constexpr int16_t kMsgNoSuchTable = 58;
constexpr int16_t kMsgNoWriteRight = 160;
// Failures travel as negated message codes, so a caller tests for a result below zero and SetError
// takes the positive code.
constexpr int16_t kNoRecord = -kMsgRecordNotFound;
constexpr int32_t kRecNoSize = 4;
// The wait between two tries of a record lock: 20 times the lock file's
// 5 ms base interval.
constexpr auto kLockRetryWait = std::chrono::milliseconds(100);
// RunTriggers masks: a new record's defaults and computed columns, and the
// computed columns of every write.
constexpr uint8_t kNewRecordExpressions =
    kExprKindDefault | kExprKindCalculated | kExprKindComputed;
constexpr uint8_t kWriteExpressions = kExprKindCalculated | kExprKindComputed;
// Marks lists start with room for this many records.
constexpr int32_t kMarksCapacity = 1000;

// Raises when the slot is empty, so the constructor can bind its reference member to the result.
// The slot number is the only text the message gets.
TZadRelation& RequireRelation(IZadLocalSession& session, uint16_t slot) {
    TZadRelation* relation = session.GetRelation(slot);
    if (relation == nullptr) RaiseEngineError(kMsgNoSuchTable, AnsiString(std::to_string(slot)));
    return *relation;
}

// What EnsureIndexLoaded(n) ? GetIndexFile(n) : nullptr gives, with one
// look-up of the slot when the index is loaded already (the walk's every
// step asks).
TZadIndexFile* LoadedIndexFile(TZadRelation& relation, int16_t n) {
    // The range test comes before the look-up. A file that is closed or has failed does not count
    // as loaded and goes through EnsureIndexLoaded again.
    TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? relation.GetIndexFile(n) : nullptr;
    if (file != nullptr && file->IsOpen() && !file->Failed()) return file;
    return relation.EnsureIndexLoaded(n) ? relation.GetIndexFile(n) : nullptr;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------

TZadAccessor::TZadAccessor(IZadLocalSession& session, std::string_view name, uint16_t slot)
    : session_(session),
      sessionNo_(session.GetSessionNumber()),
      name_(name),
      relNo_(slot),
      relation_(RequireRelation(session, slot)),
      marks_(std::make_unique<TZadBookmarkList>(kMarksCapacity)) {
    // Buffers and keys get their sizes before the accessor registers itself with the relation, so
    // the relation is never handed a client whose buffers are still unset. The destructor undoes
    // the registration.
    SizeBuffers();
    ResizeKeys(kRecNoSize);
    relation_.AddClient(this);
}

TZadAccessor::~TZadAccessor() {
    relation_.RemoveClient(this);
}

TZadServices* TZadAccessor::GetServices() {
    return session_.GetServices();
}

bool TZadAccessor::IsDefaultAccessor() {
    return session_.GetAccessor(relNo_) == this;
}

void TZadAccessor::SizeBuffers() {
    const int32_t size = std::max(relation_.GetRecordSize(), 0);
    // Ownership is worked out before the vectors are resized. Assigning may move their storage,
    // and a pointer to the old storage would then look like somebody else's buffer. For the same
    // reason the own pointers are taken again after the resize.
    const bool readOwn = readBuffer_ == nullptr || readBuffer_ == ownRead_.data();
    const bool editOwn = editBuffer_ == nullptr || editBuffer_ == ownEdit_.data();
    // A buffer someone else put in place keeps standing; only the own ones
    // follow the record size.
    if (readOwn && static_cast<int32_t>(ownRead_.size()) != size) {
        ownRead_.assign(static_cast<size_t>(size), 0);
        loaded_ = false;
    }
    if (editOwn && static_cast<int32_t>(ownEdit_.size()) != size) {
        ownEdit_.assign(static_cast<size_t>(size), 0);
    }
    if (readOwn) readBuffer_ = ownRead_.data();
    if (editOwn) editBuffer_ = ownEdit_.data();
    // Set even when a foreign buffer stays in place. The copies elsewhere run over recordSize_
    // bytes, so such a buffer must have room for that many.
    recordSize_ = size;
}

// ---- Keys --------------------------------------------------------------------------------

void TZadAccessor::ResizeKeys(int32_t size) {
    // A key has at least the four bytes of a record number. The resize also wipes the current key
    // and both bounds and ends the index walk, because none of them fits the new size.
    keySize_ = std::max(size, kRecNoSize);
    key_.assign(static_cast<size_t>(keySize_), 0);
    lower_.assign(static_cast<size_t>(keySize_), 0);
    upper_.assign(static_cast<size_t>(keySize_), 0);
    stepKey_.assign(static_cast<size_t>(keySize_), 0);
    walk_.Valid = false;
}

TZadIndexFile* TZadAccessor::ActiveIndex() {
    TZadIndexFile* file = InIndexOrder() ? LoadedIndexFile(relation_, indexNo_) : nullptr;
    // A rebuilt index whose keys changed size cannot be walked with the
    // accessor's keys.
    return file != nullptr && file->KeyBufferSize() == keySize_ ? file : nullptr;
}

// Fills key_ with the key of the given record in the accessor's order. Without a usable index, for
// a number below 1 or after a failed read, the key carries the record number alone, so
// KeyRecNo(key_) still agrees with the record asked for.
int16_t TZadAccessor::KeyOfRecord(int32_t recNo) {
    TZadIndexFile* file = ActiveIndex();
    if (file == nullptr || recNo < 1) {
        std::fill(key_.begin(), key_.end(), 0);
        SetKeyRecNo(key_.data(), recNo);
        return 0;
    }
    // The record is read into a scratch buffer, which leaves the read buffer and its loaded flag
    // untouched.
    std::vector<uint8_t> record(static_cast<size_t>(recordSize_), 0);
    int16_t result = 0;
    {
        TRelationLock read(relation_, TRelationLock::TKind::kRead);
        result = read.Held() ? relation_.ReadRecordInBracket(recNo, record.data()) : read.Result();
    }
    if (result < 0) {
        std::fill(key_.begin(), key_.end(), 0);
        SetKeyRecNo(key_.data(), recNo);
        return result;
    }
    relation_.BuildKey(record.data(), file->KeyFields(), key_.data(), recNo);
    return 0;
}

bool TZadAccessor::KeyOutOfBounds(const uint8_t* key) {
    if (InIndexOrder()) {
        // As the relation's KeyOutOfRange, with the index's comparison read
        // once instead of at every step.
        const TZadIndexFile* file = LoadedIndexFile(relation_, indexNo_);
        // With no index to compare by, the key counts as inside the range.
        if (file == nullptr) return false;
        const TZadKeyComparer& comparer = boundsComparer_.For(relation_, *file);
        uint8_t flag = 1;
        if (LowerSet() && comparer.Before(key, lower_.data(), flag)) return true;
        return UpperSet() && comparer.Before(upper_.data(), key, flag);
    }
    // In the orders by record number both bounds are inclusive: with a range of 10 to 20, records
    // 10 and 20 are inside, 9 and 21 outside.
    const int32_t recNo = KeyRecNo(key);
    return (LowerSet() && recNo < KeyRecNo(lower_.data())) ||
           (UpperSet() && recNo > KeyRecNo(upper_.data()));
}

// ---- Order and range ---------------------------------------------------------------------

void TZadAccessor::SetAccess(int32_t flag, int16_t index) {
    // The old bounds are in the key format of the old order, so they go first. Three outcomes
    // follow: marks order, index order, or physical order, which also serves as the fallback when
    // the index number is out of range or the index does not load.
    ClearRange();
    markSlot_ = -1;
    if (flag == 1 || index == kMarksIndexNumber) {
        accessKind_ = kBookmarkOrder;
        indexNo_ = kNoIndexNumber;
        ResizeKeys(kRecNoSize);
        SetKeyRecNo(key_.data(), recNo_);
        // Ranks count from 0 and positions from 1, so the first mark has position 1. A current
        // record that is not marked gives way to the first mark, and an empty list leaves no
        // position at all.
        const int32_t rank = marks_->Position(recNo_);
        if (rank >= 0) {
            position_ = rank + 1;
        } else if (MarksFirst(false) < 0) {
            ResetPosition();
        }
        return;
    }
    if (flag != 0 && index != kNoIndexNumber && index >= 0 && index < kIndexSlotTableSize &&
        relation_.EnsureIndexLoaded(index)) {
        accessKind_ = kIndexOrder;
        indexNo_ = index;
        // The keys must be resized before KeyOfRecord runs: ActiveIndex refuses a file whose key
        // size differs from keySize_, and the key would then get the record number without the key
        // fields.
        ResizeKeys(relation_.GetIndexFile(index)->KeyBufferSize());
        position_ = -1;
        KeyOfRecord(recNo_);
        return;
    }
    accessKind_ = kPhysicalOrder;
    indexNo_ = kNoIndexNumber;
    ResizeKeys(kRecNoSize);
    SetKeyRecNo(key_.data(), recNo_);
    // In physical order the position is the record number itself.
    position_ = recNo_;
}

// Each bound must be a key of keySize_ bytes in the current order, so SetAccess has to come first.
// A null pointer clears that side. The current record is not moved, even if it lies outside the
// new range.
void TZadAccessor::SetRange(int16_t, const uint8_t* lower, const uint8_t* upper) {
    const auto set = [this](std::vector<uint8_t>& bound, const uint8_t* key) {
        if (key == nullptr) {
            std::fill(bound.begin(), bound.end(), 0);
        } else {
            std::copy_n(key, keySize_, bound.begin());
        }
    };
    set(lower_, lower);
    set(upper_, upper);
}

int16_t TZadAccessor::SetRangeFromTexts(int16_t, std::u16string_view lower, char16_t separator,
                                        std::u16string_view upper) {
    // Marks order converts its texts as physical order does, to record numbers.
    const int32_t kind = InIndexOrder() ? kIndexOrder : kPhysicalOrder;
    const auto convert = [&](std::u16string_view text, bool isLower, std::vector<uint8_t>& bound) {
        if (text.empty()) return int16_t{0};
        // Converted in a scratch key, so a text that cannot be converted leaves its bound as it
        // was. An empty text leaves its bound alone too. The lower bound is already stored when
        // the upper text is converted.
        std::vector<uint8_t> key(static_cast<size_t>(keySize_), 0);
        const int16_t result =
            relation_.TextToKeyOrRecNo(kind, indexNo_, isLower, separator, key.data(), text);
        if (result < 0) return result;
        bound = std::move(key);
        return int16_t{0};
    };
    const int16_t result = convert(lower, true, lower_);
    if (result < 0) return result;
    return convert(upper, false, upper_);
}

void TZadAccessor::ClearRange() {
    std::fill(lower_.begin(), lower_.end(), 0);
    std::fill(upper_.begin(), upper_.end(), 0);
}

// Each non-null buffer must have room for keySize_ bytes.
void TZadAccessor::GetRange(uint8_t* lower, uint8_t* upper) const {
    if (lower != nullptr) std::copy(lower_.begin(), lower_.end(), lower);
    if (upper != nullptr) std::copy(upper_.begin(), upper_.end(), upper);
}

// ---- Positioning -------------------------------------------------------------------------

int16_t TZadAccessor::NoRecord() {
    return kNoRecord;
}

// The common end of a successful move. It sets neither key_ nor markSlot_, so callers bring those
// in line themselves.
void TZadAccessor::Arrive(int32_t recNo, int32_t position) {
    recNo_ = recNo;
    position_ = position;
    Invalidate();
    NoCurrent = false;
}

// Both flags are cleared, so that an own buffer swapped back in after a move is not mistaken for
// the new record.
void TZadAccessor::Invalidate() {
    loaded_ = false;
    ownReadLoaded_ = false;
}

// In recNo_, -1 means no position, from which Next goes to the first record and Prior to the last.
// In position_, -1 means not known yet, and GetPosition works it out.
void TZadAccessor::ResetPosition() {
    recNo_ = -1;
    position_ = -1;
    markSlot_ = -1;
    Invalidate();
}

int16_t TZadAccessor::First() {
    // Only a count of exactly 0 ends the call here. A negative count means the relation cannot
    // tell, and the search itself then decides.
    if (relation_.GetRecordCount() == 0) return NoRecord();
    switch (accessKind_) {
        case kBookmarkOrder:
            return MarksFirst(false);
        case kIndexOrder:
            return IndexFirst();
        default:
            return PhysicalFirst(false);
    }
}

int16_t TZadAccessor::Last() {
    if (relation_.GetRecordCount() == 0) return NoRecord();
    switch (accessKind_) {
        case kBookmarkOrder:
            return MarksFirst(true);
        case kIndexOrder:
            return IndexLast();
        default:
            return PhysicalFirst(true);
    }
}

int16_t TZadAccessor::Next() {
    if (relation_.GetRecordCount() == 0) return NoRecord();
    // From no position the step becomes First. Otherwise the step of the current order does the
    // work and, on success, sets record, key and position together.
    if (recNo_ == -1) return First();
    int16_t result;
    switch (accessKind_) {
        case kBookmarkOrder:
            result = MarksStep(true);
            break;
        case kIndexOrder:
            result = IndexStep(true);
            break;
        default:
            result = PhysicalStep(true);
            break;
    }
    // A new record that is still pending stays the current record.
    if (result == kNoRecord && editRecNo_ == 0) recNo_ = 0;
    return result;
}

// Makes the step of Next with a key the caller has already found. A null key stands for the end of
// the walk.
int16_t TZadAccessor::NextToKey(const uint8_t* key) {
    // Next from no position is First, which leaves the position as it is
    // when the range is empty.
    const bool first = recNo_ == -1;
    if (key == nullptr) {
        if (!first && editRecNo_ == 0) recNo_ = 0;
        return NoRecord();
    }
    if (!first) {
        TZadIndexFile* file = ActiveIndex();
        // The key being left goes into the file's buffer 0, as IndexStep does it, so
        // GetIndexKeyBuffer(0) gives the previous key after either kind of step.
        if (uint8_t* before = file != nullptr ? file->KeyBuffer(0) : nullptr) {
            std::copy(key_.begin(), key_.end(), before);
        }
    }
    std::copy_n(key, keySize_, key_.begin());
    stepKey_ = key_;
    // The key did not come from this accessor's own walk, so the next step starts from key_ with a
    // fresh count.
    walk_.Valid = false;
    // Position 5 becomes 6, an unknown position stays -1, and a step from no position arrives at
    // 1.
    Arrive(KeyRecNo(key_.data()), first ? 1 : (position_ > 0 ? position_ + 1 : -1));
    return 0;
}

int16_t TZadAccessor::Prior() {
    if (relation_.GetRecordCount() == 0) return NoRecord();
    if (recNo_ == -1) return Last();
    switch (accessKind_) {
        case kBookmarkOrder:
            // Unlike Next, Prior leaves recNo_ alone when it finds nothing, so the record it
            // started from stays current.
            return MarksStep(false);
        case kIndexOrder:
            return IndexStep(false);
        default:
            return PhysicalStep(false);
    }
}

int16_t TZadAccessor::PhysicalFirst(bool last) {
    const int32_t count = relation_.GetRecordCount();
    int32_t recNo;
    if (!last) {
        recNo = LowerSet() ? KeyRecNo(lower_.data()) : relation_.FirstRecNo();
    } else {
        recNo = UpperSet() ? KeyRecNo(upper_.data()) : relation_.LastRecNo();
        // An upper bound past the end stands for the last record.
        if (UpperSet() && count >= 0 && recNo > count) recNo = relation_.LastRecNo();
    }
    // A lower bound beyond the table finds nothing: bound 50 in a table of 30 records gives no
    // record.
    if (recNo < 1 || (count >= 0 && recNo > count)) return NoRecord();
    // The candidate is tested in stepKey_, so key_ still describes the current record if the test
    // fails. The test is needed even when the start came from a bound, since the other bound may
    // exclude it, as with lower 10 and upper 5.
    SetKeyRecNo(stepKey_.data(), recNo);
    if (KeyOutOfBounds(stepKey_.data())) return NoRecord();
    Arrive(recNo, recNo);
    SetKeyRecNo(key_.data(), recNo);
    return 0;
}

int16_t TZadAccessor::PhysicalStep(bool forward) {
    int32_t recNo = forward ? relation_.NextRecNo(recNo_) : relation_.PriorRecNo(recNo_);
    // A negative number from the relation is an error code, passed on within the int16 range; 0
    // means there is no further record.
    if (recNo < 1) return recNo < 0 ? static_cast<int16_t>(std::max(recNo, -32768)) : NoRecord();
    // A step from before the range enters it at its start.
    if (forward && LowerSet() && recNo < KeyRecNo(lower_.data())) recNo = KeyRecNo(lower_.data());
    const int32_t count = relation_.GetRecordCount();
    if (count >= 0 && recNo > count) return NoRecord();
    SetKeyRecNo(stepKey_.data(), recNo);
    if (KeyOutOfBounds(stepKey_.data())) return NoRecord();
    Arrive(recNo, recNo);
    SetKeyRecNo(key_.data(), recNo);
    return 0;
}

// The remembered slot is used only while it still holds the current record, since the list may
// have changed since. Otherwise the record is looked up again, and the result is -1 when it is not
// marked.
int32_t TZadAccessor::CurrentMarkSlot() {
    if (markSlot_ >= 0 && marks_->GetItem(markSlot_) == recNo_ && recNo_ > 0) return markSlot_;
    markSlot_ = marks_->IndexOf(recNo_);
    return markSlot_;
}

int16_t TZadAccessor::MarksFirst(bool last) {
    const int32_t slot = last ? marks_->LastIndex() : marks_->FirstIndex();
    if (slot < 0) return NoRecord();
    // The last mark takes the number of marks as its position, the first mark takes 1.
    Arrive(marks_->GetItem(slot), last ? marks_->Count() : 1);
    markSlot_ = slot;
    SetKeyRecNo(key_.data(), recNo_);
    return 0;
}

int16_t TZadAccessor::MarksStep(bool forward) {
    const int32_t from = CurrentMarkSlot();
    // An unmarked record continues at the first (last) mark.
    if (from < 0) return MarksFirst(!forward);
    const int32_t slot = forward ? marks_->NextIndex(from) : marks_->PriorIndex(from);
    if (slot < 0) return NoRecord();
    // A known position moves with the step, from 5 to 6 or to 4. An unknown one stays unknown.
    const int32_t known = position_ > 0 ? position_ + (forward ? 1 : -1) : -1;
    Arrive(marks_->GetItem(slot), known);
    markSlot_ = slot;
    SetKeyRecNo(key_.data(), recNo_);
    return 0;
}

// Remembers the key just taken from the tree together with the tree's generation and the storage's
// change stamp, so that WalkHolds can tell whether the next step may go on from it. A restart sets
// the step count back to 0.
void TZadAccessor::WalkTook(TZadIndexFile& file, bool restart) {
    walk_.Key = stepKey_;
    walk_.File = &file;
    walk_.Index = indexNo_;
    walk_.Generation = file.Tree().Generation();
    walk_.Stamp = file.Tree().Storage()->ChangeStamp();
    if (restart) walk_.Steps = 0;
    walk_.Valid = true;
}

// The remembered key serves only for the same file, index, key size and record, and only while
// generation and stamp show an unchanged tree. The record number catches moves such as MoveTo,
// which do not touch walk_. The size is compared before the record number is read out of the key.
bool TZadAccessor::WalkHolds(TZadIndexFile& file) {
    return walk_.Valid && walk_.File == &file && walk_.Index == indexNo_ &&
           walk_.Key.size() == static_cast<size_t>(keySize_) && KeyRecNo(walk_.Key.data()) == recNo_ &&
           walk_.Generation == file.Tree().Generation() &&
           walk_.Stamp == file.Tree().Storage()->ChangeStamp();
}

int16_t TZadAccessor::IndexFirst() {
    TZadIndexFile* file = ActiveIndex();
    if (file == nullptr) return IndexUnusable();
    int16_t result;
    if (LowerSet()) {
        // FindKey overwrites the key it is given, so it works on a copy of the bound. It answers 0
        // with the key at or after the one sought, a positive number when no such key exists, and
        // a negative error code.
        stepKey_ = lower_;
        result = file->FindKey(stepKey_.data());
    } else {
        result = relation_.FirstKey(indexNo_, stepKey_.data());
    }
    if (result < 0) return result;
    if (result > 0 || KeyOutOfBounds(stepKey_.data())) return NoRecord();
    key_ = stepKey_;
    Arrive(KeyRecNo(key_.data()), 1);
    WalkTook(*file, true);
    return 0;
}

int16_t TZadAccessor::IndexLast() {
    TZadIndexFile* file = ActiveIndex();
    if (file == nullptr) return IndexUnusable();
    int16_t result;
    if (UpperSet()) {
        stepKey_ = upper_;
        // Take the keys 10, 20 and 30. An upper bound of 25 lands on 30, which is outside, so the
        // step back gives 20. A bound of 35 has no key at or after it, so the last key, 30, is
        // taken.
        result = file->FindKey(stepKey_.data());
        if (result > 0) {
            // Every key lies below the bound.
            result = relation_.LastKey(indexNo_, stepKey_.data());
        } else if (result == 0 && KeyOutOfBounds(stepKey_.data())) {
            result = relation_.PriorKey(indexNo_, stepKey_.data());
        }
    } else {
        result = relation_.LastKey(indexNo_, stepKey_.data());
    }
    if (result < 0) return result;
    if (result > 0 || KeyOutOfBounds(stepKey_.data())) return NoRecord();
    key_ = stepKey_;
    // The record count is the position of the last key only when no bound narrows the order.
    // Within a range the position stays unknown.
    const bool countKnown = !LowerSet() && !UpperSet() && relation_.GetRecordCount() >= 0;
    Arrive(KeyRecNo(key_.data()), countKnown ? relation_.GetRecordCount() : -1);
    WalkTook(*file, true);
    return 0;
}

int16_t TZadAccessor::IndexStep(bool forward) {
    TZadIndexFile* file = ActiveIndex();
    if (file == nullptr) return IndexUnusable();
    // Saved before the step, so the key being left can be read from the file's buffer 0
    // afterwards.
    if (uint8_t* before = file->KeyBuffer(0)) std::copy(key_.begin(), key_.end(), before);
    // In a sound tree that nothing changed since the walk took the current
    // key, key_ is that key; where the two differ the index and the record
    // disagree, and the walk goes on from the tree's own key.
    const bool continues = WalkHolds(*file);
    const uint8_t* from = continues ? walk_.Key.data() : key_.data();
    // The step runs on a copy, so that key_ stays valid when there is no further key or the step
    // fails.
    std::copy_n(from, keySize_, stepKey_.begin());
    int16_t result = forward ? relation_.NextKey(indexNo_, stepKey_.data())
                             : relation_.PriorKey(indexNo_, stepKey_.data());
    if (result > 0) {
        // The tree steps only from a key it holds. The current record's key
        // may have left it (the record was changed or deleted meanwhile):
        // the step then goes from where that key would stand.
        std::copy_n(from, keySize_, stepKey_.begin());
        // Say key 20 was deleted between 10 and 30. FindKey lands on 30, which is the answer going
        // forward; going back, the key before it, 10, is taken. If nothing stands at or after 20,
        // going back takes the last key.
        result = file->FindKey(stepKey_.data());
        // If the tree does hold the key, the positive answer meant the end of the index, and it is
        // restored. Without this test the walk would return the same key again.
        const bool held = result == 0 && std::equal(stepKey_.begin(), stepKey_.end(), from);
        if (held) {
            result = 1;
        } else if (!forward) {
            result = result == 0 ? relation_.PriorKey(indexNo_, stepKey_.data())
                                 : relation_.LastKey(indexNo_, stepKey_.data());
        }
    }
    if (result < 0) return result;
    if (result > 0 || KeyOutOfBounds(stepKey_.data())) return NoRecord();
    // Keys are counted in one direction, up going forward and down going
    // back: a caller that turns round walks no further than it asks.
    const bool turned = forward ? walk_.Steps < 0 : walk_.Steps > 0;
    // After three steps forward Steps is 3. A step back then counts as a turn, so taken is 1 and
    // Steps becomes -1.
    const int64_t taken = continues && !turned ? std::abs(walk_.Steps) + 1 : 1;
    if (continues) {
        // Strictly beyond the key taken before, and no more keys than the
        // tree has room for: otherwise the walk would go round.
        const TZadKeyComparer& comparer = boundsComparer_.For(relation_, *file);
        uint8_t flag = 1;
        const bool beyond = forward ? comparer.Before(walk_.Key.data(), stepKey_.data(), flag)
                                    : comparer.Before(stepKey_.data(), walk_.Key.data(), flag);
        // The accessor has not moved yet at this point, so a damaged walk leaves the current
        // record and its key in place. The next step then begins a new walk from key_.
        if (!beyond || taken > file->EntryCapacity()) {
            walk_.Valid = false;
            return file->WalkDamaged();
        }
    }
    key_ = stepKey_;
    const int32_t known = position_ > 0 ? position_ + (forward ? 1 : -1) : -1;
    Arrive(KeyRecNo(key_.data()), known);
    WalkTook(*file, false);
    // Set after WalkTook, which leaves the count alone when it does not restart. The sign records
    // the direction.
    walk_.Steps = forward ? taken : -taken;
    return 0;
}

int16_t TZadAccessor::IndexUnusable() {
    if (indexNo_ >= 0 && indexNo_ < kIndexSlotTableSize) {
        // Loading is tried again for its result, so the caller gets the reason the index cannot be
        // used. An index that loads but has another key size falls through to the plain "no
        // record" answer.
        const int16_t loaded = relation_.LoadIndex(indexNo_);
        if (loaded < 0) return loaded;
    }
    return NoRecord();
}

int16_t TZadAccessor::GotoRecord(int32_t recNo) {
    if (recNo == 0) {
        // Record 0 is the new record, so it can be gone to only while one is pending, that is
        // while editRecNo_ is 0.
        if (editRecNo_ != 0) return NoRecord();
        recNo_ = 0;
        position_ = -2;
        NoCurrent = false;
        return 0;
    }
    const int32_t count = relation_.GetRecordCount();
    if (recNo < -1 || (count >= 0 && recNo > count)) return NoRecord();
    if (recNo == -1) {
        ResetPosition();
        return 0;
    }
    NoCurrent = false;
    // Going to the current record keeps the buffer, the key and the position. The record is not
    // read again.
    if (recNo == recNo_) return 0;
    MoveTo(recNo);
    return 0;
}

// Moves without checking that the record exists or lies in the range; callers do that. Position
// and mark slot become unknown and are worked out when next asked for.
void TZadAccessor::MoveTo(int32_t recNo) {
    recNo_ = recNo;
    position_ = -1;
    markSlot_ = -1;
    Invalidate();
    if (InIndexOrder()) {
        KeyOfRecord(recNo);
    } else {
        SetKeyRecNo(key_.data(), recNo);
    }
}

int16_t TZadAccessor::MoveBy(int32_t count) {
    // A count of 0 tests the current record. If the table has become shorter than its number, the
    // position is dropped.
    if (count == 0) {
        const int32_t records = relation_.GetRecordCount();
        if (records >= 0 && recNo_ > records) {
            ResetPosition();
            return NoRecord();
        }
        return recNo_ < 0 ? NoRecord() : int16_t{0};
    }
    for (int32_t i = 0; i < (count > 0 ? count : -static_cast<int64_t>(count)); ++i) {
        // Stops at the first step that fails and does not go back to where the move began, so the
        // steps already made stand.
        const int16_t result = count > 0 ? Next() : Prior();
        if (result < 0) return result;
    }
    return 0;
}

int32_t TZadAccessor::GotoPosition(int32_t position) {
    int16_t result = 0;
    switch (accessKind_) {
        case kPhysicalOrder:
            result = GotoRecord(position);
            return result < 0 ? result : recNo_;
        case kBookmarkOrder: {
            int32_t slot = marks_->FirstIndex();
            // Walks the list from its first mark. Positions below 1 give the first mark, and a
            // position beyond the list gives no record and leaves the accessor where it was.
            for (int32_t i = 1; i < position && slot >= 0; ++i) slot = marks_->NextIndex(slot);
            if (slot < 0) return NoRecord();
            Arrive(marks_->GetItem(slot), std::max(position, 1));
            markSlot_ = slot;
            SetKeyRecNo(key_.data(), recNo_);
            return recNo_;
        }
        default:
            break;
    }
    const int32_t count = GetRecordCount();
    if (count < 0) return count;
    if (position <= 1) {
        result = First();
    } else if (position >= count) {
        result = Last();
        if (result == 0) position_ = count;
    } else {
        // One read lock spans the whole walk, so the table does not change between the steps.
        TRelationLock read(relation_, TRelationLock::TKind::kRead);
        if (!read.Held()) return read.Result();
        const int64_t fromFirst = position - 1;
        const int64_t fromLast = static_cast<int64_t>(count) - position;
        // With no known position the distance from here is the largest number there is, so this
        // start is not chosen.
        const int64_t fromHere = position_ > 0 && HasCurrentRecord()
                                     ? std::abs(static_cast<int64_t>(position) - position_)
                                     : std::numeric_limits<int64_t>::max();
        // Takes the nearest start. With 1000 records, target 990 and current position 700, the
        // distances are 989 from the first, 10 from the last and 290 from here, so it goes to the
        // last record and ten steps back.
        if (fromHere <= fromFirst && fromHere <= fromLast) {
            result = MoveBy(position - position_);
        } else if (fromFirst <= fromLast) {
            result = First();
            if (result == 0) result = MoveBy(position - 1);
        } else {
            result = Last();
            if (result == 0) result = MoveBy(-static_cast<int32_t>(fromLast));
        }
        // Stored outright, because Last within a range leaves the position unknown and the steps
        // after it cannot work it out.
        if (result == 0) position_ = position;
    }
    return result < 0 ? result : recNo_;
}

int32_t TZadAccessor::GetPosition() {
    // Only -1 is worked out here. The value -2, for a record without a place in the order, is
    // returned as it stands.
    if (position_ != -1) return position_;
    switch (accessKind_) {
        case kPhysicalOrder:
            position_ = recNo_;
            return position_;
        case kBookmarkOrder: {
            const int32_t rank = marks_->Position(recNo_);
            position_ = rank >= 0 ? rank + 1 : -2;
            return position_;
        }
        default:
            break;
    }
    // An estimate of the tree; it is not kept as the known position.
    TRelationLock read(relation_, TRelationLock::TKind::kRead);
    TZadIndexFile* file = read.Held() ? ActiveIndex() : nullptr;
    if (file == nullptr || recNo_ < 1) return -2;
    const int32_t estimate = file->Tree().EstimateKeyPosition(key_.data());
    return estimate > 0 ? estimate : -2;
}

// Searches an index, which need not be the accessor's own, and moves to the first matching record
// the accessor's order and range admit. With exact set, only keys equal to the one sought count;
// without it, the next higher key will do. The result is the record number, or 0 with the accessor
// put back.
int32_t TZadAccessor::FindKey(int16_t index, const uint8_t* key, bool& exact) {
    if (index < 0 || index >= kIndexSlotTableSize || !relation_.EnsureIndexLoaded(index)) return 0;
    TZadIndexFile* file = relation_.GetIndexFile(index);
    TRelationLock read(relation_, TRelationLock::TKind::kRead);
    if (!read.Held()) return 0;
    const auto size = static_cast<size_t>(file->KeyBufferSize());
    // The sought key stays in the file's buffer 1 for the comparisons while the copy in walk moves
    // through the index. The caller's key must have the index's full key size.
    uint8_t* sought = file->KeyBuffer(1);
    std::copy_n(key, size, sought);
    std::vector<uint8_t> walk(sought, sought + size);

    // Each candidate is made current for a moment so that HasCurrentRecord can judge it. These
    // values bring the old record back if none passes.
    const int32_t savedRecNo = recNo_;
    const int32_t savedPosition = position_;
    const std::vector<uint8_t> savedKey = key_;
    const bool savedLoaded = loaded_;
    const bool savedOwnLoaded = ownReadLoaded_;
    const bool sameOrder = InIndexOrder() && index == indexNo_;

    int16_t result = file->FindKey(walk.data());
    while (result == 0) {
        const bool equal = relation_.KeyFieldsEqual(walk.data(), sought, file->KeyFields());
        if (exact && !equal) break;
        const int32_t found = KeyRecNo(walk.data());
        // In the accessor's own order the key from the tree is already the right one, which saves
        // reading the record. In another order MoveTo has to build the key.
        if (sameOrder) {
            key_ = walk;
            recNo_ = found;
        } else {
            MoveTo(found);
        }
        if (HasCurrentRecord()) {
            if (!equal) exact = false;
            position_ = -1;
            markSlot_ = -1;
            Invalidate();
            NoCurrent = false;
            return found;
        }
        // A candidate outside the range or not marked is passed over, and the search goes on with
        // the next key of the searched index.
        result = file->Next(walk.data());
    }
    // The mark slot needs no restoring, since CurrentMarkSlot checks it against the record before
    // using it.
    recNo_ = savedRecNo;
    position_ = savedPosition;
    key_ = savedKey;
    loaded_ = savedLoaded;
    ownReadLoaded_ = savedOwnLoaded;
    return 0;
}

bool TZadAccessor::HasCurrentRecord() {
    const int32_t count = relation_.GetRecordCount();
    if (recNo_ < 0 || (count >= 0 && recNo_ > count)) return false;
    // Record 0 counts as current whatever the order, without a look at the range or the marks.
    if (recNo_ == 0) return true;
    if (InMarksOrder()) return marks_->IndexOf(recNo_) >= 0;
    if (InIndexOrder()) {
        if (!LowerSet() && !UpperSet()) return true;
        // The key may still belong to another record, and testing that one against the range would
        // give the wrong answer.
        if (KeyRecNo(key_.data()) != recNo_) KeyOfRecord(recNo_);
        return !KeyOutOfBounds(key_.data());
    }
    return true;
}

int32_t TZadAccessor::GetRecordCount() {
    const int32_t count = relation_.GetRecordCount();
    switch (accessKind_) {
        case kBookmarkOrder:
            return marks_->Count();
        case kIndexOrder:
            // The relation's count covers the whole table, so a range in index order has to be
            // counted record by record.
            if (LowerSet() || UpperSet()) return CountByWalking();
            break;
        default:
            break;
    }
    return count >= 0 ? count : CountByWalking();
}

int32_t TZadAccessor::CountByWalking() {
    TRelationLock read(relation_, TRelationLock::TKind::kRead);
    if (!read.Held()) return read.Result();
    // Counting moves the accessor through its whole order, so its state is saved and put back.
    // NoCurrent is kept separately, because each arrival at a record clears it. A failed lock is
    // returned as a negative count.
    const TSavedState saved = CaptureState();
    const bool noCurrent = NoCurrent;
    int32_t count = 0;
    if (First() == 0) {
        count = 1;
        while (Next() == 0) ++count;
    }
    ApplyState(saved);
    NoCurrent = noCurrent;
    return count;
}

// ---- Record buffers ----------------------------------------------------------------------

int16_t TZadAccessor::LoadCurrent() {
    if (loaded_) return 0;
    // A buffer swapped in for an evaluation is the record; nothing is read
    // over it.
    if (readSwapped_) return 0;
    // The sizes are checked before the buffer pointer is taken, since a resize may move the
    // storage.
    if (relation_.GetRecordSize() != recordSize_) SizeBuffers();
    uint8_t* buffer = readBuffer_;
    // With no stored record the buffer is blank and counts as loaded.
    if (recNo_ < 1) {
        std::fill_n(buffer, recordSize_, 0);
        loaded_ = true;
        return 0;
    }
    int16_t result;
    {
        TRelationLock read(relation_, TRelationLock::TKind::kRead);
        result = read.Held() ? relation_.ReadRecordInBracket(recNo_, buffer) : read.Result();
    }
    if (result < 0) {
        // The buffer is blanked but not marked as loaded, so the next call tries the read again.
        std::fill_n(buffer, recordSize_, 0);
        return result;
    }
    loaded_ = true;
    // The key is rebuilt from the bytes just read, so key_ and the buffer describe the same
    // version of the record.
    if (TZadIndexFile* file = ActiveIndex()) {
        relation_.BuildKey(buffer, file->KeyFields(), key_.data(), recNo_);
    }
    return 0;
}

// While the current record is being edited this is the edit buffer, otherwise the read buffer,
// loaded on demand. After a failed load the pointer is still usable and shows a blank record;
// result carries the error.
uint8_t* TZadAccessor::CurrentBuffer(int16_t& result) {
    result = 0;
    if (EditingCurrent()) return editBuffer_;
    result = LoadCurrent();
    return readBuffer_;
}

uint8_t* TZadAccessor::GetRecordBuffer() {
    // The result is dropped, so a caller that must tell a failed read from a blank record needs
    // CurrentBuffer.
    int16_t result = 0;
    return CurrentBuffer(result);
}

void TZadAccessor::CopyRecordTo(uint8_t* buffer) {
    std::copy_n(GetRecordBuffer(), recordSize_, buffer);
}

void TZadAccessor::SetRecordBuffer(const uint8_t* buffer) {
    // The current record is loaded first and then overwritten. Nothing goes to the table until a
    // write call is made.
    std::copy_n(buffer, recordSize_, GetRecordBuffer());
}

// Puts a buffer in place of the edit or the read buffer and returns the one it replaced; passing
// that pointer back undoes the swap. The accessor does not take ownership of a foreign buffer.
uint8_t* TZadAccessor::SwapRecordBuffer(uint8_t* buffer) {
    const bool ownReadGiven = buffer != nullptr && buffer == ownRead_.data();
    const bool ownEditGiven = buffer != nullptr && buffer == ownEdit_.data();
    bool toEdit;
    // An own buffer names its slot by its address, so it returns to the right place even if
    // editing began or ended since the swap.
    if (ownReadGiven || ownEditGiven) {
        toEdit = ownEditGiven;
    } else if (buffer == nullptr) {
        // Back to the own buffer of whichever slot holds a foreign one.
        toEdit = editBuffer_ != ownEdit_.data();
    } else {
        toEdit = EditingCurrent();
    }
    if (toEdit) {
        uint8_t* previous = editBuffer_;
        editBuffer_ = buffer == nullptr ? ownEdit_.data() : buffer;
        return previous;
    }
    uint8_t* previous = readBuffer_;
    const bool ownOut = readBuffer_ == ownRead_.data();
    uint8_t* next = buffer == nullptr ? ownRead_.data() : buffer;
    if (next == ownRead_.data()) {
        // Restores the loaded flag saved when the own buffer went out. If the accessor has moved
        // meanwhile, Invalidate has cleared the saved flag, and the record is read again.
        if (!ownOut) loaded_ = ownReadLoaded_;
        readSwapped_ = false;
    } else {
        if (ownOut) ownReadLoaded_ = loaded_;
        // A foreign buffer already is the record, so it counts as loaded and LoadCurrent does not
        // write over it.
        loaded_ = true;
        readSwapped_ = true;
    }
    readBuffer_ = next;
    return previous;
}

void TZadAccessor::UseRecordBuffer(uint8_t* buffer) {
    if (EditingCurrent()) {
        editBuffer_ = buffer == nullptr ? ownEdit_.data() : buffer;
        return;
    }
    // Unlike a swap, this makes the buffer the place that records are read into. It is therefore
    // not loaded yet, and the next access fills it.
    readBuffer_ = buffer == nullptr ? ownRead_.data() : buffer;
    readSwapped_ = false;
    Invalidate();
}

int16_t TZadAccessor::GetRecordId(int32_t& id) {
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) {
        id = 0;
        return result;
    }
    // Any failure to get the id becomes -1, while a failed read of the record above keeps its own
    // code.
    return relation_.GetRecordId(buffer, id) < 0 ? int16_t{-1} : int16_t{0};
}

// Level 0 is the key left by the last index step, level 1 the key last sought through FindKey. The
// buffers belong to the index file, so later steps and searches overwrite them.
uint8_t* TZadAccessor::GetIndexKeyBuffer(int32_t level) {
    TZadIndexFile* file = ActiveIndex();
    return file == nullptr || level < 0 || level > 1 ? nullptr : file->KeyBuffer(level);
}

// ---- Record writes -----------------------------------------------------------------------

int16_t TZadAccessor::CheckRight(uint16_t right, int16_t code, bool withName) {
    // One matching bit of the mask is enough. On refusal the message code is recorded as the error
    // and its negative returned.
    if ((relation_.Flags & right) != 0) return 0;
    const AnsiString name = withName ? relation_.GetTableName() : AnsiString();
    relation_.SetError(code, name);
    return static_cast<int16_t>(-code);
}

int16_t TZadAccessor::RunExpressions(uint8_t* buffer, uint8_t kindMask) {
    auto* deflt = dynamic_cast<TZadAccessor*>(session_.GetAccessor(relNo_));
    // When this accessor is the default one, or there is none of this class, the expressions run
    // without a swap.
    if (deflt == nullptr || deflt == this) return relation_.RunTriggers(buffer, kindMask);
    // The expressions read the record through the slot's default accessor;
    // its own record (a pending edit, or the record it shows) comes back
    // however they end.
    struct TSwapBack {
        TZadAccessor& Accessor;
        uint8_t* Previous;
        ~TSwapBack() { Accessor.SwapRecordBuffer(Previous); }
    } swap{*deflt, deflt->SwapRecordBuffer(buffer)};
    return relation_.RunTriggers(buffer, kindMask);
}

int16_t TZadAccessor::RunInsertExpressions() {
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return RunExpressions(buffer, kWriteExpressions);
}

int16_t TZadAccessor::NewRecord() {
    if (const int16_t refused = CheckRight(kRelationRightAppend, kMsgNoPermission, false);
        refused < 0) {
        return refused;
    }
    // A pending edit is dropped first, which frees its record lock or gives back its RecordId.
    if (state_ != kNotEditing) Cancel();
    SizeBuffers();
    // Taken after Cancel, which may itself have moved the accessor. Cancel returns to this record
    // if the insertion is given up.
    savedRecNo_ = recNo_;
    recNo_ = 0;
    ClearPending();
    std::fill_n(editBuffer_, recordSize_, 0);
    int16_t result = relation_.InitRecord(editBuffer_);
    if (result >= 0) result = relation_.RunTriggers(editBuffer_, kNewRecordExpressions);
    if (result < 0) {
        // The drawn RecordId goes back, and so does the accessor.
        int32_t id = 0;
        if (relation_.HasRecordIdColumn() && relation_.GetRecordId(editBuffer_, id) >= 0 &&
            id > 0) {
            relation_.ReleaseRecordId(id);
        }
        recNo_ = savedRecNo_;
        Invalidate();
        return result;
    }
    // The insertion becomes pending only now that all the steps have succeeded. editRecNo_ and
    // recNo_ are both 0, which ties the edit to the new record.
    editRecNo_ = 0;
    state_ = kInserting;
    position_ = -2;
    return 0;
}

int16_t TZadAccessor::DuplicateRecord() {
    if (const int16_t refused = CheckRight(kRelationRightAppend, kMsgNoPermission, false);
        refused < 0) {
        return refused;
    }
    int16_t result = 0;
    const uint8_t* current = CurrentBuffer(result);
    if (result < 0) return result;
    if (recNo_ < 1 && !EditingCurrent()) return NoRecord();
    // A copy is needed because NewRecord clears the edit buffer, and current may point into it.
    const std::vector<uint8_t> old(current, current + recordSize_);

    // The contents of the old record, read before NewRecord drops what is
    // pending.
    TZadBlobDataList contents;
    {
        TRelationLock read(relation_, TRelationLock::TKind::kRead);
        if (!read.Held()) return read.Result();
        for (int32_t column = 1; column <= relation_.GetColumnCount(); ++column) {
            const int type = relation_.GetColumnType(column);
            if (!IsContentsType(type)) continue;
            TZadBlobData entry;
            entry.Column = column;
            // When the record being copied is itself under edit, contents not yet posted take
            // precedence over the stored ones.
            if (const int32_t at = EditingCurrent() ? FindPending(column) : -1; at >= 0) {
                entry = pending_[static_cast<size_t>(at)];
            } else {
                const int32_t reference = relation_.GetBlobRef(old.data(), column);
                if (reference == 0) continue;
                if (type == kColumnWideMemo) {
                    result = relation_.ReadBlobAsWideString(column, reference, entry.Text);
                } else if (type == kColumnBlob) {
                    result = relation_.ReadBlob(column, reference, entry.Data);
                } else {
                    result = relation_.ReadMemo(column, reference, entry.Data, false, -1);
                }
                if (result < 0) return result;
            }
            contents.push_back(std::move(entry));
        }
    }

    // The calls above only read, so a failure there leaves a pending edit in place. From here on
    // it is gone.
    result = NewRecord();
    if (result < 0) return result;
    for (int32_t column = 1; column <= relation_.GetColumnCount(); ++column) {
        const TZadColumnDef* def = relation_.GetColumnDef(column);
        // The RecordId stays the one drawn for the new record. Contents columns are left out as
        // well: their bytes hold a reference to the old record's contents, so the contents
        // themselves are handed over as pending data below.
        if (def->Type == kColumnRecordId || IsContentsType(def->Type) || def->Size <= 0) continue;
        if (def->Offset < 0 || def->Offset + def->Size > recordSize_) continue;
        std::copy_n(old.data() + def->Offset, def->Size, editBuffer_ + def->Offset);
    }
    for (TZadBlobData& entry : contents) {
        pending_[static_cast<size_t>(TakePending(entry.Column))] = std::move(entry);
    }
    return 0;
}

int16_t TZadAccessor::ModifyRecord() {
    return Modify(true);
}

int16_t TZadAccessor::ModifyRecordToPost() {
    // The record is locked only when no write lock is held on the relation. Otherwise Modify
    // merely checks that the record is free.
    return Modify(relation_.GetWriteLockCount() == 0);
}

int16_t TZadAccessor::Modify(bool lockRecord) {
    if (const int16_t refused = CheckRight(kRelationRightModify, kMsgNoWriteRight, true);
        refused < 0) {
        return refused;
    }
    if (state_ != kNotEditing) Cancel();
    const int32_t count = relation_.GetRecordCount();
    if (recNo_ < 1 || (count >= 0 && recNo_ > count)) return NoRecord();
    SizeBuffers();

    TZadServices* services = GetServices();
    const int32_t timeout = services != nullptr ? services->LockTimeout : 0;
    const auto start = std::chrono::steady_clock::now();
    lockAttempts_ = 0;
    int16_t result;
    // At least one try is made, even with a timeout of 0. With a timeout of 250 ms and tries that
    // take no time, they fall at 0, 100, 200 and 300 ms, and the fourth is the last.
    for (;;) {
        ++lockAttempts_;
        {
            // The read lock is confined to this block, so it is released before the wait and does
            // not hold up others meanwhile.
            TRelationLock read(relation_, TRelationLock::TKind::kRead);
            if (!read.Held()) {
                result = read.Result();
            } else {
                result = lockRecord ? relation_.LockRecord(recNo_, this) : relation_.CheckRecordFree(recNo_, this);
            }
        }
        if (result >= 0) break;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited >= timeout) break;
        std::this_thread::sleep_for(kLockRetryWait);
    }
    if (result < 0) {
        // Giving up is a failure like any other: its code is the session's
        // last error.
        relation_.SetError(static_cast<int16_t>(-result), relation_.GetTableName());
        return result;
    }
    {
        // Read again after the lock or check succeeded, so the edit starts from the table's
        // present contents and not from an older buffer.
        TRelationLock read(relation_, TRelationLock::TKind::kRead);
        result = read.Held() ? relation_.ReadRecordInBracket(recNo_, readBuffer_) : read.Result();
    }
    if (result < 0) {
        // The lock has to be released here, because without a pending edit neither PostRecord nor
        // Cancel would do it.
        if (lockRecord) relation_.UnlockRecord(recNo_);
        Invalidate();
        return result;
    }
    editLocked_ = lockRecord;
    loaded_ = true;
    if (TZadIndexFile* file = ActiveIndex()) {
        relation_.BuildKey(readBuffer_, file->KeyFields(), key_.data(), recNo_);
    }
    // The edit buffer takes the changes while the read buffer keeps the record as read, which
    // PostRecord passes on as the old version.
    std::copy_n(readBuffer_, recordSize_, editBuffer_);
    editRecNo_ = recNo_;
    state_ = kEditing;
    return 0;
}

// Clears the lock flag but does not release the lock, so a caller has to unlock the record first.
void TZadAccessor::EndEdit() {
    ClearPending();
    editRecNo_ = -1;
    editLocked_ = false;
    state_ = kNotEditing;
    Invalidate();
}

int16_t TZadAccessor::PostRecord() {
    if (state_ == kEditing) {
        const int32_t count = relation_.GetRecordCount();
        // An edit can be posted only while its record is still the current one and still lies
        // within the table.
        if (editRecNo_ < 1 || (count >= 0 && editRecNo_ > count) || editRecNo_ != recNo_) {
            relation_.SetError(kMsgRecordNotFound, relation_.GetTableName());
            return NoRecord();
        }
        // The record as read is the old record of the update.
        int16_t result = 0;
        // If the read buffer no longer holds the record, or holds a swapped-in one, the old
        // version is read from the table into the own buffer. The same condition picks the buffer
        // below, so the two must change together.
        if (!loaded_ || readSwapped_) {
            TRelationLock read(relation_, TRelationLock::TKind::kRead);
            result = read.Held() ? relation_.ReadRecordInBracket(recNo_, ownRead_.data()) : read.Result();
            if (result < 0) return result;
        }
        uint8_t* old = (!loaded_ || readSwapped_) ? ownRead_.data() : readBuffer_;
        // An update whose flush failed stands in the table's pages (the next
        // flush writes them): the edit ends, and the failure is the answer.
        int16_t updated = 0;
        {
            TRelationLock write(relation_, TRelationLock::TKind::kWrite);
            if (!write.Held()) return write.Result();
            updated = relation_.UpdateRecord(editBuffer_, old, recNo_, &pending_);
            result = write.End(updated);
        }
        // A refused update leaves the edit pending with its buffer and lock, so it can be
        // corrected and posted again, or cancelled.
        if (updated < 0) return updated;
        if (TZadIndexFile* file = ActiveIndex()) {
            relation_.BuildKey(editBuffer_, file->KeyFields(), key_.data(), recNo_);
        }
        // Must come before EndEdit, which forgets that the lock was taken.
        if (editLocked_) relation_.UnlockRecord(recNo_);
        EndEdit();
        return result;
    }
    if (state_ == kInserting) {
        const int16_t result = AppendRecord();
        // A failed append keeps the insertion pending.
        if (result < 0) return result;
        EndEdit();
        return 0;
    }
    return NoRecord();
}

int16_t TZadAccessor::AppendRecord() {
    if (const int16_t refused = CheckRight(kRelationRightAppend, kMsgNoPermission, false);
        refused < 0) {
        return refused;
    }
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    // The computed columns are brought up to date in the buffer before it is written.
    result = RunExpressions(buffer, kWriteExpressions);
    if (result < 0) return result;
    const int32_t recNo = relation_.AppendRecord(buffer, &pending_);
    if (recNo <= 0) return static_cast<int16_t>(std::max(recNo, -32768));
    recNo_ = recNo;
    // Where the new record falls in the order is not known yet, so the position and mark slot are
    // left to be worked out later.
    position_ = -1;
    markSlot_ = -1;
    NoCurrent = false;
    if (TZadIndexFile* file = ActiveIndex()) {
        // The key is built from the buffer just written, which spares reading the record back.
        relation_.BuildKey(buffer, file->KeyFields(), key_.data(), recNo);
    } else {
        SetKeyRecNo(key_.data(), recNo);
    }
    Invalidate();
    return 0;
}

int16_t TZadAccessor::Cancel() {
    if (state_ == kEditing) {
        // Unlocks by the number of the edited record, since the accessor may have moved to another
        // one meanwhile.
        if (editLocked_) relation_.UnlockRecord(editRecNo_);
        ClearPending();
        editRecNo_ = -1;
    } else if (state_ == kInserting) {
        int32_t id = 0;
        if (relation_.HasRecordIdColumn() && relation_.GetRecordId(editBuffer_, id) >= 0 &&
            id > 0) {
            relation_.ReleaseRecordId(id);
        }
        const int32_t count = relation_.GetRecordCount();
        ClearPending();
        editRecNo_ = -1;
        // Goes back to the record that was current before the insertion if it still lies in the
        // table. If that was record 12 and 10 are left, the accessor ends up with no position.
        MoveTo(savedRecNo_ >= 1 && (count < 0 || savedRecNo_ <= count) ? savedRecNo_ : -1);
        if (recNo_ < 1) ResetPosition();
    }
    state_ = kNotEditing;
    return 0;
}

int16_t TZadAccessor::DeleteRecord() {
    // The write lock is taken before the record is checked and read, so nobody else can change the
    // table between the check and the deletion.
    TRelationLock write(relation_, TRelationLock::TKind::kWrite);
    if (!write.Held()) return write.Result();
    const int32_t count = relation_.GetRecordCount();
    if (NoCurrent || recNo_ < 1 || (count >= 0 && recNo_ > count)) {
        relation_.SetError(kMsgRecordNotFound, relation_.GetTableName());
        return NoRecord();
    }
    int16_t result = 0;
    const uint8_t* current = CurrentBuffer(result);
    if (result < 0) return result;
    // The record as read goes with the deletion; a pending edit of another
    // record keeps its buffer.
    std::vector<uint8_t> record(current, current + recordSize_);
    const int32_t target = recNo_;
    // Both are set before the call because the relation reports the deletion while it is still
    // running: deleting_ names the record in question, and deletionNoticed_ tells afterwards
    // whether the report came.
    deletionNoticed_ = false;
    deleting_ = target;
    result = relation_.DeleteRecord(record.data(), target);
    deleting_ = 0;
    // A deletion the relation reported stands even when a later step failed
    // (a cascade); only a record still in the table is gone back to.
    if (result < 0 && !deletionNoticed_) MoveTo(target);
    return write.End(result);
}

// Writes the current buffer to the given record without a preceding ModifyRecord; record 0 appends
// it instead. The pending contents are dropped whether or not the write succeeds, unlike in
// PostRecord.
int16_t TZadAccessor::WriteRecord(int32_t recNo) {
    const int32_t count = relation_.GetRecordCount();
    if (recNo < 0 || (count >= 0 && recNo > count)) return NoRecord();
    int16_t result;
    if (recNo == 0) {
        result = AppendRecord();
        ClearPending();
        return result;
    }
    uint8_t* current = CurrentBuffer(result);
    if (result >= 0) {
        // The stored version is read into a separate buffer, because the update needs the old and
        // the new record side by side.
        std::vector<uint8_t> old(static_cast<size_t>(recordSize_), 0);
        {
            TRelationLock read(relation_, TRelationLock::TKind::kRead);
            result = read.Held() ? relation_.ReadRecordInBracket(recNo, old.data()) : read.Result();
        }
        if (result >= 0) {
            TRelationLock write(relation_, TRelationLock::TKind::kWrite);
            result = write.Held()
                         ? write.End(relation_.UpdateRecord(current, old.data(), recNo, &pending_))
                         : write.Result();
        }
    }
    ClearPending();
    return result;
}

// Shows a blank record 0 in the own read buffer, in place of any foreign one. It starts no
// insertion: the edit state is not changed.
void TZadAccessor::BlankRecord(bool withDefaults) {
    SizeBuffers();
    ClearPending();
    std::fill_n(ownRead_.data(), recordSize_, 0);
    readBuffer_ = ownRead_.data();
    readSwapped_ = false;
    // The expressions run only on a record that was initialised. A failure of either step is not
    // reported.
    if (withDefaults && relation_.InitRecord(readBuffer_) >= 0) {
        relation_.RunTriggers(readBuffer_, kNewRecordExpressions);
    }
    recNo_ = 0;
    position_ = -1;
    // Marked as loaded, so that the next access does not clear the defaults again.
    loaded_ = true;
}

}  // namespace zad
