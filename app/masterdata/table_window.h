#pragma once
// A modal window over a table component of its own (the main form's tables
// keep their index and filter): showing opens the table in its index with
// the window's filter and binds the grid; closing posts a pending edit or
// insert, lets go of the grid and closes the table.

#include <QDialog>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace ui {
class TDBGrid;
}

namespace masterdata {

class TTabellenfenster : public QDialog {
public:
    ~TTabellenfenster() override;

    dac::TZadTable Tabelle1{nullptr};

    void FormShow();
    void FormClose();
    void done(int result) override;

protected:
    TTabellenfenster(QWidget* parent, const char* datei, const char* index);
    // The grid shown over the table; set once after the window's controls.
    void GridSetzen(ui::TDBGrid& grid) { grid_ = &grid; }
    // The filter of the rows shown; the table is open.
    virtual rtl::AnsiString Filtertext() = 0;
    // After the grid is bound / before it lets go (the navigator).
    virtual void Gebunden(db::TDataSource*) {}
    void showEvent(QShowEvent* event) override;

    db::TDataSource DataSource1{nullptr};

private:
    ui::TDBGrid* grid_ = nullptr;
    bool offen_ = false;
};

}  // namespace masterdata
