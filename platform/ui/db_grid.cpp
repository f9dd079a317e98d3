/*
 * Shows a dataset's records as a table without holding them all: cell texts come from cached
 * blocks of kBlock rows, and a missing block is read by walking the dataset and returning to its
 * record. A dataset that knows its record count gets all its rows at once; one that doesn't grows
 * by a block as the list is scrolled. Changes in the dataset pass through Link to Neu, which drops
 * what was read and lays the rows out again. The current row is kept in step both ways, by
 * AktuelleZeileMarkieren and ZeileGewaehlt, with reading_ stopping each from setting off the
 * other.
 */
#include "platform/ui/db_grid.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <functional>

#include "platform/db/field.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/qt_text.h"

namespace ui {

namespace {

// Blocks kept while the list is scrolled about; the least recently shown
// goes first.
constexpr size_t kMaxBloecke = 64;

// One difference makes Neu reset the whole model, which also clears the title colours, so every
// member that shows in the layout counts here.
bool Gleich(const TColumn& a, const TColumn& b) {
    return a.FieldName == b.FieldName && a.Title == b.Title && a.Width == b.Width &&
           a.Alignment == b.Alignment && a.TitleAlignment == b.TitleAlignment;
}

// The grid's own walks through the records are no moves of the user's: they
// end on the record they started from, the dataset's scroll events stay
// quiet and its controls hear of it once, at the end.
void StillGehen(db::TDataSet& ds, bool& reading, const std::function<void()>& weg) {
    db::TDataSet::TDataSetNotifyEvent before = std::move(ds.BeforeScroll);
    db::TDataSet::TDataSetNotifyEvent after = std::move(ds.AfterScroll);
    // Moving a handler out does not promise to leave it empty, hence the explicit clearing.
    ds.BeforeScroll = nullptr;
    ds.AfterScroll = nullptr;
    // The order matters: EnableControls sends its notification while reading is still set, so the
    // grid's own link ignores it. With reading cleared first, the grid would throw away the block
    // it has just read.
    const auto ende = [&] {
        ds.BeforeScroll = std::move(before);
        ds.AfterScroll = std::move(after);
        ds.EnableControls();
        reading = false;
    };
    // The flag is set to false at the end, not to its former value, so walks must not nest:
    // BlockLesen and AktuelleZeileMarkieren turn back while it is set.
    reading = true;
    ds.DisableControls();
    try {
        weg();
    } catch (...) {
        // A failed walk still gives back the handlers and the controls before the error goes on.
        // Returning to the starting record is left to weg.
        ende();
        throw;
    }
    ende();
}

}  // namespace

// Tells a change of the records, which costs a new reading, from a mere scroll, which moves the
// marked row and keeps the blocks.
class TDBGrid::Link : public db::TDataLink {
public:
    explicit Link(TDBGrid& grid) : grid_(grid) {}

protected:
    void ActiveChanged() override { Neu(); }
    void DataSetChanged() override { Neu(); }
    void DataSetScrolled(int) override { grid_.AktuelleZeileMarkieren(); }
    void RecordChanged(db::TField*) override {
        if (!grid_.reading_) Neu();
    }

private:
    // Clearing nachgezaehlt_ allows one more recount after a real change. The recount queued by
    // BlockLesen calls Aktualisieren directly and leaves the flag set, so a count that never fits
    // the records does not loop.
    void Neu() {
        if (grid_.reading_) return;
        grid_.nachgezaehlt_ = false;
        grid_.Aktualisieren();
    }

