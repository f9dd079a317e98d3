#pragma once
// The definitions a dataset reads from its source before it makes fields:
// field definitions, index definitions and check constraints.
//
// A field definition keeps its ID for its collection's life, so an engine
// definition bound to it by ID notices when it is gone.

#include <functional>

#include "platform/db/collection.h"
#include "platform/db/db_types.h"

namespace db {

class TComponent;
class TDataSet;
class TField;
class TFieldDefs;

class TFieldDef : public TNamedItem {
public:
    explicit TFieldDef(TFieldDefs* owner);

    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type);
    int Size() const { return size_; }
    void SetSize(int size);
    int Precision() const { return precision_; }
    void SetPrecision(int precision);
    // Required is the faRequired attribute.
    bool Required() const { return (attributes_ & faRequired) != 0; }
    void SetRequired(bool required);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes attributes);
    bool InternalCalcField() const { return internalCalc_; }
    void SetInternalCalcField(bool value);
    // The field number the source gave, else the position + 1.
    int FieldNo() const;
    void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
    TFieldDefs* FieldDefs() const;

    // A field of the dataset's class for this type, owned by owner.
    TField* CreateField(TComponent* owner);
    void Assign(const TCollectionItem& source) override;

private:
    TFieldType dataType_ = ftUnknown;
    int size_ = 0;
    int precision_ = 0;
    TFieldAttributes attributes_ = 0;
    bool internalCalc_ = false;
    int fieldNo_ = 0;
};

class TFieldDefs : public TDefCollection {
public:
    explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
    TDataSet* DataSet() const { return dataSet_; }
    TComponent* Owner() const override;

    TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(Item(index)); }
    TFieldDef* AddFieldDef();
    TFieldDef* Add(const AnsiString& name, TFieldType type, int size = 0, bool required = false);
    // Raises EDatabaseError "Feld '%s' nicht gefunden".
    TFieldDef* Find(const AnsiString& name) const;
    TFieldDef* FindById(int id) const { return static_cast<TFieldDef*>(FindItemID(id)); }
    // Reads the definitions from the dataset unless they are up to date.
    void Update();
    void Assign(const TFieldDefs& source);

    // Runs after every change of the list (the engine's definitions keep in
    // step through it); null for many.
    std::function<void(TCollectionItem*)> OnUpdate;

protected:
    void Update(TCollectionItem* item) override;

private:
    TDataSet* dataSet_;
};

class TIndexDefs;

class TIndexDef : public TNamedItem {
public:
    explicit TIndexDef(TIndexDefs* owner);

    // Field lists separated by ";".
    const AnsiString& Fields() const { return fields_; }
    void SetFields(const AnsiString& fields);
    const AnsiString& DescFields() const { return descFields_; }
    void SetDescFields(const AnsiString& fields);
    const AnsiString& CaseInsFields() const { return caseInsFields_; }
    void SetCaseInsFields(const AnsiString& fields);
    // An expression index keeps its expression instead of fields.
    const AnsiString& Expression() const { return expression_; }
    void SetExpression(const AnsiString& expression);
    TIndexOptions Options() const { return options_; }
    void SetOptions(TIndexOptions options);
    void Assign(const TCollectionItem& source) override;

private:
    AnsiString fields_;
    AnsiString descFields_;
    AnsiString caseInsFields_;
    AnsiString expression_;
    TIndexOptions options_ = 0;
};

class TIndexDefs : public TDefCollection {
public:
    explicit TIndexDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
    TDataSet* DataSet() const { return dataSet_; }
    TComponent* Owner() const override;

    TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(Item(index)); }
    TIndexDef* AddIndexDef();
    TIndexDef* Add(const AnsiString& name, const AnsiString& fields, TIndexOptions options);
    // Raises EDatabaseError "Index '%s' nicht gefunden".
    TIndexDef* Find(const AnsiString& name) const;
    // The first index whose fields begin with fields (without regard to
    // case), or null.
    TIndexDef* FindIndexForFields(const AnsiString& fields) const;
    // Reads the definitions from the dataset unless they are up to date.
    void Update();
    void Assign(const TIndexDefs& source);

private:
    TDataSet* dataSet_;
};

class TCheckConstraints;

class TCheckConstraint : public TCollectionItem {
public:
    explicit TCheckConstraint(TCheckConstraints* owner);

    // The constraint's name in its table (empty for one made here).
    AnsiString Name;
    AnsiString CustomConstraint;
    AnsiString ErrorMessage;
    AnsiString FromDictionary;
    AnsiString ImportedConstraint;

    AnsiString DisplayName() const override;
    void Assign(const TCollectionItem& source) override;
};

class TCheckConstraints : public TCollection {
public:
    TCheckConstraint* Items(int index) const { return static_cast<TCheckConstraint*>(Item(index)); }
    TCheckConstraint* Add();
    void Assign(const TCheckConstraints& source);
};

}  // namespace db
