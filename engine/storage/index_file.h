#pragma once
// One index of a table: a B-tree whose entries are key buffers, in a file of
// its own beside the table's data file.
//
// Key description: up to 256 entries of 5 bytes (1,280 bytes), ended by the
// first entry whose column number is 0:
//
//   +-----------------------+----------------+-----------+
//   | uint16 column number  | uint16 length  | byte type |
//   | bit 15: descending    | bytes in key   | column    |
//   +-----------------------+----------------+-----------+
//
// An expression key has 0xFFFF as the first column number; that entry's
// length and type are the key's, and the expression text is a short string at
// byte 10 of the description. Below level 4 a key has at most 10 fields.
//
// Key buffer: int32 record number, then the fields' bytes in list order. Key
// length = the sum of the lengths (256 for an expression key); key buffer
// size = key length + 4, which is the tree's key length.
//
// The index header lies in the tree's user header. Up to level 3 (57 bytes):
//
//    0  50  the first 10 entries of the description; a unique or primary
//           index stores (column 0, length 0, type 0xFF) as the 10th
//   50   1  tree depth
//   51   4  int32 key count
//   55   2  uint16 key buffer size
//
// From level 4 on:
//
//    0   4  int32 key count            field keys:
//    4   1  tree depth                  9   5 x count  the entries
//    5   1  expression flag            expression keys:
//    6   1  unique flag                 9   1  key type
//    7   2  int16 key field count      10   2  uint16 key length
//                                      12   2  uint16 character count n
//                                      14  2n  the expression, UTF-16
//   then uint16 key buffer size (at 9 + 5 x count, or at 14 + 2n)
//
// Every positioned or changing operation opens the index on demand, answers 1
// for an empty tree (insertions aside), runs inside the table's read access
// (write access for Delete and InsertForWrite), reports a tree failure as 91
// (positioning) or 90 (changing) with the index's name and returns minus the
// tree's error code. Results: 0 done, positive none or at the end, negative an
// error.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/storage/btree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/index_callbacks.h"
#include "engine/storage/key_field_list.h"

namespace zad {

constexpr uint8_t kUniqueMarkerType = 0xFF;
constexpr uint8_t kIndexKindRecordId = 3;  // system indexes the relation makes itself
constexpr uint8_t kIndexKindLink = 4;

// ---- Key descriptions and key buffers ----------------------------------------
// Functions with a last index look at entries 0 to that index, and never past
// the list they are given.

// True when an entry before the end names the column (bit 15 ignored).
bool KeyFieldsContain(const TZadKeyFieldList& description, int column);
// The column number of entry n (1-based) without bit 15; 0 outside 1..256.
int KeyFieldListNumber(const TZadKeyFieldList& description, int n);
void SetKeyFieldDescending(TZadKeyFieldList& description, int n, bool descending);
// 256 for an expression key, else the sum of the lengths up to the end entry.
int KeyFieldsLength(std::span<const uint8_t> description, int lastIndex);
// 1 for an expression key, else the entries before the end entry.
int KeyFieldCount(std::span<const uint8_t> description, int lastIndex);
int KeyBufferSize(std::span<const uint8_t> description, int lastIndex);
// Zeroes the key after the record number.
void ClearKeyBuffer(uint8_t* buffer, int size);
void CopyKeyBuffer(uint8_t* destination, const uint8_t* source, int size);
// True when entries 0 to n agree (column with bit 15, length, type), stopping
// where both lists end; a list that ends on one side only differs.
bool SameKeyFields(std::span<const uint8_t> a, int n, std::span<const uint8_t> b);

class TZadIndexFile {
public:
    // The index's tree owns the storage.
    explicit TZadIndexFile(std::unique_ptr<TZadClientStorage> storage);
    ~TZadIndexFile();
    TZadIndexFile(const TZadIndexFile&) = delete;
    TZadIndexFile& operator=(const TZadIndexFile&) = delete;

    // ---- Set by the owner --------------------------------------------------

    void SetKind(uint8_t kind) { kind_ = kind; }
    uint8_t Kind() const { return kind_; }
    void SetUnique() { unique_ = true; }
    // Primary implies unique.
    void SetPrimary() {
        primary_ = true;
        unique_ = true;
    }
    // Decides the header form; stored in the tree.
    void SetTableLevel(int16_t level) { tree_->SetLevel(level); }
    int16_t TableLevel() const { return tree_->Level(); }
    // -61 below level 4 for a field key of more than 10 fields, or of 10
    // fields in a unique or primary index (its 10th entry holds the unique
    // mark); else 0.
    int16_t SetKeyFields(const TZadKeyFieldList& description);
    // A 10-entry description; the same values over at most 10 entries.
    int16_t SetShortKeyFields(std::span<const uint8_t, kShortKeyFieldListSize> description);
    void SetIndexName(const AnsiString& name) { index_name_ = name; }
    const AnsiString& IndexName() const { return index_name_; }
    // The name under which the tree's file is created and opened.
    void SetStorageName(const AnsiString& name) { storage_name_ = name; }
    const AnsiString& StorageName() const { return storage_name_; }
    void SetReadOnly(bool readOnly) { read_only_ = readOnly; }
    bool ReadOnly() const { return read_only_; }
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    // REQUIRES: both outlive the index file, or are replaced first.
    void SetAccess(IZadIndexAccess* access) { access_ = access; }
    void SetCompare(IZadKeyCompare* compare) { compare_ = compare; }

    // ---- Lifetime ----------------------------------------------------------

