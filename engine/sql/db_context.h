#pragma once
// The evaluation context: which relations take part in an evaluation, the
// record accessor of each, and the current relation. Calculations and
// conditions of both languages read columns through it.
//
// The relation list keeps the relation numbers in the order they were added
// (at most 254); it is also the context's table order, and the current
// relation is also its primary table: TablePosition is IndexOfRelation, and
// SetPrimaryTable sets the current relation.
//
// Ownership: an accessor added as a std::unique_ptr belongs to the context,
// which frees it in Clear, RemoveRelation and its destructor; an accessor
// added by reference stays its owner's and is only forgotten. DetachAccessors
// forgets every accessor without freeing one and hands the context's own ones
// to the caller.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/language/sql_services.h"
#include "engine/language/table_set.h"

namespace zad {

class TZadAccessor;
class TZadStack;

class TZadDbContext final : public IZadDbContext {
public:
    static constexpr int32_t kMaxRelations = 254;

    // An empty context of the session; flag is kept for whoever made it.
    TZadDbContext(IZadLocalSession* session, uint8_t flag);
    // A context holding the accessor (borrowed), its relation current.
    TZadDbContext(IZadLocalSession* session, TZadAccessor& accessor);
    // Clear.
    ~TZadDbContext() override;
    TZadDbContext(const TZadDbContext&) = delete;
    TZadDbContext& operator=(const TZadDbContext&) = delete;

    uint8_t Flag() const { return flag_; }

    // Stores the accessor under its relation number and appends the number
    // to the relation list (an accessor of a number already there replaces
    // the former one, which is freed when the context owned it); into an
    // empty context the relation becomes the current one.
    void AddAccessor(std::unique_ptr<TZadAccessor> accessor);
    void AddAccessor(TZadAccessor& accessor);
    // Takes n out of the relation list (the others keep their order) and
    // frees its accessor when the context owned it.
    void RemoveRelation(uint16_t relationNumber);
    // Frees the context's own accessors; no relation, no current one.
    void Clear();
    // Forgets every accessor without freeing it; the relation list is empty
    // afterwards. The accessors the context owned go to the caller.
    std::vector<std::unique_ptr<TZadAccessor>> DetachAccessors();

    TZadAccessor* GetAccessorOf(uint16_t relationNumber) const;
    void SetCurrent(uint16_t relationNumber) { current_ = relationNumber; }
    // The list, up to its first 0 and at most 254 numbers.
    void SetRelationList(std::span<const uint16_t> list);

    // The column a name (bare, or qualified with a table name) refers to
    // among the context's relations, a bare one in the current relation
    // first; with searchAll, when none has it, a
    // context column taken from the column of that name among all relations
    // of the session.
    bool FindContextColumn(std::u16string_view name, bool searchAll, int32_t& column,
                           uint16_t& relation);

    // Saves the current relation, the relation list, the state of every
    // accessor (relations 1..254) and the count on the stack; RestoreState
    // takes back what the last SaveState saved. Only the accessors saved are
    // restored: the state of one that went meanwhile is dropped, and one
    // added meanwhile keeps its own.
    void SaveState(TZadStack& stack);
    void RestoreState(TZadStack& stack);

    // ---- IZadDbContext -----------------------------------------------------
    int32_t GetItemCount() const override { return count_; }
    uint16_t GetItemRelation(int32_t i) const override;
    IZadAccessor* GetAccessor(uint16_t relationNumber) override;
    IZadAccessor* GetItemAccessor(int32_t i) override;
    IZadAccessor* GetCurrentAccessor() override;
    uint16_t GetCurrentRelation() const override { return current_; }
    void SetCurrentRelation(uint16_t relationNumber) override { current_ = relationNumber; }
    uint16_t GetPrimaryTable() const override { return current_; }
    void SetPrimaryTable(uint16_t table) override { current_ = table; }
    int32_t TablePosition(uint16_t table) const override { return IndexOfRelation(table); }
    // The record stands in for the accessor's current buffer; the buffer
    // answered (or null) puts the accessor's own back.
    uint8_t* SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) override;
    IZadLocalSession* GetSession() override { return session_; }
    void SaveContextState(TZadStack& stack) override { SaveState(stack); }
    void RestoreContextState(TZadStack& stack) override { RestoreState(stack); }
    void SetTableOrder(std::span<const uint16_t> order) override { SetRelationList(order); }

private:
    struct TSlot {
        TZadAccessor* Accessor = nullptr;
        // Set when the context owns the accessor.
        std::unique_ptr<TZadAccessor> Owned;
    };
    static bool ValidNumber(uint16_t n) { return n >= 1 && n <= kMaxRelations; }
    void Put(TZadAccessor* accessor, std::unique_ptr<TZadAccessor> owned);
    void Free(TSlot& slot);

    IZadLocalSession* session_;
    uint8_t flag_;
    std::array<TSlot, kMaxRelations + 1> accessors_{};  // 1..254
    std::array<uint16_t, kMaxRelations> list_{};
    int32_t count_ = 0;
    uint16_t current_ = 0;
};

// For each entry of a list of relation numbers, ended by the first negative
// entry and at most 254 entries long, the relation's EndRead (EndWrite);
// entries 0 and empty slots are skipped. 0, or the first failure an EndWrite
// answered (the flush of a bracket's end: what it wrote did not reach the
// files); every entry is ended all the same.
int16_t EndReadList(IZadLocalSession& session, std::span<const int16_t> list);
int16_t EndWriteList(IZadLocalSession& session, std::span<const int16_t> list);

}  // namespace zad
