/*
 * Keeps the engine's field definitions beside a dataset's platform definitions, tied by ID, and
 * copies both together. The platform list decides which fields exist and in what order, and engine
 * definitions are made for its items when they are first asked for. Property access goes through
 * Bound, which looks the platform item up at each call, so no pointer to it can go stale.
 * Assigning to a collection empties both lists first and then adds pairs one by one.
 */
#include "engine/access/zad_field_defs.h"

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"

namespace dac {
namespace {

constexpr std::string_view kFieldDefGone = "FieldDef does not exist.";
constexpr std::string_view kAutoIncTypeDetail = "$1";
constexpr std::string_view kEnumTypeDetail = "one,two,three";

}  // namespace

// ---- TZadFieldDef -------------------------------------------------------------

TZadFieldDef::TZadFieldDef(TZadFieldDefs* defs) : TZadFieldDef(defs, -1) {}

TZadFieldDef::TZadFieldDef(TZadFieldDefs* defs, int fieldDefId)
    : TCollectionItem(defs), fieldDefId_(fieldDefId) {
    // The ID is kept rather than the index, since deleting an earlier platform item moves the
    // indexes of those after it.
    if (fieldDefId_ < 0) fieldDefId_ = defs->PlatformDefs().AddFieldDef()->ID();
}

TZadFieldDef::~TZadFieldDef() {
    TZadFieldDefs* defs = Defs();
    if (defs == nullptr) return;
    db::TFieldDefs& platform = defs->PlatformDefs();
    // The lookup comes first because the platform list may have been cleared already; then there
    // is nothing left to delete.
    if (db::TFieldDef* def = platform.FindById(fieldDefId_)) platform.Delete(def->Index());
}

TZadFieldDefs* TZadFieldDef::Defs() const {
    return static_cast<TZadFieldDefs*>(Collection());
}

db::TFieldDef* TZadFieldDef::FieldDef() const {
    TZadFieldDefs* defs = Defs();
    return defs == nullptr ? nullptr : defs->PlatformDefs().FindById(fieldDefId_);
}

// Gate for the property accessors: they get a live definition or an exception, whereas FieldDef
// leaves the null test to its caller.
db::TFieldDef& TZadFieldDef::Bound() const {
    db::TFieldDef* def = FieldDef();
    if (def == nullptr) db::DatabaseError(kFieldDefGone);
    return *def;
}

AnsiString TZadFieldDef::Name() const { return Bound().Name(); }
void TZadFieldDef::SetName(const AnsiString& name) { Bound().SetName(name); }
int TZadFieldDef::Size() const { return Bound().Size(); }
void TZadFieldDef::SetSize(int size) { Bound().SetSize(size); }
int TZadFieldDef::Precision() const { return Bound().Precision(); }
void TZadFieldDef::SetPrecision(int precision) { Bound().SetPrecision(precision); }
bool TZadFieldDef::Required() const { return Bound().Required(); }
void TZadFieldDef::SetRequired(bool required) { Bound().SetRequired(required); }

TZadDataType TZadFieldDef::DataTypeZad() {
    const db::TFieldType platform = Bound().DataType();
    // A stored type such as dtLink survives as long as it still maps to the platform's type. It is
    // derived anew after the platform definition was given another type directly.
    if (ZadTypeToFieldType(dataTypeZad_) != platform) dataTypeZad_ = FieldTypeToZadType(platform);
    return dataTypeZad_;
}

void TZadFieldDef::SetDataTypeZad(TZadDataType type) {
    dataTypeZad_ = type;
    Bound().SetDataType(ZadTypeToFieldType(type));
    // A detail already present stays, even if it was set for another type.
    if (TypeDetail.empty()) {
        if (type == dtAutoInc) TypeDetail = kAutoIncTypeDetail;
        if (type == dtEnum) TypeDetail = kEnumTypeDetail;
    }
}

void TZadFieldDef::SetIsSpecial(bool value) {
    // The bit operators work in int, hence the casts back. Flags 0x05 become 0x45 when set and
    // 0x05 again when cleared; the other bits stay.
    Flags = value ? static_cast<uint8_t>(Flags | kColumnFlagSpecial)
                  : static_cast<uint8_t>(Flags & ~kColumnFlagSpecial);
}

void TZadFieldDef::Assign(const db::TCollectionItem& source) {
    const auto* other = dynamic_cast<const TZadFieldDef*>(&source);
    // A source of another class leaves this definition unchanged.
    if (other == nullptr) return;
    SetName(other->Name());
    SetSize(other->Size());
    SetPrecision(other->Precision());
    SetRequired(other->Required());
    // DataTypeZad may renew the source's stored type while reading it, so it is not const and the
    // cast is needed.
    SetDataTypeZad(const_cast<TZadFieldDef*>(other)->DataTypeZad());
    ColumnNumber = other->ColumnNumber;
    Flags = other->Flags;
    Offset = other->Offset;
    StoredSize = other->StoredSize;
    CalcExpression = other->CalcExpression;
    // Comes after SetDataTypeZad, so the source's detail, even an empty one, replaces the default
    // which that call may have filled in.
    TypeDetail = other->TypeDetail;
}

void TZadFieldDef::AssignFieldDef(const db::TFieldDef& source) {
    db::TFieldDef& def = Bound();
    def.SetName(source.Name());
    def.SetDataType(source.DataType());
    def.SetSize(source.Size());
    def.SetPrecision(source.Precision());
    def.SetAttributes(source.Attributes());
    def.SetInternalCalcField(source.InternalCalcField());
    // The engine type is taken from the platform type alone; a finer type held here before is
    // replaced.
    dataTypeZad_ = FieldTypeToZadType(source.DataType());
    if (dataTypeZad_ == dtAutoInc) TypeDetail = kAutoIncTypeDetail;
}

AnsiString TZadFieldDef::DisplayName() const {
    // Uses FieldDef, not Bound: a definition whose platform item is gone shows an empty name
    // instead of raising.
    const db::TFieldDef* def = FieldDef();
    return def == nullptr ? AnsiString() : def->Name();
}

// ---- TZadFieldDefs --------------------------------------------------------------

db::TComponent* TZadFieldDefs::Owner() const {
    return dataSet_;
}

db::TFieldDefs& TZadFieldDefs::PlatformDefs() const {
    return dataSet_->FieldDefs();
}

TZadFieldDef* TZadFieldDefs::AddFieldDef(const AnsiString& name, TZadDataType type, bool required,
                                         int size) {
    // The collection owns the new item; the returned pointer is good until the item is freed.
    auto* def = static_cast<TZadFieldDef*>(AddItem(std::make_unique<TZadFieldDef>(this)));
    def->SetName(name);
    def->SetDataTypeZad(type);
    // A size of 0 or less means "not given" and leaves the size the platform definition has by
    // then.
    if (size > 0) def->SetSize(size);
    def->SetRequired(required);
    return def;
}

int TZadFieldDefs::Count() const {
    // Differs from TCollection::Count, which counts the engine definitions made so far and can be
    // lower.
    return PlatformDefs().Count();
}

TZadFieldDef* TZadFieldDefs::Items(int index) {
    db::TFieldDef* platform = PlatformDefs().Items(index);
    // Matched by ID, as positions in the two lists can differ when engine definitions were made
    // out of order.
    TZadFieldDef* def = FindById(platform->ID());
    if (def == nullptr) {
        def = static_cast<TZadFieldDef*>(
            AddItem(std::make_unique<TZadFieldDef>(this, platform->ID())));
    }
    // Called for its side effect: it brings the stored type in line with the platform's.
    def->DataTypeZad();
    return def;
}

TZadFieldDef* TZadFieldDefs::Find(const AnsiString& name) {
    const int index = IndexOf(name);
    return index < 0 ? nullptr : Items(index);
}

TZadFieldDef* TZadFieldDefs::FindById(int fieldDefId) const {
    const int count = TCollection::Count();
    auto at = [this](int i) { return static_cast<TZadFieldDef*>(Item(i)); };
    // The order is tested once per state of the list, and the answer serves until ListChanges
    // moves on.
    if (boundIdsChecked_ != ListChanges()) {
        boundIdsChecked_ = ListChanges();
        boundIdsAscending_ = true;
        for (int i = 1; i < count && boundIdsAscending_; ++i) {
            // Strictly ascending, so a duplicate ID also sends the lookup to the plain scan below.
            boundIdsAscending_ = at(i - 1)->FieldDefId() < at(i)->FieldDefId();
        }
    }
    if (boundIdsAscending_) {
        // By halves: the platform's items are read at every open.
        int low = 0;
        int high = count;
        // Finds the first ID not below the one sought. With IDs 3, 5, 9 and 5 sought: middle 1
        // sets high to 1, middle 0 sets low to 1, and the item at 1 matches.
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (at(middle)->FieldDefId() < fieldDefId) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low < count && at(low)->FieldDefId() == fieldDefId ? at(low) : nullptr;
    }
    for (int i = 0; i < count; ++i) {
        auto* def = static_cast<TZadFieldDef*>(Item(i));
        if (def->FieldDefId() == fieldDefId) return def;
    }
    return nullptr;
}

int TZadFieldDefs::IndexOf(const AnsiString& name) const {
    return PlatformDefs().IndexOfName(name);
}

void TZadFieldDefs::Assign(const TZadFieldDefs& source) {
    BeginUpdate();
    ClearAll();
    // Walks the source's engine definitions, so a platform item without one is not copied.
    for (int i = 0; i < source.TCollection::Count(); ++i) {
        auto* from = static_cast<TZadFieldDef*>(source.Item(i));
        // Without its platform item, reading the name would raise and leave the copy half done.
        if (from->FieldDef() == nullptr) continue;
        // The false and 0 are placeholders; Assign sets Required and Size from the source next.
        TZadFieldDef* def = AddFieldDef(from->Name(), from->DataTypeZad(), false, 0);
        def->Assign(*from);
    }
    EndUpdate();
}

void TZadFieldDefs::Assign(const db::TFieldDefs& source) {
    BeginUpdate();
    ClearAll();
    for (int i = 0; i < source.Count(); ++i) {
        const db::TFieldDef* from = source.Items(i);
        // Here too the placeholders are filled by the copy that follows, with Required left to the
        // attributes.
        TZadFieldDef* def = AddFieldDef(from->Name(), FieldTypeToZadType(from->DataType()), false, 0);
        def->AssignFieldDef(*from);
    }
    EndUpdate();
}

void TZadFieldDefs::ClearAll() {
    // Each freed definition deletes its own platform item; the second call removes those that had
    // no engine definition.
    Clear();
    PlatformDefs().Clear();
}

// ---- Foreign keys and full-text indexes -------------------------------------------

void TZadForeignKeyDef::Assign(const db::TCollectionItem& source) {
    const auto* other = dynamic_cast<const TZadForeignKeyDef*>(&source);
    if (other == nullptr) return;
    SetName(other->Name());
    ParentTableName = other->ParentTableName;
    ParentFields = other->ParentFields;
    ChildFields = other->ChildFields;
    UpdateAction = other->UpdateAction;
    DeleteAction = other->DeleteAction;
}

void TZadFulltextIndexDef::Assign(const db::TCollectionItem& source) {
    const auto* other = dynamic_cast<const TZadFulltextIndexDef*>(&source);
    if (other == nullptr) return;
    SetName(other->Name());
    Fields = other->Fields;
    Dictionary = other->Dictionary;
    Options = other->Options;
    MinRelevance = other->MinRelevance;
}

}  // namespace dac
