#pragma once
// The engine's view of a dataset's field definitions, and the definition
// collections of foreign keys and full-text indexes.
//
// A TZadFieldDef is bound by ID to one item of the dataset's platform field
// definitions and reads Name, Size, Precision and Required from it; its own
// are the engine's data type, the column's number, flags, place in the
// record buffer and the texts of the column. When the platform item is gone
// (its collection was cleared), reading a bound property raises
// "FieldDef does not exist.". Freeing a TZadFieldDef frees its platform item.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/access/zad_types.h"
#include "platform/db/collection.h"
#include "platform/db/field_defs.h"

namespace db {
class TDataSet;
}

namespace dac {

class TZadFieldDefs;

// Bit 6 of the column flags.
constexpr uint8_t kColumnFlagSpecial = 0x40;

class TZadFieldDef : public db::TCollectionItem {
public:
    // Bound to a new platform definition.
    explicit TZadFieldDef(TZadFieldDefs* defs);
    // Bound to the platform definition of that ID; a negative ID adds one.
    TZadFieldDef(TZadFieldDefs* defs, int fieldDefId);
    ~TZadFieldDef() override;

    // The bound platform definition; null when it is gone.
    db::TFieldDef* FieldDef() const;
    int FieldDefId() const { return fieldDefId_; }

    AnsiString Name() const;
    void SetName(const AnsiString& name);
    int Size() const;
    void SetSize(int size);
    int Precision() const;
    void SetPrecision(int precision);
    bool Required() const;
    void SetRequired(bool required);
    // Kept in step with the platform type: when it no longer maps to the
    // platform definition's type, it becomes the platform type's.
    TZadDataType DataTypeZad();
    // Sets the platform type too; a new Enum or AutoInc definition without
    // a TypeDetail gets "one,two,three" or "$1".
    void SetDataTypeZad(TZadDataType type);
    bool IsSpecial() const { return (Flags & kColumnFlagSpecial) != 0; }
    void SetIsSpecial(bool value);

    int16_t ColumnNumber = 0;
    uint8_t Flags = 0;
    int16_t Offset = 0;
    int16_t StoredSize = 0;
    AnsiString CalcExpression;
    // What the type needs beyond its size: a link's or relation's target
    // table, an enum's items, an AutoInc's start ("$1").
    AnsiString TypeDetail;

    // From a TZadFieldDef: every published property, the column number,
    // flags, CalcExpression and TypeDetail.
    void Assign(const db::TCollectionItem& source) override;
    // From a platform definition: name, type, size, precision, attributes
    // and the internal-calculation flag.
    void AssignFieldDef(const db::TFieldDef& source);
    AnsiString DisplayName() const override;

private:
    db::TFieldDef& Bound() const;
    TZadFieldDefs* Defs() const;

    int fieldDefId_;
    TZadDataType dataTypeZad_ = dtUnknown;
};

class TZadFieldDefs : public db::TCollection {
public:
    explicit TZadFieldDefs(db::TDataSet* dataSet) : dataSet_(dataSet) {}
    // The definitions go while the dataset's platform definitions exist.
    ~TZadFieldDefs() override { Clear(); }
    db::TDataSet* DataSet() const { return dataSet_; }
    db::TComponent* Owner() const override;
    db::TFieldDefs& PlatformDefs() const;

    // A definition bound to a new platform definition.
    TZadFieldDef* AddFieldDef(const AnsiString& name, TZadDataType type, bool required, int size);
    // The number of platform definitions.
    int Count() const;
    // The definition bound to the platform definition at index (made when
    // none is), its type kept in step.
    TZadFieldDef* Items(int index);
    TZadFieldDef* Find(const AnsiString& name);
    TZadFieldDef* FindById(int fieldDefId) const;
    int IndexOf(const AnsiString& name) const;
    void Assign(const TZadFieldDefs& source);
    void Assign(const db::TFieldDefs& source);
    // Frees every definition with its platform definition.
    void ClearAll();

private:
    db::TDataSet* dataSet_;
    // Whether the definitions stand in the order of their platform IDs (as
    // they are added), checked again after the list changed.
    mutable bool boundIdsAscending_ = false;
    mutable uint64_t boundIdsChecked_ = ~uint64_t{0};
};

class TZadForeignKeyDef : public db::TNamedItem {
public:
    explicit TZadForeignKeyDef(db::TCollection* owner) : TNamedItem(owner) {}
    AnsiString ParentTableName;
    // Column lists separated by ";".
    AnsiString ParentFields;
    AnsiString ChildFields;
    TZadForeignKeyAction UpdateAction = tiaReject;
    TZadForeignKeyAction DeleteAction = tiaReject;
    void Assign(const db::TCollectionItem& source) override;
};

class TZadFulltextIndexDef : public db::TNamedItem {
public:
    explicit TZadFulltextIndexDef(db::TCollection* owner) : TNamedItem(owner) {}
    // Separated by ";".
    AnsiString Fields;
    AnsiString Dictionary;
    TZadFulltextIndexOptions Options = 0;
    int16_t MinRelevance = 0;
    void Assign(const db::TCollectionItem& source) override;
};

// A definition collection that reads its items from the engine on Update
// (through OnRead, which the table component sets) unless up to date.
template <typename T>
class TZadDefCollection : public db::TDefCollection {
public:
    T* Items(int index) const { return static_cast<T*>(Item(index)); }
    T* Add() { return static_cast<T*>(AddItem(std::make_unique<T>(this))); }
    // Clears, then copies every property of each source item.
    void Assign(const TZadDefCollection& source) {
        BeginUpdate();
        Clear();
        for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
        EndUpdate();
    }
    void Update() {
        if (Updated()) return;
        if (OnRead) OnRead();
        SetUpdated(true);
    }
    std::function<void()> OnRead;
};

using TZadForeignKeyDefs = TZadDefCollection<TZadForeignKeyDef>;
using TZadFulltextIndexDefs = TZadDefCollection<TZadFulltextIndexDef>;

}  // namespace dac
