#pragma once
// The SQL console: the client's tables, the fields of the table chosen,
// an edit line whose statement runs exactly as typed, and its result in a
// grid the user may edit through the navigator or in place.
//
// A statement containing "SELECT" is opened as a live result; any other
// runs as a command, and the chosen table is shown again. A statement that
// was opened but gave no result (an UPDATE with a sub-select) has already
// run: it is treated as a command, never reported as a failure. Errors show
// the engine's text; the statement stays in the edit line.

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFSQL;
}

namespace shell {

class TFormHaupt;

class TFSQL : public QDialog {
    Q_OBJECT
public:
    explicit TFSQL(TFormHaupt* haupt);
    ~TFSQL() override;

    Ui::TFSQL& Controls() { return *ui; }
    dac::TZadQuery& Query() { return Query1; }

    // Closes the main form's working tables and list, fills the table list.
    void FormShow();
    // A click on the table list's row.
    void TabelleWaehlen(int row);
    // "SQL- ausführen".
    void Ausfuehren();
    // Posts a pending change, closes the result and reopens the list.
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Opens "select * from <table>;" with its fields and edit line.
    void TabelleZeigen(const rtl::AnsiString& table);
    void Oeffnen(const rtl::AnsiString& sql);

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFSQL> ui;
    dac::TZadQuery Query1{nullptr};
    db::TDataSource DataSource1{nullptr};
    bool geschlossen_ = true;
};

}  // namespace shell
