#pragma once
// "Projektstamm": the client's projects (table Projekte) with, for the
// project in focus, its address, its documents as a tree with running
// sums, its contacts and its extra fields; external files filed into the
// client's folder "Dokumente", the cost capture and the planned/actual
// cost comparison.
//
// One card per process, shown modally by "&Projekte", the tree node
// "Projekte" and the recent-projects choice. It hands back what the main
// form does after it closed: a new document of a kind for the project
// (NeuesDokumentAnfrage, DokKopf.DokArt, the customer preselected) or a
// document to open (DokumentOeffnen, AktDokumentID).
//
// Every statement takes its values as parameters; the search pattern is
// bound as :Muster.

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

class QTreeWidgetItem;

namespace Ui {
class TFProjektstamm;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TFieldBinding;
}

namespace masterdata {

using rtl::AnsiString;
class TMemoBindung;

// One cost type of the cost comparison and what the project spent on it.
struct TKostenArray {
    int Nummer = 0;
    AnsiString Bezeichnung;
    rtl::Currency Summe;
};

// The project list's statement for a status ("alle": every status), a
// search text (one character or none: no filter) and a sort choice. muster
// gets the pattern bound as :Muster (empty when there is none).
AnsiString ProjekteSql(const AnsiString& status, const AnsiString& suche, const AnsiString& sortierung,
                       AnsiString& muster);

// The kind letter and number of a tree entry's text ("R:1001 vom:..."):
// the first character and the characters from the third up to the first
// blank; number 0 when those are no number (the root entries).
void BaumEintrag(const AnsiString& text, char& art, int& nummer);

// The file name under which name is filed in ordner: name itself when free,
// else "stem (2).ext", "stem (3).ext", ...
std::filesystem::path FreieDatei(const std::filesystem::path& ordner, const std::filesystem::path& name);

// A money amount of a Float column, to four places (null: 0).
rtl::Currency Betrag(db::TDataSet& ds, const char* feld);

// Tab indices.
enum TProjektSeite : int { psAdresse, psDokumente, psAnsprechpartner, psZusatz };

class TFProjektstamm : public QDialog {
    Q_OBJECT
public:
    explicit TFProjektstamm(shell::TFormHaupt* haupt);
    ~TFProjektstamm() override;

    Ui::TFProjektstamm& Controls() { return *ui; }

    // ---- Data components ----------------------------------------------------
    dac::TZadQuery Projekte1{nullptr}, qDokumente{nullptr}, ASPs{nullptr}, q1{nullptr}, qKA{nullptr},
        tmpQuery{nullptr};
    db::TDataSource DSProjekte1{nullptr}, DSASPs{nullptr};

    // The six sums of the last tree load.
    rtl::Currency SummeAngebote, SummeAuftraege, SummeRechnungen, SummeOffen, SummeBerechnet, SummeKosten;
    // The customer of the project in focus when the card closed.
    int LetzteKundennummer = 0;
    // The kind letter and number of the tree entry last pressed (0: none).
    char KlickArt = 0;
    int KlickNummer = 0;

    // Opens a filed document with its program; false when it could not
    // (tests put a fake in). Default: the desktop's opener.
    std::function<bool(const std::filesystem::path&)> DateiOeffnen;

    // ---- Handlers -------------------------------------------------------------
    void FormShow();
    void FormClose();
    void ProjekteLaden();
    void SuchbegriffChange();
    void CBSuchenInChange();
    void NeuClick();
    void LoeschenClick();
    // The customer choice; the chosen customer's number, 0 when cancelled.
    int SBKundeClick();
    void PageControl1Change();
    void Projekte1AfterScroll();
    void DokumentbaumLaden();
    void AnsprechpartnerLaden();
    void TWProjektMouseDown(QTreeWidgetItem* item);
    void TWProjektDblClick();
    void SBDokLoeschClick();
    // "neues Angebot" .. "neue Bestellung".
    void NeuesDokumentClick(char art);
    void BBExtDokNeuClick();
    void BBKostenClick();
    void BBSollIstClick();
    void DBNASPsInsertClick();

    // The project number in focus (0: none).
    int Projektnummer() const;
    // The client's folder of filed documents.
    std::filesystem::path Dokumentordner() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Verbinden();
    void Binden();
    void Beschriften();
    // Posts a pending project edit; false (with the engine's message) when
    // it failed.
    bool Speichern();
    // The row of one document kind "D" under the counter lock.
    bool ExternesDokumentAnlegen(const AnsiString& name, const AnsiString& datei);

    std::unique_ptr<Ui::TFProjektstamm> ui;
    shell::TFormHaupt& haupt_;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    std::unique_ptr<TMemoBindung> bemerkung_, aspBemerkung_;
    bool einrichten_ = false;
    bool offen_ = false;
};

// Registers the card ("TFProjektstamm"), the cost types ("TFKostenarten"),
// the project picker of the document header and the editor's project sums.
void ProjektformulareAnmelden(shell::TFormHaupt& haupt);

}  // namespace masterdata
