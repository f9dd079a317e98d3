#pragma once
// TDBGrid: a table of a dataset's records, one column per field, the
// dataset's current record selected. Choosing a row moves the dataset there.
//
// The grid reads the dataset's records in blocks of kBlock as they come into
// view: the first block when the dataset opens or changes, the next when the
// list is scrolled near its last row read or the dataset moves to a record
// not read yet. A long list costs what is shown, not what is stored.

#include <QTableWidget>

#include <functional>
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

    // Reads the records again (the first block).
    void Aktualisieren();
    // Whether records after the last row read remain.
    bool Weitere() const { return weitere_; }

    static constexpr int kBlock = 100;

protected:
    // Ctrl+End goes to the dataset's last record (the rows up to it are read).
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Link;
    void ZeileGewaehlt();
    void AktuelleZeileMarkieren();
    // Reads up to count records after the last row read.
    void WeitereLesen(int count);
    // Appends up to count records from where anfang puts the dataset (false:
    // nowhere), the dataset's own record kept.
    void BlockLesen(const std::function<bool(db::TDataSet&)>& anfang, int count);
    // Appends the dataset's current record as a row.
    void ZeileAnfuegen(const std::vector<db::TField*>& fields);
    void BeimRollen(int value);

    std::unique_ptr<Link> link_;
    std::vector<TColumn> columns_;
    std::map<rtl::AnsiString, rtl::AnsiString> masks_;
    std::vector<db::TBookmark> bookmarks_;
    std::vector<TColumn> shown_;
    bool reading_ = false;
    bool weitere_ = false;
};

}  // namespace ui
