#pragma once
// The session of the language's tests over the SQL layer: every slot attached
// with an accessor gets a real default accessor in a real evaluation context,
// and the link model is the real one. The accessor a test attached stays the
// one the session and the context hand out; a SessionAccessor hands its calls
// on to the real one, an accessor that is only a fake keeps them.
//
// The context a test holds (Context()) stands for the real one: what the
// test sets there (table order, primary table, current relation) is set on
// the real context. A table order the test assigns becomes the real
// context's relation list, which is also its table order.

#include <array>
#include <memory>
#include <vector>

#include "engine/sql/accessor.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/db_context.h"
#include "tests/support/session_accessor.h"

namespace testsupport {

class RealSession;

class RealContextView final : public FakeDbContext {
public:
    explicit RealContextView(RealSession& session) : session_(session) {}

    // Also puts the slot's real accessor into the real context.
    void AddItem(uint16_t relationNumber, zad::IZadAccessor* accessor);

    int32_t GetItemCount() const override;
    uint16_t GetItemRelation(int32_t i) const override;
    zad::IZadAccessor* GetAccessor(uint16_t relationNumber) override;
    zad::IZadAccessor* GetItemAccessor(int32_t i) override;
    zad::IZadAccessor* GetCurrentAccessor() override;
    uint16_t GetCurrentRelation() const override;
    void SetCurrentRelation(uint16_t relationNumber) override;
    uint16_t GetPrimaryTable() const override;
    void SetPrimaryTable(uint16_t table) override;
    int32_t TablePosition(uint16_t table) const override;
    // The real accessor's buffer for a SessionAccessor, the fake's own for an
    // accessor that is only a fake.
    uint8_t* SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) override;
    void SaveContextState(zad::TZadStack& stack) override;
    void RestoreContextState(zad::TZadStack& stack) override;
    zad::IZadLocalSession* GetSession() override;

private:
    // The table order the test assigned, as the real relation list.
    zad::TZadDbContext& Real() const;
    RealSession& session_;
    mutable std::vector<uint16_t> synced_;
};

class RealSession : public FakeLocalSession, public IRealAccessors {
public:
    explicit RealSession(int16_t sessionNumber, zad::TZadServices* services = nullptr);
    // Frees the real accessors. REQUIRES: the attached relations still live.
    ~RealSession() override;

    void Attach(uint16_t relationNumber, zad::TZadRelation* relation,
                zad::IZadAccessor* accessor = nullptr);
    void Detach(uint16_t relationNumber);
    RealContextView& Context() { return view_; }

    zad::IZadDbContext* GetDbContext() override { return &view_; }
    uint16_t GetAdlPrimary() override { return model_.GetPrimary(); }
    void SetAdlPrimary(uint16_t table) override { model_.SetPrimary(table); }
    void CollectModelRelations(const zad::TZadTableSet& tables,
                               zad::TZadTableSet& collected) override;
    zad::IZadAccessor* RealAccessor(uint16_t relationNumber) override;

    zad::TZadDbContext& RealContext() { return context_; }
    zad::TZadAdlModel& Model() { return model_; }

private:
    zad::TZadDbContext context_{this, uint8_t{0}};
    zad::TZadAdlModel model_{*this};
    std::array<std::unique_ptr<zad::TZadAccessor>, 255> accessors_;
    RealContextView view_{*this};
};

}  // namespace testsupport
