#include "platform/ui/db_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include "platform/db/field.h"
#include "platform/ui/qt_text.h"

namespace ui {

class TDBGrid::Link : public db::TDataLink {
public:
    explicit Link(TDBGrid& grid) : grid_(grid) {}

protected:
    void ActiveChanged() override { grid_.Aktualisieren(); }
    void DataSetChanged() override { grid_.Aktualisieren(); }
    void DataSetScrolled(int) override { grid_.AktuelleZeileMarkieren(); }
    void RecordChanged(db::TField*) override {
        if (!grid_.reading_) grid_.Aktualisieren();
    }

private:
    TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent) : QTableWidget(parent), link_(std::make_unique<Link>(*this)) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setVisible(false);
    connect(this, &QTableWidget::itemSelectionChanged, this, &TDBGrid::ZeileGewaehlt);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TDBGrid::BeimRollen);
}

TDBGrid::~TDBGrid() {
    link_->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    Aktualisieren();
}

db::TDataSet* TDBGrid::DataSet() const {
    return link_->DataSet();
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
    columns_ = std::move(columns);
    Aktualisieren();
}

void TDBGrid::SetMask(const rtl::AnsiString& fieldName, const rtl::AnsiString& text) {
    if (text.empty()) {
        masks_.erase(fieldName);
    } else {
        masks_[fieldName] = text;
    }
    Aktualisieren();
}

void TDBGrid::Aktualisieren() {
    if (reading_) return;
    db::TDataSet* source = link_->DataSet();
    // Walking the records would end an edit: the grid reads again once the
    // record is posted or cancelled.
    if (source != nullptr && source->Active() && source->State() != db::dsBrowse) return;
    reading_ = true;
    clear();
    setRowCount(0);
    bookmarks_.clear();
    db::TDataSet* ds = link_->DataSet();
    std::vector<TColumn> columns = columns_;
    if (ds != nullptr && ds->Active() && columns.empty()) {
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TColumn column;
            column.FieldName = ds->Fields().Fields(i)->FieldName();
            columns.push_back(column);
        }
    }
    setColumnCount(static_cast<int>(columns.size()));
    for (size_t c = 0; c < columns.size(); ++c) {
        const TColumn& col = columns[c];
        auto* title = new QTableWidgetItem(ToQt(col.Title.empty() ? col.FieldName : col.Title));
        title->setTextAlignment(col.TitleAlignment);
        setHorizontalHeaderItem(static_cast<int>(c), title);
        if (col.Width > 0) setColumnWidth(static_cast<int>(c), col.Width);
    }
    shown_ = columns;
    weitere_ = false;
    if (ds != nullptr && ds->Active()) {
        try {
            BlockLesen(
                [](db::TDataSet& d) {
                    d.First();
                    return true;
                },
                kBlock);
        } catch (...) {
            reading_ = false;
            throw;
        }
    } else {
        setRowCount(0);
    }
    reading_ = false;
    AktuelleZeileMarkieren();
}

void TDBGrid::ZeileAnfuegen(const std::vector<db::TField*>& fields) {
    db::TDataSet* ds = link_->DataSet();
    const int row = rowCount();
    insertRow(row);
    bookmarks_.push_back(ds->GetBookmark());
    for (size_t c = 0; c < fields.size(); ++c) {
        const auto mask = masks_.find(shown_[c].FieldName);
        const rtl::AnsiString text = mask != masks_.end() ? mask->second
                                     : fields[c]          ? fields[c]->DisplayText()
                                                          : rtl::AnsiString();
        auto* item = new QTableWidgetItem(ToQt(text));
        item->setTextAlignment(shown_[c].Alignment);
        setItem(row, static_cast<int>(c), item);
    }
}

void TDBGrid::WeitereLesen(int count) {
    db::TDataSet* ds = link_->DataSet();
    if (!weitere_ || reading_ || ds == nullptr || !ds->Active() || bookmarks_.empty() ||
        ds->State() != db::dsBrowse) {
        return;
    }
    reading_ = true;
    try {
        BlockLesen(
            [this](db::TDataSet& d) {
                if (!d.BookmarkValid(bookmarks_.back())) return false;
                d.GotoBookmark(bookmarks_.back());
                d.Next();
                return true;
            },
            count);
    } catch (...) {
        reading_ = false;
        throw;
    }
    reading_ = false;
}

void TDBGrid::BlockLesen(const std::function<bool(db::TDataSet&)>& anfang, int count) {
    db::TDataSet* ds = link_->DataSet();
    std::vector<db::TField*> fields;
    for (const TColumn& col : shown_) fields.push_back(ds->FindField(col.FieldName));
    const db::TBookmark here = ds->GetBookmark();
    ds->DisableControls();
    try {
        weitere_ = false;
        if (anfang(*ds)) {
            for (int n = 0; n < count && !ds->Eof(); ++n, ds->Next()) ZeileAnfuegen(fields);
            weitere_ = !ds->Eof();
        }
        if (!here.empty() && ds->BookmarkValid(here)) ds->GotoBookmark(here);
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    db::TDataSet* ds = link_->DataSet();
    if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier) && ds != nullptr &&
        ds->Active() && ds->State() == db::dsBrowse) {
        ds->Last();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TDBGrid::BeimRollen(int value) {
    if (weitere_ && value >= verticalScrollBar()->maximum() - 2) WeitereLesen(kBlock);
}

void TDBGrid::AktuelleZeileMarkieren() {
    db::TDataSet* ds = link_->DataSet();
    if (reading_ || ds == nullptr || !ds->Active() || ds->IsEmpty()) return;
    const db::TBookmark here = ds->GetBookmark();
    size_t row = 0;
    for (;;) {
        for (; row < bookmarks_.size(); ++row) {
            if (bookmarks_[row] == here) {
                reading_ = true;
                selectRow(static_cast<int>(row));
                reading_ = false;
                return;
            }
        }
        // The record lies beyond the rows read: read on up to it.
        if (!weitere_) return;
        WeitereLesen(kBlock);
        if (row == bookmarks_.size()) return;
    }
}

void TDBGrid::ZeileGewaehlt() {
    db::TDataSet* ds = link_->DataSet();
    if (reading_ || ds == nullptr || !ds->Active()) return;
    const int row = currentRow();
    if (row < 0 || row >= static_cast<int>(bookmarks_.size())) return;
    reading_ = true;
    try {
        ds->GotoBookmark(bookmarks_[row]);
    } catch (...) {
        reading_ = false;
        throw;
    }
    reading_ = false;
}

}  // namespace ui
