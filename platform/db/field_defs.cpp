/*
 * Builds and copies the descriptions of fields, indexes and check constraints, and makes real
 * fields from the field descriptions. The field and index lists point at a dataset, which fills
 * them when Update() finds them not yet up to date. The setters here store their value and call
 * Changed(), and TFieldDefs passes the notice for its list on to OnUpdate. Changes of several
 * steps to a list run between BeginUpdate() and EndUpdate(), so they count as one.
 */
#include "platform/db/field_defs.h"

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/money_fields.h"
#include "platform/rtl/ansi_text.h"

namespace db {

// ---- TFieldDef ------------------------------------------------------------------

TFieldDef::TFieldDef(TFieldDefs* owner) : TNamedItem(owner) {}

TFieldDefs* TFieldDef::FieldDefs() const {
    return static_cast<TFieldDefs*>(Collection());
}

void TFieldDef::SetDataType(TFieldType type) {
    dataType_ = type;
    Changed();
}

void TFieldDef::SetSize(int size) {
    size_ = size;
    Changed();
}

void TFieldDef::SetPrecision(int precision) {
    precision_ = precision;
    Changed();
}

void TFieldDef::SetRequired(bool required) {
    if (required) {
        attributes_ |= faRequired;
    } else {
        // Clears only this bit and keeps the other attributes; the cast is needed because ~ works
        // on a promoted integer.
        attributes_ &= static_cast<TFieldAttributes>(~faRequired);
    }
    Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
    attributes_ = attributes;
    Changed();
}

void TFieldDef::SetInternalCalcField(bool value) {
    internalCalc_ = value;
    Changed();
}

int TFieldDef::FieldNo() const {
    // Zero or less means the source gave no number. The third definition (index 2) then answers 3,
    // and the answer shifts when the definition moves in its list.
    return fieldNo_ > 0 ? fieldNo_ : Index() + 1;
}

// Needs a list with a dataset, since the dataset picks the field class. The settings are copied at
// this moment; later changes to the definition don't reach the field.
TField* TFieldDef::CreateField(TComponent* owner) {
    TDataSet* dataSet = FieldDefs()->DataSet();
    TField* field = dataSet->CreateFieldOfType(dataType_, owner);
    try {
        field->SetFieldName(Name());
        // Text fields get their size even when it is 0; for other types a size of 0 leaves the
        // field's own default alone.
        if (size_ > 0 || dataType_ == ftString || dataType_ == ftWideString) field->SetSize(size_);
        field->SetRequired(Required());
        field->SetReadOnly((attributes_ & faReadonly) != 0);
        if (internalCalc_) field->SetFieldKind(fkInternalCalc);
        // Precision and Money exist only on float fields. Money is decided by name here, so the
        // money names must be set before the fields are made.
        if (auto* floatField = dynamic_cast<TFloatField*>(field); floatField != nullptr) {
            if (precision_ > 0) floatField->Precision = precision_;
            floatField->Money = IsMoneyFieldName(Name());
        }
        // The field joins the dataset last, when its name, size and flags are already in place.
        field->SetDataSet(dataSet);
    } catch (...) {
        // A setting or the joining may raise; the half-made field is deleted so that the caller
        // gets either a complete field or the exception.
        delete field;
        throw;
    }
    return field;
}

// A source of another class is ignored without an error. fieldNo_ is not copied, so a freshly
// added copy is numbered by its position in the new list.
void TFieldDef::Assign(const TCollectionItem& source) {
    const auto* def = dynamic_cast<const TFieldDef*>(&source);
    if (def == nullptr) return;
    SetName(def->Name());
    dataType_ = def->dataType_;
    size_ = def->size_;
    precision_ = def->precision_;
    attributes_ = def->attributes_;
    internalCalc_ = def->internalCalc_;
    Changed();
}

// ---- TFieldDefs -------------------------------------------------------------------

TComponent* TFieldDefs::Owner() const {
    return dataSet_;
}

TFieldDef* TFieldDefs::AddFieldDef() {
    // The list takes ownership through the unique_ptr; the pointer returned is only for use and
    // must not be deleted by the caller.
    return static_cast<TFieldDef*>(AddItem(std::make_unique<TFieldDef>(this)));
}

TFieldDef* TFieldDefs::Add(const AnsiString& name, TFieldType type, int size, bool required) {
    // The four setters below would each give notice of a definition that is only partly filled in.
    BeginUpdate();
    TFieldDef* def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
    EndUpdate();
    return def;
}

TFieldDef* TFieldDefs::Find(const AnsiString& name) const {
    auto* def = static_cast<TFieldDef*>(FindNamed(name));
    if (def == nullptr) DatabaseErrorFmt(kSFieldNotFound, {name});
    return def;
}

void TFieldDefs::Update() {
    // A list without a dataset has nothing to read from and keeps what was added by hand.
    if (Updated() || dataSet_ == nullptr) return;
    BeginUpdate();
    try {
        dataSet_->InitFieldDefs();
    } catch (...) {
        // Balances BeginUpdate() on the failing path too; otherwise the list would stay in its
        // updating state.
        EndUpdate();
        throw;
    }
    EndUpdate();
    // Reached only after a successful reading, so a failed one is tried again on the next call.
    SetUpdated(true);
}

void TFieldDefs::Assign(const TFieldDefs& source) {
    BeginUpdate();
    // The old definitions go first, so source must be a different list, and pointers to the old
    // definitions must not be used afterwards.
    Clear();
    for (int i = 0; i < source.Count(); ++i) AddFieldDef()->Assign(*source.Items(i));
    EndUpdate();
}

void TFieldDefs::Update(TCollectionItem* item) {
    // The base class does its own work before the listener runs.
    TDefCollection::Update(item);
    if (OnUpdate) OnUpdate(item);
}

// ---- TIndexDef ----------------------------------------------------------------------

TIndexDef::TIndexDef(TIndexDefs* owner) : TNamedItem(owner) {}

void TIndexDef::SetFields(const AnsiString& fields) {
    fields_ = fields;
    Changed();
}

void TIndexDef::SetDescFields(const AnsiString& fields) {
    descFields_ = fields;
    Changed();
}

void TIndexDef::SetCaseInsFields(const AnsiString& fields) {
    caseInsFields_ = fields;
    Changed();
}

void TIndexDef::SetExpression(const AnsiString& expression) {
    expression_ = expression;
    Changed();
}

void TIndexDef::SetOptions(TIndexOptions options) {
    options_ = options;
    Changed();
}

// Writes the members directly instead of through the setters, so that one Changed() at the end
// covers them.
void TIndexDef::Assign(const TCollectionItem& source) {
    const auto* def = dynamic_cast<const TIndexDef*>(&source);
    if (def == nullptr) return;
    SetName(def->Name());
    fields_ = def->fields_;
    descFields_ = def->descFields_;
    caseInsFields_ = def->caseInsFields_;
    expression_ = def->expression_;
    options_ = def->options_;
    Changed();
}

// ---- TIndexDefs ---------------------------------------------------------------------

TComponent* TIndexDefs::Owner() const {
    return dataSet_;
}

TIndexDef* TIndexDefs::AddIndexDef() {
    return static_cast<TIndexDef*>(AddItem(std::make_unique<TIndexDef>(this)));
}

TIndexDef* TIndexDefs::Add(const AnsiString& name, const AnsiString& fields,
                           TIndexOptions options) {
    BeginUpdate();
    TIndexDef* def = AddIndexDef();
    def->SetName(name);
    // With ixExpression the fields argument carries the expression, and Fields() stays empty; a
    // search for a non-empty field list therefore passes such an index by.
    if ((options & ixExpression) != 0) {
        def->SetExpression(fields);
    } else {
        def->SetFields(fields);
    }
    def->SetOptions(options);
    EndUpdate();
    return def;
}

TIndexDef* TIndexDefs::Find(const AnsiString& name) const {
    auto* def = static_cast<TIndexDef*>(FindNamed(name));
    if (def == nullptr) DatabaseErrorFmt(kSIndexNotFound, {name});
    return def;
}

TIndexDef* TIndexDefs::FindIndexForFields(const AnsiString& fields) const {
    for (int i = 0; i < Count(); ++i) {
        TIndexDef* def = Items(i);
        const AnsiString& own = def->Fields();
        // The length test comes first, so the comparison and the look at the character after the
        // prefix stay within own.
        if (own.size() < fields.size() || !rtl::AnsiSameText(own.substr(0, fields.size()), fields)) {
            continue;
        }
        // The prefix must end at a field boundary. A search for "NR" accepts "NR;DATUM", where a
        // ";" follows at position 2, but not "NRX;DATUM". The order of fields counts: "DATUM" does
        // not find "NR;DATUM".
        if (own.size() == fields.size() || own[fields.size()] == ';') return def;
    }
    return nullptr;
}

void TIndexDefs::Update() {
    if (Updated() || dataSet_ == nullptr) return;
    dataSet_->UpdateIndexDefs();
    // Not reached when the dataset raises, so the next call reads again.
    SetUpdated(true);
}

void TIndexDefs::Assign(const TIndexDefs& source) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i) AddIndexDef()->Assign(*source.Items(i));
    EndUpdate();
}

// ---- Check constraints -----------------------------------------------------------------

TCheckConstraint::TCheckConstraint(TCheckConstraints* owner) : TCollectionItem(owner) {}

AnsiString TCheckConstraint::DisplayName() const {
    // The imported text wins; the custom one shows only when nothing was imported.
    return ImportedConstraint.empty() ? CustomConstraint : ImportedConstraint;
}

void TCheckConstraint::Assign(const TCollectionItem& source) {
    const auto* other = dynamic_cast<const TCheckConstraint*>(&source);
    if (other == nullptr) return;
    Name = other->Name;
    CustomConstraint = other->CustomConstraint;
    ErrorMessage = other->ErrorMessage;
    FromDictionary = other->FromDictionary;
    ImportedConstraint = other->ImportedConstraint;
    // The members are public and assigning them gives no notice, so it is given here once for all
    // five.
    Changed();
}

TCheckConstraint* TCheckConstraints::Add() {
    return static_cast<TCheckConstraint*>(AddItem(std::make_unique<TCheckConstraint>(this)));
}

void TCheckConstraints::Assign(const TCheckConstraints& source) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
    EndUpdate();
}

}  // namespace db
