#pragma once
// "Kassenbuch": a month of the cash book in a text grid with its opening
// and closing balance. Nothing is written while typing; the month is saved
// whole (kasse_buch.h) when the user leaves it, prints it or closes the
// form and agrees. A user with read access only (cash-book right "R") sees
// the grid read-only and never saves.

#include <QDialog>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

#include "app/accounting/kasse_buch.h"

namespace Ui {
class TFKasse;
}

namespace shell {
class TFormHaupt;
}

class QKeyEvent;

namespace accounting {

class TFKasse;

// Paints the grid's cells and hands the editor's keys to the form.
class TKassenZellen : public QStyledItemDelegate {
public:
    explicit TKassenZellen(TFKasse& form);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The cell's text selected: what is typed replaces it.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TFKasse& form_;
};

class TFKasse : public QDialog {
public:
    explicit TFKasse(shell::TFormHaupt* haupt);
    ~TFKasse() override;
    Ui::TFKasse& Controls() { return *ui; }

    bool KasseGespeichert = true;
    // The month's sum and the balances shown.
    Currency Summe, Anfang, Ende;
    // The year and month that were loaded last (the save writes these).
    int GeladenJahr = 0, GeladenMonat = 0;

    void FormCreate();
    void FormShow();
    // Writes the booking texts back, asks to save an unsaved month; false
    // (the form stays open, nothing typed is lost) when a line the user
    // wanted saved does not read or the month was saved elsewhere meanwhile
    // (loaded again with the typed lines in it), else the form closes.
    bool FormCloseQuery();
    void UpDown1Click(bool hoch);
    void CBMonatChange();
    void BBAktualisierenClick();
    void BBAnfangsbestandClick();
    void BBDruckenClick();
    void BBNeuClick();
    void BBLoeschenClick();
    void BBHochClick();
    void BBRunterClick();
    void BBNummerierenClick();
    void SBBuchtextEinfClick();
    void SBBuchtextMerkenClick();
    void SBMerkenClick();
    // A typed character: digits, letters, umlauts, "ß" and "-" mark the
    // month unsaved.
    void PositionenKeyPress(QKeyEvent& key);
    // Enter, Tab, Down, Up; true when the key was taken.
    bool PositionenKeyDown(QKeyEvent& key);
    // Whether the amount typed into the open cell editor may leave it: an
    // amount that does not read is refused, naming the line and the field,
    // and the editor stays on it (opened again when the message closed it),
    // its text selected.
    bool ZelleVerlassen(QWidget& editor);

    // false when the month was not loaded (a save the user wanted failed;
    // the grid and the month on screen stay).
    bool MonatLaden();
    // true when saved (or nothing may be saved). A line that does not read
    // is named (line and column, the cursor put on the cell) and nothing is
    // written. A month another workstation saved since it was loaded here
    // is not written either: after the message the grid shows it as stored
    // now with the lines added, changed or deleted here applied to it, not
    // saved, so nothing typed is lost and another save keeps both.
    bool MonatSpeichern();
    void AnfangsbestandBerechnen();
    void EndbestandBerechnen();
    void SummeBerechnen();
    int NaechsteBelegNr();
    void ZeileAnhaengen();
    void ZeileLeeren(int zeile);

    int Jahr() const;
    int Monat() const;
    bool NurLesen() const { return nurLesen_; }
    // The grid's lines as texts.
    std::vector<TKassenTexte> Texte() const;
    void GespeichertSetzen(bool gespeichert);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    AnsiString Zelle(int zeile, int spalte) const;
    void ZelleSetzen(int zeile, int spalte, const AnsiString& text);
    void ZeilenTauschen(int a, int b);
    void MonatAnzeigen(int jahr, int monat);
    void BuchtexteLesen();
    void BuchtexteSchreiben();
    // The lines in the grid (none: one empty line with the next receipt
    // number).
    void ZeilenZeigen(const std::vector<TKassenZeile>& zeilen);
    // The loaded month read again after another workstation saved it, with
    // hier (the lines as typed here) applied to it (MonatZusammenfuehren),
    // not saved.
    void MonatNeuLaden(const std::vector<TKassenZeile>& hier);

    std::unique_ptr<Ui::TFKasse> ui;
    shell::TFormHaupt& haupt_;
    std::vector<TKassenZeile> geladen_;
    bool nurLesen_ = false;
    bool geschlossen_ = false;
    // The last save stopped where the user has to look: at a line that
    // does not read, or with the month loaded again with the typed lines
    // kept because another workstation had saved it meanwhile.
    bool offenLassen_ = false;
};

}  // namespace accounting
