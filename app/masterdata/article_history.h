#pragma once
// The article histories of the document editor: the articles invoiced so
// far to the editor's customer (or to all customers), and the earlier
// purchase-order positions of the current position's article. A line is
// taken over into the current position (or, in the customer history, as
// a new last position).
//
// The customer number, the search pattern and the article number reach
// the statements as parameters.

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFArtikelhistorie;
class TFArtikelhistorieLief;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFArtikelhistorie : public QDialog {
    Q_OBJECT
public:
    explicit TFArtikelhistorie(shell::TFormHaupt* haupt);
    ~TFArtikelhistorie() override;
    Ui::TFArtikelhistorie& Controls() { return *ui; }

    dac::TZadQuery Query1{nullptr};
    db::TDataSource DataSource1{nullptr};

    void FormShow();
    void FormClose();
    void AbfrageAktualisieren();
    void SBUebClick();
    void SBAnfClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int Sortierung() const;
    void Uebernehmen();

    std::unique_ptr<Ui::TFArtikelhistorie> ui;
    shell::TFormHaupt& haupt_;
    bool offen_ = false;
    bool laedt_ = false;
};

class TFArtikelhistorieLief : public QDialog {
    Q_OBJECT
public:
    explicit TFArtikelhistorieLief(shell::TFormHaupt* haupt);
    ~TFArtikelhistorieLief() override;
    Ui::TFArtikelhistorieLief& Controls() { return *ui; }

    dac::TZadQuery Query1{nullptr};
    db::TDataSource DataSource1{nullptr};

    void FormShow();
    void FormClose();
    void SBUebClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFArtikelhistorieLief> ui;
    shell::TFormHaupt& haupt_;
    bool offen_ = false;
};

}  // namespace masterdata