    TDBGrid& grid_;
};

// Holds no data of its own: counts, texts and colours are looked up in the grid on each call, so
// the grid must announce its changes through the helpers at the end of this class.
class TDBGrid::Modell : public QAbstractTableModel {
public:
    explicit Modell(TDBGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // The row added by NeueZeile comes after the records and is not part of zeilen_.
        return parent.isValid() ? 0 : grid_.zeilen_ + (grid_.neu_ ? 1 : 0);
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(grid_.shown_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const auto c = static_cast<size_t>(index.column());
        if (role == Qt::TextAlignmentRole) return static_cast<int>(grid_.shown_[c].Alignment);
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        // Typed text is looked up first, so it covers the stored text, and in the new row it is
        // the one source of text.
        const auto geaendert = grid_.geaendert_.find({index.row(), index.column()});
        if (geaendert != grid_.geaendert_.end()) return geaendert->second;
        if (index.row() >= grid_.zeilen_) return QString();
        // This may walk the dataset, even during painting, when the row's block is not in the
        // cache.
        return grid_.Zelle(index.row(), index.column());
    }

    // An editor's text stays on show until the dataset is read again.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || (role != Qt::EditRole && role != Qt::DisplayRole)) return false;
        // The text goes into the grid's overlay and not into the dataset; Neu clears the overlay.
        grid_.geaendert_[{index.row(), index.column()}] = value.toString();
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical) {
            return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
        }
        if (section < 0 || section >= static_cast<int>(grid_.shown_.size())) return {};
        const TColumn& col = grid_.shown_[static_cast<size_t>(section)];
        switch (role) {
            case Qt::DisplayRole:
                return ToQt(col.Title.empty() ? col.FieldName : col.Title);
            case Qt::TextAlignmentRole:
                return static_cast<int>(col.TitleAlignment);
            case Qt::BackgroundRole: {
                const QColor farbe = grid_.TitleColor(section);
                return farbe.isValid() ? QVariant(QBrush(farbe)) : QVariant();
            }
            default:
                return {};
        }
    }

    // Qt wants the old counts to hold at the begin call and the new ones at the end call. Changes
    // to zeilen_, neu_ and shown_ therefore belong inside aendern, here and in the two methods
    // below.
    void Zuruecksetzen(const std::function<void()>& aendern) {
        beginResetModel();
        aendern();
        endResetModel();
    }
    void Entfernen(int first, int last, const std::function<void()>& aendern) {
        beginRemoveRows(QModelIndex(), first, last);
        aendern();
        endRemoveRows();
    }
    void Einfuegen(int first, int last, const std::function<void()>& aendern) {
        beginInsertRows(QModelIndex(), first, last);
        aendern();
        endInsertRows();
    }
    void TitelGeaendert(int first, int last) { emit headerDataChanged(Qt::Horizontal, first, last); }

private:
    TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), link_(std::make_unique<Link>(*this)) {
    model_ = new Modell(*this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // setModel creates the selection model, so this connection has to come after it; another
    // setModel would leave it attached to the old one.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ZeileGewaehlt(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TDBGrid::BeimRollen);
}

TDBGrid::~TDBGrid() {
    // Detached first, so that no notification reaches the grid while its members are being
    // destroyed.
    link_->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    Neu(true);
}

db::TDataSet* TDBGrid::DataSet() const {
    return link_->DataSet();
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
    columns_ = std::move(columns);
    Neu(true);
}

// The text stands in for the field's value in every row of the column; an empty text lifts the
// mask. Blocks hold finished texts, so they have to be read again for it to show.
void TDBGrid::SetMask(const rtl::AnsiString& fieldName, const rtl::AnsiString& text) {
    if (text.empty()) {
        masks_.erase(fieldName);
    } else {
        masks_[fieldName] = text;
    }
    Neu(false);
}

// Colours belong to the present column layout: Neu sets them all back to none when it resets the
// columns, so they are to be set after that. A column out of range is ignored.
void TDBGrid::SetTitleColor(int column, const QColor& color) {
    if (column < 0 || column >= static_cast<int>(titleColors_.size())) return;
    titleColors_[static_cast<size_t>(column)] = color;
    model_->TitelGeaendert(column, column);
}

QColor TDBGrid::TitleColor(int column) const {
    if (column < 0 || column >= static_cast<int>(titleColors_.size())) return {};
    return titleColors_[static_cast<size_t>(column)];
}

int TDBGrid::rowCount() const {
    return model_->rowCount();
}

int TDBGrid::columnCount() const {
    return model_->columnCount();
}

int TDBGrid::currentRow() const {
    return currentIndex().row();
}

// Works like a click: the change of row reaches ZeileGewaehlt and moves the dataset, unless
// reading_ is set.
void TDBGrid::setCurrentCell(int row, int column) {
    setCurrentIndex(model_->index(row, column));
}

// Counts the rows held in the cache, which can be fewer than the list shows and drops when a block
// is evicted.
int TDBGrid::GeleseneZeilen() const {
    int n = 0;
    for (const auto& [nummer, block] : bloecke_) n += static_cast<int>(block.Marken.size());
    return n;
}

void TDBGrid::Aktualisieren() {
    Neu(false);
}

// Columns set by the caller win; without them an open dataset gives one for each field, its title
// left empty so that the header falls back to the field name.
std::vector<TColumn> TDBGrid::Spalten() const {
    std::vector<TColumn> columns = columns_;
    db::TDataSet* ds = link_->DataSet();
    if (ds != nullptr && ds->Active() && columns.empty()) {
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TColumn column;
            column.FieldName = ds->Fields().Fields(i)->FieldName();
            columns.push_back(column);
        }
    }
    return columns;
}

