/*
 * Gathers what several table forms need: searching and filtering, sort marks in grid titles,
 * closing with a pending edit, drawing new numbers, wheel movement and letters. TKartenSuche keeps
 * the search column, the filter box and the search term in step with the table's index and filter.
 * Suchen, Oeffnen and SpalteGewechselt block the signals of the controls they correct, so that a
 * correction does not start another search. The free functions keep no state and work on the
 * objects handed to them.
 */
#include "app/masterdata/card_common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QUrl>
#include <QWheelEvent>

#include <filesystem>

#include "app/masterdata/customer_search.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/word_letter.h"
#include "app/shell/document_numbers.h"
#include "app/shell/main_form.h"
#include "app/shell/main_list.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

// The field whose upper case the filter of a search column compares.
AnsiString Filterspalte(const AnsiString& spalte) {
    if (spalte == "Ort") return "Ort";
    if (spalte == "Strasse") return "Strasse";
    if (spalte == "Name1") return "Name1";
    if (spalte == "Name2") return "Name2";
    if (spalte == "Ansprechpartner") return "ASP";
    // Bezeichnung ends up here, and so does any column not named above.
    return "KurzBez";
}

}  // namespace

void TKartenSuche::Suchen() {
    AnsiString spalte = ui::FromQt(Spalte->currentText());
    const AnsiString text = ui::FromQt(Suchbegriff->text());
    // A pending edit has to be settled before the index or the filter changes under it.
    Tabelle->CheckBrowseMode();
    if (Filtern->isChecked()) {
        // Numbers are not filtered: the column switches to Bezeichnung, and the text is then
        // matched against KurzBez.
        if (spalte == "Nummer") {
            spalte = "Bezeichnung";
            const QSignalBlocker b(Spalte);
            Spalte->setCurrentText(ui::ToQt(spalte));
        }
        Tabelle->SetIndexName(KurzIndex);
        NachMusterFiltern(*Tabelle, Filterspalte(spalte), text);
    } else {
        if (spalte == "Nummer") {
            Tabelle->SetIndexName(NummerIndex);
        } else {
            // Only Nummer and Bezeichnung have an index to search by. Any other column, such as
            // Ort, falls back to Bezeichnung when the filter is off.
            const QSignalBlocker b(Spalte);
            Spalte->setCurrentText(QStringLiteral("Bezeichnung"));
            Tabelle->SetIndexName(KurzIndex);
        }
        // If this returns false, the message is shown and the term is cleared so that the user can
        // start again.
        if (!NaechstenSuchen(*Tabelle, text)) {
            NurZiffernMelden();
            const QSignalBlocker b(Suchbegriff);
            Suchbegriff->clear();
        }
    }
    Suchbegriff->setFocus();
}

void TKartenSuche::Oeffnen(const AnsiString& gespeichert) {
    Tabelle->Close();
    // Any stored value other than Nummer, an empty one included, opens the table by Bezeichnung.
    const bool nummer = gespeichert == "Nummer";
    {
        const QSignalBlocker b1(Spalte), b2(Filtern), b3(Suchbegriff);
        Spalte->setCurrentText(nummer ? QStringLiteral("Nummer") : QStringLiteral("Bezeichnung"));
        Filtern->setChecked(false);
        Suchbegriff->clear();
    }
    Tabelle->SetIndexName(nummer ? NummerIndex : KurzIndex);
    Tabelle->SetFilter("");
    Tabelle->SetFiltered(false);
    Tabelle->Open();
    Tabelle->First();
}

void TKartenSuche::FilternKlick() {
    const AnsiString spalte = ui::FromQt(Spalte->currentText());
    // The remaining columns can only be filtered, so unticking the box is undone for them.
    if (spalte != "Nummer" && spalte != "Bezeichnung") Filtern->setChecked(true);
}