    // Creates the file with an empty tree (nodeSize: the tree's NodeSizeFor
    // the key buffer size) and writes the header; minus the tree's error, or
    // -61 for a key the level's header cannot hold, or -98 when the header
    // does not fit in the header node (up to level 3: an expression longer
    // than 39 characters, 34 in a unique index).
    int16_t CreateStorage(int32_t nodeSize);
    // Inside a read access; -2 (and Failed) when the tree cannot be opened or
    // its header is damaged.
    int16_t Open();
    // Reports a tree error with 10; minus that error.
    int16_t Close();
    int16_t Flush();
    // Empties the tree: depth 1 and key count 0.
    int16_t Clear();
    bool IsOpen() const { return open_; }
    bool Failed() const { return failed_; }
    // The link that made the last Open fail (its file system follows none
    // there), empty when none did: no damage, and deleting the index would
    // not mend it.
    const AnsiString& RefusedLink() const { return refused_link_; }
    // The owner's mark of an index that must not be used (a failed build or
    // a description that does not fit the table); Open clears it.
    void MarkFailed(bool failed) { failed_ = failed; }

    // ---- Keys --------------------------------------------------------------
    // Each takes a key buffer of KeyBufferSize bytes.

    int16_t Insert(const uint8_t* key);
    int16_t InsertForWrite(const uint8_t* key);
    // Insert (write false) or InsertForWrite of each key in turn, inside one
    // access: the tree's depth and the key count are written once at the
    // end, as the single inserts would have left them. compare, when given,
    // orders the keys in place of the index's own comparison and must give
    // the same order. inserted is called after each key the tree took. 0, or
    // the first failure as Insert answers it (the keys before it stay in).
    int16_t InsertKeys(std::span<const uint8_t* const> keys, bool write,
                       IZadKeyCompare* compare, const std::function<void()>& inserted);
    int16_t Delete(const uint8_t* key);
    int16_t First(uint8_t* key);
    int16_t Last(uint8_t* key);
    int16_t Next(uint8_t* key);
    int16_t Prior(uint8_t* key);
    // The first key not less than the given one (0), or 1 when every key is less.
    int16_t FindKey(uint8_t* key);
    // A walk over the keys met what no sound file holds (keys out of order,
    // more steps than the tree has room for, an entry naming no record):
    // recorded as the read error 2 naming the file (StorageName), and the
    // owner told of the damage. Answers -2.
    int16_t WalkDamaged();
    // The entries the tree has room for: its nodes times the entries a node
    // holds at most. A walk that takes more keys than that goes round.
    int64_t EntryCapacity();

    // ---- Header and description --------------------------------------------

    int32_t ReadTreeDepth();
    int32_t ReadKeyCount();
    bool IsUnique() const { return unique_ || primary_; }
    bool IsPrimary() const { return primary_; }
    bool IsSystemIndex() const { return kind_ == kIndexKindRecordId || kind_ == kIndexKindLink; }
    bool IsExpressionIndex() const;
    // For an open index and n from 1 to 256; else false, -1, 157 and 0.
    bool IsKeyFieldAscending(int n) const;
    int KeyFieldLength(int n) const;
    int KeyFieldType(int n) const;
    int KeyFieldNumber(int n) const;
    const TZadKeyFieldList& KeyFields() const { return key_fields_; }
    int32_t KeyBufferSize() const { return key_buffer_size_; }
    // Changes whenever the key description or the key size is taken anew;
    // no two descriptions taken in the process share a stamp.
    uint32_t KeyFieldsStamp() const { return key_fields_stamp_; }
    int16_t KeyFieldCount() const { return key_field_count_; }
    bool HasExpression() const { return expression_; }
    const WideString& KeyExpression() const { return key_expression_; }
    // Buffer i (0 to 4) of KeyBufferSize bytes, made on first use; nullptr
    // for another i.
    uint8_t* KeyBuffer(int i);

    // ---- Cache -------------------------------------------------------------

    // Drops this session's unflushed changes.
    void Refresh();
    // Drops every cached page (another process wrote).
    void DropCachedPages();
    // Reopens the file's handle, shared.
    void ReopenFile();

    TZadBTree& Tree() { return *tree_; }

private:
    enum class TOperation {
        kInsert,
        kInsertForWrite,
        kDelete,
        kFirst,
        kLast,
        kNext,
        kPrior,
        kFindKey
    };

    static bool CompareThunk(const uint8_t* a, const uint8_t* b, void* data, uint8_t& state);
    bool LongForm() const { return tree_->Level() >= 4; }
    // Refusals a level's header form imposes on the key; 0 or -61.
    int16_t CheckFieldLimit(std::span<const uint8_t> description) const;
    void TakeDescription(int lastIndex);
    void SetPlaces();
    int32_t HeaderSize() const;
    void WriteHeader();
    bool ReadHeader();
    void WriteTreeDepth(int32_t depth);
    void WriteKeyCount(int32_t count);
    void ReportError(int16_t code);
    int16_t Run(TOperation operation, uint8_t* key);

    uint8_t kind_ = 0;
    TZadKeyFieldList key_fields_{};
    bool unique_ = false;
    int32_t key_buffer_size_ = 4;
    uint32_t key_fields_stamp_ = 0;
    bool expression_ = false;
    int16_t key_field_count_ = 0;
    WideString key_expression_;
    std::array<std::unique_ptr<uint8_t[]>, 5> key_buffers_;
    int32_t key_buffers_size_ = 0;
    int32_t depth_place_ = 50;
    int32_t count_place_ = 51;
    AnsiString index_name_;
    AnsiString storage_name_;
    bool read_only_ = false;
    bool exclusive_ = false;
    IZadIndexAccess* access_ = nullptr;
    IZadKeyCompare* compare_ = nullptr;
    bool primary_ = false;
    std::unique_ptr<TZadBTree> tree_;
    bool open_ = false;
    bool failed_ = false;
    AnsiString refused_link_;
};

}  // namespace zad
