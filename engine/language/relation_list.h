#pragma once
// The process-wide table that turns relation handles into relations.
//
// A handle names a session's relation slot:
//
//   handle = (session number - 1) * 256 + relation number
//   session number = (handle >> 8) + 1, relation number = handle & 0xFF
//
// Sessions are numbered 1..100 and slots 1..254, so handles run up to 25598
// and fit 16 bits; the table has room for handles 1..25601. A handle counts
// as valid only up to MakeHandle(100, 64) = 25408.
//
// The table does not own its relations. A relation that is destroyed takes
// itself out (Forget), so a slot never points at a freed relation. Every
// operation holds the table's mutex.

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zad {

class TZadRelation;

class TRelationList {
public:
    static constexpr int32_t kSlotCount = 25601;  // handles 1..25601
    static constexpr int32_t kMaxSessions = 100;
    static constexpr int32_t kSlotsPerSession = 256;

    TRelationList() = default;
    TRelationList(const TRelationList&) = delete;
    TRelationList& operator=(const TRelationList&) = delete;

    // The one table of the process.
    static TRelationList& Instance();

    // A number of 0 or below is returned unchanged; a pair whose handle
    // would pass the int32 range gives 0, which names no relation.
    static int32_t MakeHandle(int32_t session, int32_t number);
    static int32_t SessionOf(int32_t handle) { return (handle >> 8) + 1; }
    static int32_t RelationNumberOf(int32_t handle) { return handle & 0xFF; }
    // MakeHandle(100, 64).
    static int32_t MaxValidHandle() { return MakeHandle(kMaxSessions, 64); }

    // A handle outside 1..25601 reads as an empty slot and is never written.
    TZadRelation* GetRelation(int32_t handle) const;
    void SetRelation(int32_t handle, TZadRelation* relation);
    void ClearSlot(int32_t handle);
    // Empties every slot that holds the relation.
    void Forget(const TZadRelation* relation);

    // 0 < handle <= MaxValidHandle(), the slot holds a relation and that
    // relation is open.
    bool IsValidHandle(int32_t handle) const;
    bool IsOpen(int32_t session, int32_t number) const {
        return IsValidHandle(MakeHandle(session, number));
    }
    TZadRelation* GetRelationOf(int32_t session, int32_t number) const {
        return GetRelation(MakeHandle(session, number));
    }

private:
    static bool InTable(int32_t handle) { return handle >= 1 && handle <= kSlotCount; }

    mutable std::recursive_mutex mutex_;
    std::array<TZadRelation*, kSlotCount + 1> slots_{};  // slot 0 unused
    // The handles each relation was set under, so that Forget looks at
    // those slots only. A handle whose slot has since gone to another
    // relation stays until the relation goes, and is skipped then.
    std::unordered_multimap<const TZadRelation*, int32_t> handlesOf_;
};

}  // namespace zad
