/*
 * Puts a real evaluation context and real accessors behind the fake session that the language
 * tests use. The view forwards context calls to the real context after handing it the test's table
 * order, but gives out the accessors the test attached. Attach and Detach keep the fake slot, the
 * real accessor and the real context in step.
 */
#include "tests/engine/language/real/real_session.h"

namespace testsupport {

using namespace zad;

// ---- RealContextView ---------------------------------------------------------------------

TZadDbContext& RealContextView::Real() const {
    // A new order is handed over on the next call that goes through here. synced_ remembers the
    // last one, so an unchanged order does not set the list again; an empty TableOrder leaves the
    // real list as it is.
    TZadDbContext& real = session_.RealContext();
    if (!TableOrder.empty() && TableOrder != synced_) {
        real.SetRelationList(TableOrder);
        synced_ = TableOrder;
    }
    return real;
}

void RealContextView::AddItem(uint16_t relationNumber, IZadAccessor* accessor) {
    FakeDbContext::AddItem(relationNumber, accessor);
    // The slot's real accessor must exist by now, which is why Attach creates it before calling
    // this; otherwise just the fake side gets the item.
    if (auto* real = dynamic_cast<TZadAccessor*>(session_.RealAccessor(relationNumber))) {
        session_.RealContext().AddAccessor(*real);
    }
}

int32_t RealContextView::GetItemCount() const {
    return Real().GetItemCount();
}

uint16_t RealContextView::GetItemRelation(int32_t i) const {
    return Real().GetItemRelation(i);
}

// The real context decides whether the relation is present, but the accessor returned is the
// attached one.
IZadAccessor* RealContextView::GetAccessor(uint16_t relationNumber) {
    if (Real().GetAccessor(relationNumber) == nullptr) return nullptr;
    return session_.FakeLocalSession::GetAccessor(relationNumber);
}

IZadAccessor* RealContextView::GetItemAccessor(int32_t i) {
    return GetAccessor(GetItemRelation(i));
}

IZadAccessor* RealContextView::GetCurrentAccessor() {
    const uint16_t current = GetCurrentRelation();
    return current == 0 ? nullptr : GetAccessor(current);
}

uint16_t RealContextView::GetCurrentRelation() const {
    return Real().GetCurrentRelation();
}

void RealContextView::SetCurrentRelation(uint16_t relationNumber) {
    Real().SetCurrentRelation(relationNumber);
}

uint16_t RealContextView::GetPrimaryTable() const {
    return Real().GetPrimaryTable();
}

void RealContextView::SetPrimaryTable(uint16_t table) {
    Real().SetPrimaryTable(table);
}

int32_t RealContextView::TablePosition(uint16_t table) const {
    return Real().TablePosition(table);
}

uint8_t* RealContextView::SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) {
    if (dynamic_cast<SessionAccessor*>(session_.FakeLocalSession::GetAccessor(relationNumber))) {
        return Real().SwapRecordBuffer(relationNumber, record);
    }
    return FakeDbContext::SwapRecordBuffer(relationNumber, record);
}

void RealContextView::SaveContextState(TZadStack& stack) {
    Real().SaveContextState(stack);
}

void RealContextView::RestoreContextState(TZadStack& stack) {
    Real().RestoreContextState(stack);
}

IZadLocalSession* RealContextView::GetSession() {
    return &session_;
}

// ---- RealSession -------------------------------------------------------------------------

RealSession::RealSession(int16_t sessionNumber, TZadServices* services)
    : FakeLocalSession(sessionNumber, services) {}

RealSession::~RealSession() {
    // The context lets go of the accessors before they are freed. Left to member destruction,
    // accessors_ would go before context_, which is declared earlier.
    context_.Clear();
    for (auto& accessor : accessors_) accessor.reset();
}

void RealSession::Attach(uint16_t relationNumber, TZadRelation* relation, IZadAccessor* accessor) {
    FakeLocalSession::Attach(relationNumber, relation, accessor);
    if (accessor == nullptr || relationNumber < 1 || relationNumber >= accessors_.size()) return;
    // A previous accessor of the slot leaves the context before the assignment below destroys it.
    context_.RemoveRelation(relationNumber);
    accessors_[relationNumber] =
        std::make_unique<TZadAccessor>(*this, kDefaultAccessorName, relationNumber);
    view_.AddItem(relationNumber, accessor);
}

void RealSession::Detach(uint16_t relationNumber) {
    if (relationNumber >= 1 && relationNumber < accessors_.size()) {
        context_.RemoveRelation(relationNumber);
        accessors_[relationNumber].reset();
    }
    FakeLocalSession::Detach(relationNumber);
}

void RealSession::CollectModelRelations(const TZadTableSet& tables, TZadTableSet& collected) {
    zad::CollectModelRelations(*this, model_, tables, collected);
}

// Slots run from 1 to 254; index 0 of the 255 entries is not used, and a number outside gives
// nullptr.
IZadAccessor* RealSession::RealAccessor(uint16_t relationNumber) {
    return relationNumber >= 1 && relationNumber < accessors_.size()
               ? accessors_[relationNumber].get()
               : nullptr;
}

}  // namespace testsupport
