#pragma once
// "Voreinstellungen": the administrator's dialog over the client's Globals
// and Steuersaetze rows, the two full-text indexes, the columns of the
// document list and the user's colours.
//
// Every field of the two rows is bound to a widget that carries the
// dynamic properties "tabelle" and "feld" (forms/THaupteinstellungen.ui);
// the dunning values are plain edits checked on closing. Closing writes
// and switches the full-text indexes (FormClose); a dunning value that is
// no number keeps the dialog open. Only what was changed in the dialog is
// written: a field bound to the row reads the row again as its first
// change starts the edit (platform/ui/db_controls.h), and the plain edits
// are written only when their text changed, so another workstation's
// saved setting is never written back over.

#include <QColor>
#include <QDialog>
#include <QList>

#include <memory>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"
#include "platform/ui/db_controls.h"

class QCheckBox;

namespace Ui {
class THaupteinstellungen;
}

namespace shell {

class TFormHaupt;

// The statements that switch the article word search on and off.
inline constexpr char kArtikelVolltextAnlegen[] =
    "CREATE FULLTEXTINDEX Volltext ON Artikel (Nummer, Bezeichnung, Langtext) DICTIONARY ArtInd UPDATE";
inline constexpr char kArtikelVolltextLoeschen[] = "DROP FULLTEXTINDEX Artikel.Volltext";

class THaupteinstellungen : public QDialog {
    Q_OBJECT
public:
    explicit THaupteinstellungen(TFormHaupt* haupt);
    ~THaupteinstellungen() override;

    Ui::THaupteinstellungen& Controls() { return *ui; }

    // Opens the tables and fills every page.
    void FormShow();
    // Writes and switches; false (dialog stays) on a dunning value that is
    // no number.
    bool FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Volltext;
    bool Volltextschalten(const Volltext& v);
    void SpaltenseiteFuellen();
    void SBEinfClick();
    void ZeileTauschen(int richtung);
    void SBLoeschenClick();
    void SpeedButton2Click();
    void FarbeWaehlen(QWidget& vorschau, bool schrift, std::vector<QWidget*> ziele);
    void SBFarbenSpeichernClick();

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::THaupteinstellungen> ui;
    db::TDataSource DSGlobals{nullptr};
    db::TDataSource DSSteuer{nullptr};
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    QList<QColor> benutzerfarben_;
    // The texts of Mahnziel, mg1..mz3 and the booking texts as shown:
    // closing writes only those changed.
    std::vector<QString> gezeigt_;
    bool offen_ = false;
};

// "&Voreinstellungen" after its checks: the dialog, then the tree node
// again, the settings reread and the offer to end the program ("Ja" closes
// the main window).
void EinstellungenZeigen(TFormHaupt& haupt);

}  // namespace shell