// Any negative count becomes -1, which Neu takes as "not counted" and answers by reading on block
// by block.
int TDBGrid::Anzahl(db::TDataSet& ds) {
    const int n = ds.RecordCount();
    return n >= 0 ? n : -1;
}

void TDBGrid::Neu(bool spalten) {
    if (reading_) return;
    db::TDataSet* ds = link_->DataSet();
    // Walking the records would end an edit: the grid reads again once the
    // record is posted or cancelled.
    if (ds != nullptr && ds->Active() && ds->State() != db::dsBrowse) return;
    const bool offen = ds != nullptr && ds->Active();
    std::vector<TColumn> columns = Spalten();
    // The sizes are compared first because std::equal reads as many entries of shown_ as columns
    // has.
    spalten = spalten || columns.size() != shown_.size() ||
              !std::equal(columns.begin(), columns.end(), shown_.begin(), Gleich);
    const int anzahl = offen ? Anzahl(*ds) : 0;
    // Runs inside a model change, as it takes the row count to 0. A closed dataset ends up with
    // both gezaehlt_ and weitere_ false, so nothing is read for it.
    const auto vergessen = [this, anzahl, offen] {
        bloecke_.clear();
        zeileVon_.clear();
        geaendert_.clear();
        ankerZeile_ = -1;
        ankerMarke_.clear();
        neu_ = false;
        gezaehlt_ = offen && anzahl >= 0;
        weitere_ = offen && anzahl < 0;
        zeilen_ = 0;
    };
    // Removing rows moves the view's current row; without the flag ZeileGewaehlt would take that
    // for the user's choice and move the dataset.
    reading_ = true;
    if (spalten) {
        model_->Zuruecksetzen([&] {
            vergessen();
            shown_ = std::move(columns);
            titleColors_.assign(shown_.size(), QColor());
            if (gezaehlt_) zeilen_ = anzahl;
        });
        for (size_t c = 0; c < shown_.size(); ++c) {
            if (shown_[c].Width > 0) setColumnWidth(static_cast<int>(c), shown_[c].Width);
        }
        if (!shown_.empty()) model_->TitelGeaendert(0, static_cast<int>(shown_.size()) - 1);
    } else {
        // The columns stay, and with them the widths the user gave them.
        const int alt = rowCount();
        // With 120 old rows and 80 new ones, rows 0 to 119 go and rows 0 to 79 come. Empty ranges
        // are skipped, since Qt's begin calls need a last row not before the first.
        if (alt > 0) {
            model_->Entfernen(0, alt - 1, vergessen);
        } else {
            vergessen();
        }
        if (gezaehlt_ && anzahl > 0) model_->Einfuegen(0, anzahl - 1, [&] { zeilen_ = anzahl; });
    }
    reading_ = false;
    // reading_ has to be off by now, or WeitereLesen would return at once. The marking comes
    // before the visible rows are read because it may scroll the view.
    if (!gezaehlt_) WeitereLesen();
    AktuelleZeileMarkieren();
    SichtbareLesen();
}

