/*
 * Lets the text of a grid cell be typed over. Opening the editor puts the current record into edit
 * state, and closing it writes the text into the field, then hands the field's own text to the
 * grid's model. The column's field is looked up by name at each step, so a dataset closed in
 * between gives null and nothing is written.
 */
#include "platform/ui/db_grid_editor.h"

#include <QLineEdit>

#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/qt_text.h"

namespace ui {

bool ZelleBearbeiten(db::TDataSet& dataSet) {
    // True means the editor may open, not that a record is now in edit: a closed, empty or already
    // edited dataset passes untouched.
    if (!dataSet.Active() || dataSet.State() != db::dsBrowse || dataSet.IsEmpty()) return true;
    try {
        dataSet.EditNow();
    } catch (const db::EAbort&) {
        return false;
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
    return true;
}

TDBGridEditor::TDBGridEditor(TDBGrid& grid, int maxLength)
    : QStyledItemDelegate(&grid), grid_(grid), maxLength_(maxLength) {}

QWidget* TDBGridEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex& index) const {
    // A field found implies a dataset, so the dereference that follows holds.
    if (Feld(index) != nullptr && !ZelleBearbeiten(*grid_.DataSet())) return nullptr;
    auto* edit = new QLineEdit(parent);
    if (maxLength_ > 0) FeldgrenzeSetzen(*edit, maxLength_);
    return edit;
}

void TDBGridEditor::setEditorData(QWidget* editor, const QModelIndex& index) const {
    db::TField* field = Feld(index);
    static_cast<QLineEdit*>(editor)->setText(field == nullptr ? QString() : ToQt(field->AsString()));
}

void TDBGridEditor::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    db::TField* field = Feld(index);
    if (field == nullptr) return;
    db::TDataSet& ds = *grid_.DataSet();
    // The dataset can be back in browse by the time the text arrives; the field is set only after
    // Edit().
    if (ds.State() == db::dsBrowse) {
        if (ds.IsEmpty()) return;
        ds.Edit();
    }
    field->SetAsString(FromQt(static_cast<QLineEdit*>(editor)->text()));
    model->setData(index, ToQt(field->AsString()));
}

db::TField* TDBGridEditor::Feld(const QModelIndex& index) const {
    db::TDataSet* ds = grid_.DataSet();
    const auto& columns = grid_.Columns();
    if (ds == nullptr || !ds->Active() || index.column() < 0 || index.column() >= static_cast<int>(columns.size())) {
        return nullptr;
    }
    return ds->FindField(columns[static_cast<size_t>(index.column())].FieldName);
}

}  // namespace ui
