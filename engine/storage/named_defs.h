#pragma once
// Named definitions a table header carries besides its columns: candidate keys
// (PRIMARY KEY, UNIQUE) and foreign keys.
//
// Stored forms:
// - headers up to level 4 keep a candidate key as its column references
//   "${a},${b}" and a foreign key's columns as comma texts;
// - level-5 headers keep the plain forms "a,b" (the W getters), read back by
//   the CreateW constructors, which mark foreign-key names with a leading "$".
// Names with "$" and without are the same column; the W getters strip it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/object_list.h"

namespace zad {

class TZadNamedDef : public TzfObject {
public:
    explicit TZadNamedDef(AnsiString name) : Name(std::move(name)) {}

    void SetName(const AnsiString& name) { Name = name; }
    // A new definition of the same class with equal contents, owned by the caller.
    virtual std::unique_ptr<TZadNamedDef> Clone() const = 0;

    AnsiString Name;
};

// An owning list of named definitions.
class TZadNamedDefs : public TzfObjectList {
public:
    TZadNamedDefs() : TzfObjectList(true) {}

    // Takes ownership; answers the index.
    int Add(std::unique_ptr<TZadNamedDef> def) { return TzfObjectList::Add(def.release()); }
    TZadNamedDef* GetItem(int index) const override {
        return static_cast<TZadNamedDef*>(TzfObjectList::GetItem(index));
    }
    // Index of the first definition whose name equals name ignoring ASCII letter
    // case, or -1.
    int IndexOfName(std::string_view name) const;
    // Removes and frees that definition; nothing when there is none.
    void DeleteByName(std::string_view name);
};

class TZadCandidateKeyDef : public TZadNamedDef {
public:
    // columnText: names separated by ",", each optionally "$name" or "${name}".
    TZadCandidateKeyDef(AnsiString name, uint8_t primary, std::string_view columnText);
    static std::unique_ptr<TZadCandidateKeyDef> CreateW(AnsiString name, uint8_t primary,
                                                        std::u16string_view columnText);

    void SetColumns(std::string_view text);
    void AddColumn(const AnsiString& name) { Columns.push_back(name); }
    // "a,b": the names without a leading "$", unquoted.
    WideString GetColumnsW() const;
    // "${a},${b}": the form headers up to level 4 store.
    AnsiString GetColumnReferences() const;

    std::unique_ptr<TZadNamedDef> Clone() const override;

    uint8_t Primary;  // 1 primary key, 0 unique key
    std::vector<AnsiString> Columns;
};

// The referential actions of ON UPDATE and ON DELETE.
constexpr uint8_t kForeignKeyNoAction = 0;
constexpr uint8_t kForeignKeyCascade = 3;

class TZadForeignKeyDef : public TZadNamedDef {
public:
    // Both column texts are comma texts (see ReadCommaText).
    TZadForeignKeyDef(AnsiString name, uint8_t deleteAction, uint8_t updateAction,
                      std::string_view parentColumnText, AnsiString parentTable,
                      std::string_view columnText);
    // As above from wide comma texts; every name then gets a leading "$".
    static std::unique_ptr<TZadForeignKeyDef> CreateW(AnsiString name, uint8_t deleteAction,
                                                      uint8_t updateAction,
                                                      std::u16string_view parentColumns,
                                                      AnsiString parentTable,
                                                      std::u16string_view columns);

    void AddColumn(const AnsiString& name) { Columns.push_back(name); }
    void AddParentColumn(const AnsiString& name) { ParentColumns.push_back(name); }
    void SetParentTable(const AnsiString& name) { ParentTable = name; }
    void SetUpdateAction(uint8_t value) { UpdateAction = value; }
    void SetDeleteAction(uint8_t value) { DeleteAction = value; }

    // Comma texts of the lists, names as stored.
    AnsiString GetColumns() const;
    AnsiString GetParentColumns() const;
    // "a,b": names without a leading "$", unquoted.
    WideString GetColumnsW() const;
    WideString GetParentColumnsW() const;

    std::unique_ptr<TZadNamedDef> Clone() const override;

    std::vector<AnsiString> Columns;
    AnsiString ParentTable;
    std::vector<AnsiString> ParentColumns;
    uint8_t UpdateAction;
    uint8_t DeleteAction;
    // Filled by the engine table when it opens (not cloned): the index slot
    // of the child columns, the parent relation's slot and the parent's index
    // slot; -1 and 0 until then.
    int16_t ChildIndex = -1;
    uint16_t ParentRelation = 0;
    int16_t ParentIndex = -1;
};

// Comma texts: items are separated by "," or by blanks outside double quotes;
// a double-quoted item may hold blanks and commas, and "" inside it stands for
// one quote. Two commas in a row, or a comma at the end, give an empty item.
std::vector<AnsiString> ReadCommaText(std::string_view text);
// Joins items by ","; an item holding a blank, a comma, a double quote or a
// control character is written in double quotes with inner quotes doubled.
AnsiString WriteCommaText(const std::vector<AnsiString>& items);

}  // namespace zad