void TDBGrid::SichtbareLesen() {
    // A hidden grid shows no rows: it reads when it paints.
    if (!gezaehlt_ || zeilen_ == 0 || !isVisible()) return;
    const int oben = std::max(0, rowAt(0));
    int unten = rowAt(std::max(0, viewport()->height() - 1));
    // rowAt gives -1 when the list ends above the lower edge; then the last row is taken, but at
    // most a block's length from the top.
    if (unten < 0) unten = std::min(zeilen_ - 1, oben + kBlock - 1);
    // Were kBlock 50, rows 120 to 160 on show would need blocks 2 and 3. A block that cannot be
    // read ends the loop, as the next would fare no better.
    for (int nummer = oben / kBlock; nummer <= unten / kBlock; ++nummer) {
        if (BlockVon(nummer * kBlock) == nullptr) break;
    }
}

// Adds one empty row with no record behind it; a second call does nothing until Neu has removed
// the first.
void TDBGrid::NeueZeile() {
    if (neu_) return;
    const int row = rowCount();
    model_->Einfuegen(row, row, [this] { neu_ = true; });
    reading_ = true;
    setCurrentCell(row, 0);
    reading_ = false;
}

QString TDBGrid::Zelle(int row, int column) {
    Block* block = BlockVon(row);
    if (block == nullptr) return {};
    const auto i = static_cast<size_t>(row % kBlock);
    // A row the walk did not reach has no texts and shows empty.
    if (i >= block->Texte.size() || static_cast<size_t>(column) >= block->Texte[i].size()) return {};
    return block->Texte[i][static_cast<size_t>(column)];
}

// Gives the block holding the row, read if need be, and stamps it as just used. The pointer is
// good until the next block read, which may evict it, or until Neu clears the cache.
TDBGrid::Block* TDBGrid::BlockVon(int row) {
    if (row < 0 || row >= zeilen_) return nullptr;
    const auto it = bloecke_.find(row / kBlock);
    if (it != bloecke_.end()) {
        it->second.Benutzt = ++uhr_;
        return &it->second;
    }
    return BlockLesen(row / kBlock);
}

// Takes the record the dataset stands on, so the caller has to move there first. fields runs
// parallel to shown_; a column without a field stays empty unless it has a mask.
void TDBGrid::ZeileLesen(Block& block, size_t zeile, const std::vector<db::TField*>& fields) {
    db::TDataSet* ds = link_->DataSet();
    block.Marken[zeile] = ds->GetBookmark();
    std::vector<QString>& texte = block.Texte[zeile];
    texte.resize(fields.size());
    for (size_t c = 0; c < fields.size(); ++c) {
        const auto mask = masks_.find(shown_[c].FieldName);
        texte[c] = ToQt(mask != masks_.end() ? mask->second
                        : fields[c]          ? fields[c]->DisplayText()
                                             : rtl::AnsiString());
    }
}

