#pragma once
// TDBGrid: a table of a dataset's records, one column per field, the
// dataset's current record selected. Choosing a row moves the dataset there.
//
// The grid reads every record the dataset shows when the dataset opens or
// changes (its scrolls only move the selection), so it suits the lists of a
// form: a few thousand rows.

#include <QTableWidget>

#include <map>
#include <memory>

#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"

namespace ui {

struct TColumn {
    rtl::AnsiString FieldName;
    // Empty: the field's name.
    rtl::AnsiString Title;
    // Pixels; 0 leaves Qt's width.
    int Width = 0;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment TitleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class TDBGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void SetDataSource(db::TDataSource* source);
    // The linked dataset; null without a source.
    db::TDataSet* DataSet() const;
    // No columns: one for every field of the dataset.
    void SetColumns(std::vector<TColumn> columns);
    const std::vector<TColumn>& Columns() const { return columns_; }
    // The field's cells show text instead of the value (a password column
    // never shows what is stored); an empty text shows the value again.
    void SetMask(const rtl::AnsiString& fieldName, const rtl::AnsiString& text);

    // Reads the records again.
    void Aktualisieren();

private:
    class Link;
    void ZeileGewaehlt();
    void AktuelleZeileMarkieren();

    std::unique_ptr<Link> link_;
    std::vector<TColumn> columns_;
    std::map<rtl::AnsiString, rtl::AnsiString> masks_;
    std::vector<db::TBookmark> bookmarks_;
    bool reading_ = false;
};

}  // namespace ui
