#pragma once
// TDBGridEditor: typing into a cell of a TDBGrid writes the field of the
// row's record: the dataset goes into edit (or stays in insert) when the
// cell's editor opens, and the next post, scroll or closing writes the
// row. An empty dataset takes nothing. A record that refuses the edit
// (another session edits it) opens no editor: the engine's message is
// shown before anything is typed.

#include <QStyledItemDelegate>

#include "platform/ui/db_grid.h"

namespace ui {

// Puts the dataset's current record into edit state for a cell editor
// that is about to open (nothing when it is edited already or empty);
// false, with the failure's message shown, when the record refuses.
bool ZelleBearbeiten(db::TDataSet& dataSet);

class TDBGridEditor : public QStyledItemDelegate {
public:
    // maxLength 0: no limit.
    explicit TDBGridEditor(TDBGrid& grid, int maxLength = 0);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    // The column's field of the open dataset; null otherwise.
    db::TField* Feld(const QModelIndex& index) const;

    TDBGrid& grid_;
    int maxLength_;
};

}  // namespace ui
