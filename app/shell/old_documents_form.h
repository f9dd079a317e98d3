#pragma once
// Deleting old documents up to a day: the kinds checked (or the projects
// with all their documents), their positions first. The whole deletion is
// one transaction, logged in prot.log once it is committed.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

namespace Ui {
class TAlteVorgaengeLoeschen;
}

class QCheckBox;

namespace shell {

class TFormHaupt;

class TAlteVorgaengeLoeschen : public QDialog {
    Q_OBJECT
public:
    explicit TAlteVorgaengeLoeschen(TFormHaupt* haupt);
    ~TAlteVorgaengeLoeschen() override;

    Ui::TAlteVorgaengeLoeschen& Controls() { return *ui; }
    // The Yes button: log, delete, end with Yes. A failure leaves
    // everything as it was and the dialog open.
    void Loeschen();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Angeklickt(QCheckBox* box);
    void ProjekteLoeschen(rtl::TDateTime bis);
    void DokumenteLoeschen(rtl::TDateTime bis, const rtl::AnsiString& bedingung);

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TAlteVorgaengeLoeschen> ui;
};

}  // namespace shell