TDBGrid::Block* TDBGrid::BlockLesen(int nummer) {
    db::TDataSet* ds = link_->DataSet();
    if (reading_ || ds == nullptr || !ds->Active() || ds->State() != db::dsBrowse) return nullptr;
    const int start = nummer * kBlock;
    // In a counted list of 130 rows with kBlock 50, block 2 would run from 100 up to 130.
    // Uncounted, a full block is assumed and cut to what was found afterwards.
    const int ende = gezaehlt_ ? std::min(start + kBlock, zeilen_) : start + kBlock;
    if (start >= ende || ds->IsEmpty()) return nullptr;

    // The nearest place known: the first record, the last, the current
    // record's row, or the first or last row of a block read.
    const auto abstand = [&](int row) { return row < start ? start - row : row >= ende ? row - (ende - 1) : 0; };
    // Row 0 with no bookmark stands for First(). For a block of rows 100 to 149, row 90 is 10
    // away, row 160 is 11 away and a row inside is 0 away; on a tie the earlier candidate stays.
    int anker = 0;
    const db::TBookmark* marke = nullptr;
    bool letzter = false;
    const auto pruefen = [&](int row, const db::TBookmark& m) {
        if (!m.empty() && abstand(row) < abstand(anker)) {
            anker = row;
            marke = &m;
            letzter = false;
        }
    };
    if (gezaehlt_ && abstand(zeilen_ - 1) < abstand(anker)) {
        anker = zeilen_ - 1;
        letzter = true;
    }
    if (ankerZeile_ >= 0) pruefen(ankerZeile_, ankerMarke_);
    for (const auto& [n, b] : bloecke_) {
        if (b.Marken.empty()) continue;
        pruefen(n * kBlock, b.Marken.front());
        pruefen(n * kBlock + static_cast<int>(b.Marken.size()) - 1, b.Marken.back());
    }

    std::vector<db::TField*> fields;
    for (const TColumn& col : shown_) fields.push_back(ds->FindField(col.FieldName));
    Block block;
    block.Marken.resize(static_cast<size_t>(ende - start));
    block.Texte.resize(block.Marken.size());
    const db::TBookmark here = ds->GetBookmark();
    bool vollstaendig = false;
    int gelesen = 0;
    StillGehen(*ds, reading_, [&] {
        if (marke != nullptr && ds->BookmarkValid(*marke)) {
            ds->GotoBookmark(*marke);
        } else if (letzter) {
            ds->Last();
        } else {
            // The chosen bookmark no longer holds, or none was nearer. anker must go back to 0
            // with the dataset, as the distance moved below is reckoned from it.
            anker = 0;
            ds->First();
        }
        // Coming from behind, the block is read backwards from its end.
        const bool rueckwaerts = anker >= ende - 1 && anker > start;
        // For rows 100 to 149, an anchor at 160 moves by -11 to 149 and reads down to 100. An
        // anchor at 120 moves by -20 to 100 and reads up.
        const int ziel = rueckwaerts ? ende - 1 : start;
        const int schritt = rueckwaerts ? -1 : 1;
        // MoveBy tells how far it really got; a shorter way means the records end early, and the
        // block stays unread.
        if (ds->MoveBy(ziel - anker) == ziel - anker) {
            for (int r = ziel;; r += schritt) {
                ZeileLesen(block, static_cast<size_t>(r - start), fields);
                ++gelesen;
                if (rueckwaerts ? r - 1 < start : r + 1 >= ende) {
                    vollstaendig = true;
                    break;
                }
                if (ds->MoveBy(schritt) != schritt) break;
            }
        }
        // One step past a full block tells whether the list goes on. It has to be tried before the
        // return to the starting record.
        if (!gezaehlt_) weitere_ = vollstaendig && ds->MoveBy(1) == 1;
        if (!here.empty() && ds->BookmarkValid(here)) ds->GotoBookmark(here);
    });

    if (!gezaehlt_) {
        // Uncounted blocks are read forwards, so the rows found lie at the front and the unused
        // rest can be cut off.
        block.Marken.resize(static_cast<size_t>(gelesen));
        block.Texte.resize(block.Marken.size());
    } else if (!vollstaendig && !nachgezaehlt_) {
        // Fewer records than counted (they changed under the list): count
        // again once the view is done painting.
        nachgezaehlt_ = true;
        // Queued also because Aktualisieren clears the cache, and the caller is about to use the
        // block returned from here.
        QMetaObject::invokeMethod(this, [this] { Aktualisieren(); }, Qt::QueuedConnection);
    }
    // Uncounted lists keep all their blocks: reading an early one again would set weitere_ by that
    // block's end and not by the list's. The eviction comes before the new block goes in, so that
    // one cannot be its own victim.
    if (gezaehlt_ && bloecke_.size() >= kMaxBloecke) {
        const auto aeltester = std::min_element(bloecke_.begin(), bloecke_.end(), [](const auto& a, const auto& b) {
            return a.second.Benutzt < b.second.Benutzt;
        });
        Vergessen(aeltester->first);
    }
    block.Benutzt = ++uhr_;
    Block& neu = bloecke_[nummer] = std::move(block);
    for (size_t i = 0; i < neu.Marken.size(); ++i) {
        if (!neu.Marken[i].empty()) zeileVon_[neu.Marken[i]] = start + static_cast<int>(i);
    }
    return &neu;
}

