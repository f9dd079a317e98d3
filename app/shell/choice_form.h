#pragma once
// A plain choice of a customer or supplier (number, short name, name, town;
// typing narrows the list to the short names that begin with the text),
// used until the master-data forms take over the choice. OK leaves the
// chosen row current in the table.

#include <QDialog>

#include <memory>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFAuswahl;
}

namespace shell {

class TFAuswahl : public QDialog {
    Q_OBJECT
public:
    TFAuswahl(QWidget* parent, dac::TZadTable& tabelle);
    ~TFAuswahl() override;

    Ui::TFAuswahl& Controls() { return *ui; }
    // Shows the choice; true when a row was chosen (then current).
    bool Auswaehlen();

private:
    struct Zeile {
        rtl::AnsiString Nummer, Kurzbez, Name1, Ort;
    };
    void Filtern();
    void BOKClick();

    std::unique_ptr<Ui::TFAuswahl> ui;
    dac::TZadTable& tabelle_;
    std::vector<Zeile> zeilen_;
    std::vector<size_t> gezeigt_;
};

}  // namespace shell
