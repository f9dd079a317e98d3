#pragma once
// Small dialogs around projects: the name of a filed external document
// ("Dokument"), the project picker of the document header and the
// document picker that assigns an existing document to a project (both
// "Auswahl").

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFDokumentname;
class TFProjekte;
class TFDokumente;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace masterdata {

using rtl::AnsiString;

class TFDokumentname : public QDialog {
    Q_OBJECT
public:
    explicit TFDokumentname(shell::TFormHaupt* haupt);
    ~TFDokumentname() override;
    Ui::TFDokumentname& Controls() { return *ui; }

    // The name typed, stored when the dialog closes.
    AnsiString Dokumentname;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFDokumentname> ui;
};

class TFProjekte : public QDialog {
    Q_OBJECT
public:
    explicit TFProjekte(shell::TFormHaupt* haupt);
    ~TFProjekte() override;
    Ui::TFProjekte& Controls() { return *ui; }

    dac::TZadQuery q1{nullptr};
    db::TDataSource DSq1{nullptr};

    // Lists the projects of the editor's customer (none when the customer
    // field holds no whole number).
    void FormShow();
    // AktProjektnummer := the chosen project's number, 0 for an empty list.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFProjekte> ui;
    shell::TFormHaupt& haupt_;
};

class TFDokumente : public QDialog {
    Q_OBJECT
public:
    explicit TFDokumente(shell::TFormHaupt* haupt);
    ~TFDokumente() override;
    Ui::TFDokumente& Controls() { return *ui; }

    dac::TZadQuery q1{nullptr};
    db::TDataSource DSq1{nullptr};
    // The ID of the chosen document, 0 when the list was empty.
    int GewaehltesDokument = 0;

    void FormShow();
    void FormClose();
    void CB1Change();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFDokumente> ui;
    shell::TFormHaupt& haupt_;
    bool offen_ = false;
};

// The project picker; true on OK (AktProjektnummer then holds the choice).
bool ProjektAuswaehlen(shell::TFormHaupt& haupt);

// The document picker; on OK with a document chosen, that document goes to
// project AktProjektnummer. True when one was assigned.
bool DokumentZuProjektWaehlen(shell::TFormHaupt& haupt);

}  // namespace masterdata