// The bookmarks leave zeileVon_ together with the block, so the map names just rows that are still
// held.
void TDBGrid::Vergessen(int nummer) {
    const auto it = bloecke_.find(nummer);
    if (it == bloecke_.end()) return;
    for (const db::TBookmark& m : it->second.Marken) zeileVon_.erase(m);
    bloecke_.erase(it);
}

void TDBGrid::WeitereLesen() {
    if (!weitere_ || reading_ || gezaehlt_) return;
    // weitere_ stays true after full blocks only, so zeilen_ is a multiple of kBlock here and the
    // division gives the next unread block.
    Block* block = BlockLesen(zeilen_ / kBlock);
    if (block == nullptr) {
        weitere_ = false;
        return;
    }
    const int n = static_cast<int>(block->Marken.size());
    // The block is already cached when its rows are announced, so a view asking for their texts at
    // once finds them.
    if (n > 0) model_->Einfuegen(zeilen_, zeilen_ + n - 1, [this, n] { zeilen_ += n; });
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    db::TDataSet* ds = link_->DataSet();
    if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier) && ds != nullptr &&
        ds->Active() && ds->State() == db::dsBrowse) {
        // Goes by the dataset, since the last row of an uncounted list is just the last one read
        // so far. The scroll notification then makes ZeileDesSatzes read on up to the record.
        ds->Last();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (!QTableView::edit(index, trigger, event)) return false;
    // A delegate's own limit stays; QLineEdit's default means it set none.
    auto* zeile = qobject_cast<QLineEdit*>(indexWidget(index));
    db::TDataSet* ds = link_->DataSet();
    const auto spalte = static_cast<size_t>(index.column());
    if (zeile == nullptr || zeile->maxLength() != kOhneFeldgrenze || ds == nullptr || !ds->Active() ||
        spalte >= shown_.size()) {
        return true;
    }
    // A length of 0 means no text field, and its editor stays unlimited.
    if (const int laenge = Textlaenge(ds->FindField(shown_[spalte].FieldName)); laenge > 0) {
        FeldgrenzeSetzen(*zeile, laenge);
    }
    return true;
}

void TDBGrid::BeimRollen(int value) {
    // Reads on shortly before the end: with a maximum of 80, from 78 on. The added rows raise the
    // maximum, so scrolling can continue.
    if (weitere_ && value >= verticalScrollBar()->maximum() - 2) WeitereLesen();
}

// Tries the cheap ways first: rows already read, reading on if uncounted, the remembered anchor,
// the dataset's two ends, and last a search by walking. Gives -1 when the row cannot be told; the
// caller makes sure that a dataset is there.
int TDBGrid::ZeileDesSatzes() {
    db::TDataSet* ds = link_->DataSet();
    const db::TBookmark here = ds->GetBookmark();
    for (;;) {
        const auto it = zeileVon_.find(here);
        if (it != zeileVon_.end()) return it->second;
        if (gezaehlt_ || !weitere_) break;
        // Not counted: read on up to the record.
        const int vorher = zeilen_;
        WeitereLesen();
        if (zeilen_ == vorher) return -1;
    }
    if (!gezaehlt_ || zeilen_ == 0) return -1;
    // The anchor still answers after the block with its row has been evicted.
    if (ankerZeile_ >= 0 && ankerMarke_ == here) return ankerZeile_;
    if (ds->Bof()) return 0;
    if (ds->Eof()) return zeilen_ - 1;
    return SatzSuchen(here);
}