void TKartenSuche::SpalteGewechselt() {
    const AnsiString spalte = ui::FromQt(Spalte->currentText());
    const QSignalBlocker b1(Filtern), b2(Suchbegriff);
    // Nummer works only without the filter and starts with an empty term. Bezeichnung allows both
    // modes and leaves the box as it is.
    if (spalte == "Nummer") {
        Suchbegriff->clear();
        Filtern->setChecked(false);
    } else if (spalte != "Bezeichnung") {
        Filtern->setChecked(true);
    }
}

void TitelMarkieren(ui::TDBGrid& grid, const AnsiString& sortierung) {
    // The suffix has five characters. "Name1 DESC" has ten, so the first five, "Name1", remain as
    // the field name; a text of five characters or fewer is taken as a plain field.
    const bool absteigend = sortierung.size() > 5 && sortierung.substr(sortierung.size() - 5) == " DESC";
    const AnsiString feld = absteigend ? sortierung.substr(0, sortierung.size() - 5) : sortierung;
    for (int c = 0; c < grid.columnCount(); ++c) {
        // The bounds check covers a grid with more visible columns than column definitions.
        const bool sortiert = static_cast<size_t>(c) < grid.Columns().size() && grid.Columns()[c].FieldName == feld;
        const QColor farbe = sortiert ? report::ColorFromBgr(absteigend ? kAbsteigend : kAufsteigend)
                                      : grid.palette().color(QPalette::Button);
        // Setting a title's colour tells the header again: only on change.
        if (grid.TitleColor(c) != farbe) grid.SetTitleColor(c, farbe);
    }
}

bool SortierungUmschalten(ui::TDBGrid& grid, int column, AnsiString& sortierung,
                          const std::function<bool(const AnsiString& titel)>& sortierbar) {
    if (column < 0 || static_cast<size_t>(column) >= grid.Columns().size()) return false;
    if (!sortierbar(grid.Columns()[column].Title)) return false;
    // The title carries the descending mark exactly while the order is
    // its field descending.
    const AnsiString feld = grid.Columns()[column].FieldName;
    // From "Ort" a click on that title gives "Ort DESC", and the next click gives "Ort" again.
    // Coming from another field, the first click also sorts descending.
    sortierung = sortierung == feld + " DESC" ? feld : feld + " DESC";
    return true;
}

void AktivesSchliessen(db::TDataSet& daten) {
    if (daten.Active()) {
        try {
            daten.CheckBrowseMode();
        } catch (...) {
            // The row could not be settled, so its changes are given up and the table is closed.
            // The error is passed on, so the caller still learns of the loss.
            daten.Cancel();
            daten.Close();
            throw;
        }
    }
    daten.Close();
}

void ZusatzBeschriften(QWidget& form, dac::TZadQuery& q, const AnsiString& praefix) {
    shell::SqlSetzen(q, "select * from Globals");
    q.Open();
    for (int i = 1; i <= 6; ++i) {
        const AnsiString n = std::to_string(i);
        db::TField* f = q.IsEmpty() ? nullptr : q.FindField(praefix + n);
        // A missing settings row, a missing field or an empty title falls back to the numbered
        // name, for instance "Zusatz3" for the third label.
        const AnsiString titel = f != nullptr && !f->AsString().empty() ? f->AsString() : "Zusatz" + n;
        QLabel* label = form.findChild<QLabel*>(ui::ToQt("LZusatz" + n));
        if (label != nullptr) label->setText(ui::ToQt(titel));
    }
    q.Close();
}

