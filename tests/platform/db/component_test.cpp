/*
 * Checks what components are told when others are added to or removed from an owner. A Listener
 * writes down each notification as a pair of component and operation, and the tests compare that
 * record after opening, closing or deleting. Listeners live on the heap under an owner, so
 * deleting one directly also takes it out of the owner's list.
 */
#include "platform/db/component.h"

#include <utility>
#include <vector>

#include "tests/platform/db/dataset_fixture.h"

namespace dbtest {
namespace {

// Writes down what it hears; may free a component when told of another.
class Listener : public TComponent {
public:
    using TComponent::TComponent;
    std::vector<std::pair<const TComponent*, TOperation>> Heard;
    const TComponent* FreeOnHearing = nullptr;
    TComponent* ToFree = nullptr;

    // ToFree is cleared before the delete starts, so a notification that comes back here while it
    // runs cannot free the same component again.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        Heard.emplace_back(component, operation);
        if (component == FreeOnHearing && ToFree != nullptr) {
            delete std::exchange(ToFree, nullptr);
        }
    }
    bool HeardOf(const TComponent* component, TOperation operation) const {
        for (const auto& [c, op] : Heard) {
            if (c == component && op == operation) return true;
        }
        return false;
    }
};

TEST(Components, SiblingsHearOfTheFieldsMadeAndFreedAtOpenAndClose) {
    MemDataSet ds;
    ds.AddColumn("Nummer", ftInteger);
    ds.AddColumn("Name", ftString, 20);
    auto* listener = new Listener(&ds);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 2);
    const TComponent* nummer = ds.Fields()[0];
    const TComponent* name = ds.Fields()[1];
    ds.Close();
    // The field pointers are only compared by address here, because Close has already removed the
    // fields they point to.
    const std::vector<std::pair<const TComponent*, TOperation>> expected = {
        {nummer, opInsert}, {name, opInsert}, {nummer, opRemove}, {name, opRemove}};
    EXPECT_EQ(listener->Heard, expected);
}

TEST(Components, AFieldHearsWhatItAskedForAndPassesTheRestToWhatItOwns) {
    TComponent form(nullptr);
    auto* field = new TIntegerField(&form);
    auto* lookup = new MemDataSet(&form);
    field->SetLookupDataSet(lookup);
    auto* owned = new Listener(field);
    auto* sibling = new Listener(&form);
    EXPECT_TRUE(owned->HeardOf(sibling, opInsert));
    delete lookup;
    EXPECT_EQ(field->LookupDataSet(), nullptr);
    EXPECT_TRUE(owned->HeardOf(lookup, opRemove));
    EXPECT_TRUE(sibling->HeardOf(lookup, opRemove));

    // A listener that frees another on hearing of a third: the one freed
    // hears nothing more.
    auto* victim = new Listener(&form);
    sibling->ToFree = victim;
    auto* third = new Listener(&form);
    sibling->FreeOnHearing = third;
    delete new Listener(&form);
    EXPECT_EQ(sibling->ToFree, victim);
    delete third;
    EXPECT_EQ(sibling->ToFree, nullptr);
    // Left under form are field and sibling; lookup, victim, third and the short-lived listener
    // are gone, and owned counts under field.
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_TRUE(owned->HeardOf(third, opRemove));
}

}  // namespace
}  // namespace dbtest