int TDBGrid::SatzSuchen(const db::TBookmark& here) {
    // Outward from the record, further each round, until a row read before
    // or an end of the list.
    db::TDataSet* ds = link_->DataSet();
    int zeile = -1;
    StillGehen(*ds, reading_, [&] {
        // Rounds go 8, 32, 128 steps and so on, backwards and then forwards, each from the record
        // itself, so a near landmark is found without a long walk one way.
        for (int weite = 8; zeile < 0; weite *= 4) {
            for (const int richtung : {-1, 1}) {
                ds->GotoBookmark(here);
                for (int s = 1; s <= weite && zeile < 0; ++s) {
                    if (ds->MoveBy(richtung) != richtung) {
                        // Step s failed, so s - 1 steps were possible: backwards the record is row
                        // s - 1, forwards in a list of 100 with s = 3 it is row 97.
                        zeile = richtung < 0 ? s - 1 : zeilen_ - s;
                        break;
                    }
                    const db::TBookmark m = ds->GetBookmark();
                    const auto it = zeileVon_.find(m);
                    if (it != zeileVon_.end()) {
                        // Known row 195 met 5 steps backwards gives 195 + 5 = 200; met forwards,
                        // the steps are taken off.
                        zeile = it->second - richtung * s;
                    } else if (ankerZeile_ >= 0 && m == ankerMarke_) {
                        zeile = ankerZeile_ - richtung * s;
                    }
                }
                if (zeile >= 0) break;
            }
            if (weite > zeilen_) break;
        }
        ds->GotoBookmark(here);
    });
    // The count may no longer fit the records, so the result is kept within the list.
    return zeile < 0 ? -1 : std::clamp(zeile, 0, zeilen_ - 1);
}

// From dataset to list: selects the current record's row and remembers it as anchor, from which
// later block reads and searches can start.
void TDBGrid::AktuelleZeileMarkieren() {
    db::TDataSet* ds = link_->DataSet();
    if (reading_ || ds == nullptr || !ds->Active() || ds->IsEmpty() || ds->State() != db::dsBrowse) return;
    const int row = ZeileDesSatzes();
    if (row < 0) return;
    ankerZeile_ = row;
    ankerMarke_ = ds->GetBookmark();
    reading_ = true;
    selectRow(row);
    reading_ = false;
}

// From list to dataset: moves it to the record of the row chosen. The row of NeueZeile lies beyond
// zeilen_ and moves nothing.
void TDBGrid::ZeileGewaehlt() {
    db::TDataSet* ds = link_->DataSet();
    if (reading_ || ds == nullptr || !ds->Active()) return;
    const int row = currentRow();
    if (row < 0 || row >= zeilen_) return;
    Block* block = BlockVon(row);
    if (block == nullptr) return;
    // A copy, because posting below can make Neu clear the block it comes from.
    const db::TBookmark marke = block->Marken[static_cast<size_t>(row % kBlock)];
    if (marke.empty()) return;
    // A record being typed is posted before the list moves, so the list
    // reads again with it; then it goes to the row chosen.
    if (ds->State() != db::dsBrowse) {
        ds->CheckBrowseMode();
        // The post may have left the dataset editing, or the chosen record may be gone; the
        // dataset then stays where it is.
        if (ds->State() != db::dsBrowse || !ds->BookmarkValid(marke)) return;
        // Its rows may have moved: the list marks the record's row itself.
        ds->GotoBookmark(marke);
        return;
    }
    // With the flag set the scroll notification does not mark the row again, so the anchor is set
    // by hand below, once the move has succeeded.
    reading_ = true;
    try {
        ds->GotoBookmark(marke);
    } catch (...) {
        reading_ = false;
        throw;
    }
    reading_ = false;
    ankerZeile_ = row;
    ankerMarke_ = marke;
}

}  // namespace ui