std::optional<int> NeueNummer(shell::TFormHaupt& haupt, dac::TZadTable& karte, const char* kurzIndex,
                              QLineEdit& suchbegriff, const char* zaehler, const char* tabelle,
                              const AnsiString& fehlertext) {
    // Settles the old row, then removes the filter and search term, so that the new row will not
    // be hidden by an earlier search.
    karte.CheckBrowseMode();
    karte.SetFilter("");
    karte.SetFiltered(false);
    karte.SetIndexName(kurzIndex);
    {
        const QSignalBlocker b(&suchbegriff);
        suchbegriff.clear();
    }
    // Drawn under the settings lock in its own transaction; the main form's
    // settings table is closed first so that it holds no stale counter. A
    // cancelled row leaves a gap.
    if (haupt.Globals.Active()) haupt.Globals.Close();
    const std::optional<int> nummer = shell::NaechsteNummerVergeben(haupt.Datenbank, zaehler, tabelle, "Nummer");
    // The failure is reported here; the caller only has to stop on an empty result.
    if (!nummer) ui::MessageDlg("Fehler...", fehlertext, ui::mtError, ui::mbOK);
    return nummer;
}

bool RadAufGitter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    // Wheel events reach the viewport of a grid, whose parent is the grid itself, so the event
    // filter belongs on the viewport. For any other object the cast gives null and the event goes
    // on as usual.
    auto* grid = qobject_cast<ui::TDBGrid*>(watched->parent());
    db::TDataSet* ds = grid != nullptr ? grid->DataSet() : nullptr;
    if (ds == nullptr || !ds->Active()) return false;
    const int zeilen = shell::RadZeilen(static_cast<QWheelEvent*>(event)->angleDelta().y());
    // The wheel moves the current record instead of the view. The event counts as handled even
    // when it is too small for a whole line.
    if (zeilen != 0) ds->MoveBy(zeilen);
    return true;
}

std::unique_ptr<WordLetter> RtfBrief(const AnsiString& nummer) {
    const QString ordner = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return std::make_unique<RtfWordLetter>(std::filesystem::path(ordner.toStdString()), nummer,
                                           [](const std::filesystem::path& datei) {
                                               return QDesktopServices::openUrl(
                                                   QUrl::fromLocalFile(QString::fromStdString(datei.string())));
                                           });
}

void BriefSchreiben(QWidget* parent, shell::TFormHaupt& haupt, db::TDataSet& daten,
                    const std::function<std::unique_ptr<WordLetter>(const AnsiString& nummer)>& erzeugen,
                    std::initializer_list<std::pair<const char*, const char*>> paare) {
    // The letter takes its values from the current record, so without one not even the template is
    // asked for.
    if (!daten.Active() || daten.IsEmpty()) return;
    // The database path is the starting value for the file dialog, which puts the chosen template
    // in its place.
    QString datei = ui::ToQt(haupt.DBPfad);
    if (!ui::Dialogs().OpenFileName(parent, QStringLiteral("Vorlage für Wordbrief"),
                                    QStringLiteral("Word-Vorlage (*.rtf)"), datei)) {
        return;
    }
    const std::unique_ptr<WordLetter> brief = erzeugen(daten.FieldByName("Nummer")->AsString());
    // The hand-over's own reason where it has one (a template too large or
    // no regular file, a letter that cannot be written).
    auto fehlgeschlagen = [&brief] {
        const AnsiString grund = brief ? brief->Fehler() : AnsiString();
        if (grund.empty()) {
            ui::ShowMessage(AnsiString("Übergabefehler"_ansi));
        } else {
            ui::MessageDlg("Fehler ...", grund, ui::mtError, ui::mbOK);
        }
    };
    // The order matters: the hand-over is started before it loads the template, and the first step
    // that fails skips the rest.
    if (!brief || !brief->Start() || !brief->DocumentFromTemplate(std::filesystem::path(datei.toStdString()))) {
        fehlgeschlagen();
        return;
    }
    for (auto [marke, feld] : paare) {
        // A template need not contain every bookmark; a missing one is passed over. The field name
        // in each pair must exist in daten.
        if (brief->GoToBookmark(marke)) brief->TypeText(daten.FieldByName(feld)->AsString());
    }
    if (!brief->Finish()) fehlgeschlagen();
}

}  // namespace masterdata
