#pragma once
// TDBGrid: a table of a dataset's records, one column per field, the
// dataset's current record selected. Choosing a row moves the dataset there
// (a record being inserted or edited is posted first, and the list shows it).
//
// The grid is a view over a model that holds no more than what was shown:
// it takes the number of rows from the dataset's record count and reads the
// records of a row only when the view asks for it, a block of kBlock rows at
// a time, walking from the nearest place it knows (the first record, the
// last, or a row read before). A long list costs what is shown, not what is
// stored: Ctrl+End reads the last block, not every row up to it. A dataset
// that cannot count its records is read block after block as the list is
// scrolled (Weitere()).

#include <QColor>
#include <QTableView>

#include <cstdint>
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

class TDBGrid : public QTableView {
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
    // A column title's background; an invalid colour gives the style's own.
    // Kept until the columns change.
    void SetTitleColor(int column, const QColor& color);
    QColor TitleColor(int column) const;

    // Counts and reads the records again.
    void Aktualisieren();
    // An empty row after the records for the record being inserted, made
    // the current row; it goes when the insert is posted or cancelled.
    void NeueZeile();
    // Whether records after the last row read remain (a dataset that does
    // not know its record count).
    bool Weitere() const { return weitere_; }
    // How many rows' texts are held now.
    int GeleseneZeilen() const;

    int rowCount() const;
    int columnCount() const;
    int currentRow() const;
    void setCurrentCell(int row, int column);

    static constexpr int kBlock = 100;
    using QTableView::edit;

protected:
    // Ctrl+End goes to the dataset's last record.
    void keyPressEvent(QKeyEvent* event) override;
    // A cell editor on a text field takes no more characters than the field
    // holds, unless its delegate set a limit of its own.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    class Link;
    class Modell;
    struct Block {
        std::vector<db::TBookmark> Marken;
        std::vector<std::vector<QString>> Texte;
        uint64_t Benutzt = 0;
    };

    // Counts the records and forgets the rows read; with spalten the
    // columns are made anew too (titles, widths, title colours).
    void Neu(bool spalten);
    // Reads the next block of a dataset that does not know its count.
    void WeitereLesen();
    // Reads the rows on show at once: a record inserted or edited next
    // keeps the dataset from being walked, and the rows would show empty
    // until it is posted.
    void SichtbareLesen();
    void BeimRollen(int value);
    // The text of a cell; reads the row's block first when needed.
    QString Zelle(int row, int column);
    // The block holding row, read when missing (null when it cannot be).
    Block* BlockVon(int row);
    Block* BlockLesen(int nummer);
    // Reads the dataset's current record into the block's row.
    void ZeileLesen(Block& block, size_t zeile, const std::vector<db::TField*>& fields);
    void Vergessen(int nummer);
    // The row of the dataset's current record; -1 when it cannot be found.
    int ZeileDesSatzes();
    int SatzSuchen(const db::TBookmark& here);
    void ZeileGewaehlt();
    void AktuelleZeileMarkieren();
    std::vector<TColumn> Spalten() const;
    // The rows' count of a dataset that knows it, else -1.
    static int Anzahl(db::TDataSet& ds);

    std::unique_ptr<Link> link_;
    Modell* model_ = nullptr;
    std::vector<TColumn> columns_;
    std::map<rtl::AnsiString, rtl::AnsiString> masks_;
    std::vector<TColumn> shown_;
    std::vector<QColor> titleColors_;
    std::map<int, Block> bloecke_;
    std::map<db::TBookmark, int> zeileVon_;
    std::map<std::pair<int, int>, QString> geaendert_;
    // Rows of the model (the records counted, or read so far).
    int zeilen_ = 0;
    bool gezaehlt_ = false;
    bool neu_ = false;
    bool reading_ = false;
    bool weitere_ = false;
    // A read found fewer records than counted: counted again once.
    bool nachgezaehlt_ = false;
    uint64_t uhr_ = 0;
    // The dataset's current record and its row, once known: a place to
    // walk from besides the ends and the blocks.
    int ankerZeile_ = -1;
    db::TBookmark ankerMarke_;
};

}  // namespace ui
