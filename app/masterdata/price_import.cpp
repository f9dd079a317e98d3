/*
 * Reads article prices from the lines of a text file and updates or adds articles in the table.
 * StartClick collects the settings, loads the lines and hands them to PreiseImportieren, which
 * goes over them twice: once to learn how the file writes its numbers, then to split, check and
 * store each line. Progress and refusals go through the log callback, which the dialog appends to
 * its memo, and the counts come back for the closing message. The table is opened and closed
 * within PreiseImportieren.
 */
#include "app/masterdata/price_import.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

#include "app/masterdata/address_import.h"
#include "app/shell/import_numbers.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/currency.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFArtikelpreise.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::Currency;

namespace {

struct TPreiszeile {
    AnsiString Nummer = "Nummer_leer";
    AnsiString Bezeichnung = "Bez_leer";
    AnsiString Preis = "Preis_leer";
};

// number before the first separator (as it stands), description before
// the next (trimmed), price the rest (trimmed). Without a separator the
// number and the description are empty and the price is the line.
TPreiszeile Zerlegen(const AnsiString& zeile, const AnsiString& trenner) {
    TPreiszeile z;
    AnsiString rest = zeile;
    // Each call cuts a piece and its separator off the front of rest. 4711;Schraube;1,25 gives
    // 4711, Schraube and 1,25; with 4711;1,25 the second call finds no separator, the description
    // stays empty and 1,25 is the price.
    auto vorTrenner = [&](bool trimmen) {
        const size_t p = trenner.empty() ? AnsiString::npos : rest.find(trenner);
        if (p == AnsiString::npos) return AnsiString();
        AnsiString teil = rest.substr(0, p);
        rest.erase(0, p + trenner.size());
        return trimmen ? rtl::Trim(teil) : teil;
    };
    z.Nummer = vorTrenner(false);
    z.Bezeichnung = vorTrenner(true);
    z.Preis = rtl::Trim(rest);
    return z;
}

int Breite(dac::TZadTable& art, const char* feld) {
    const db::TField* f = art.FieldByName(feld);
    // 0 stands for a field without a stated size, and the length checks are then skipped.
    return f->Size() > 0 ? f->Size() : 0;
}

}  // namespace

TPreisImportErgebnis PreiseImportieren(dac::TZadTable& art, const std::vector<AnsiString>& zeilen,
                                       const TPreisImport& einstellungen,
                                       const std::function<void(const AnsiString&)>& log) {
    TPreisImportErgebnis ergebnis;
    // Runs on each way out, exceptions included: a record left in edit is dropped and the table
    // closed. It swallows its own errors, since a throwing destructor would end the program.
    struct Schliessen {
        dac::TZadTable& t;
        ~Schliessen() {
            try {
                if (t.Active() && t.State() != db::dsBrowse) t.Cancel();
                t.Close();
            } catch (const std::exception&) {
            }
        }
    } schliessen{art};
    // FindKey below looks the article number up in this index.
    art.SetIndexName("ANummer");
    art.Open();
    const size_t nummerBreite = static_cast<size_t>(Breite(art, "Nummer"));
    const size_t bezBreite = static_cast<size_t>(Breite(art, "Bezeichnung"));
    // Start counts from 1: 3 drops the first two characters of each line, 1 or less drops none.
    const size_t schnitt =
        einstellungen.Start > 1 ? static_cast<size_t>(einstellungen.Start - 1) : 0;
    // The line as it is taken: from the first character asked for.
    const auto genommen = [schnitt](const AnsiString& gelesen) {
        AnsiString zeile = gelesen;
        if (schnitt > 0) zeile.erase(0, std::min(schnitt, zeile.size()));
        return zeile;
    };
    // How the file writes its numbers, from all its prices.
    shell::TZahlformen formen;
    // Has to be finished before a price is read, as a text like 1.234 alone does not tell whether
    // the point marks thousands or decimals. Lines refused later are looked at too.
    for (const AnsiString& gelesen : zeilen) formen.Sehen(Zerlegen(genommen(gelesen), einstellungen.Trenner).Preis);
    const shell::TZahlform form = formen.Form();
    int zeilenNr = 0;
    for (const AnsiString& gelesen : zeilen) {
        ++zeilenNr;
        const AnsiString zeile = genommen(gelesen);
        // A line the cut leaves empty is passed over without a log entry, but zeilenNr has counted
        // it, so the logged numbers still match the lines read. Without a cut, an empty line goes
        // on and is logged as lacking its number.
        if (schnitt > 0 && zeile.empty()) continue;
        const TPreiszeile z = Zerlegen(zeile, einstellungen.Trenner);
        const bool leer = z.Nummer.empty() || z.Bezeichnung.empty() || z.Preis.empty();
        Currency preis;
        const shell::TZahlLesen betrag =
            z.Preis.empty() ? shell::TZahlLesen::KeineZahl : shell::ImportBetragLesen(z.Preis, form, preis);
        // Why the line is left out; empty: it is taken.
        AnsiString grund;
        // The first reason found wins, so the order decides which message a line with several
        // shortcomings gets.
        if (z.Nummer.empty()) {
            grund = "Artikelnummer fehlt";
        } else if (z.Bezeichnung.empty()) {
            grund = "Bezeichnung fehlt";
        } else if (z.Preis.empty()) {
            grund = "Preis fehlt";
        } else if (betrag == shell::TZahlLesen::Mehrdeutig) {
            grund = "Preis " + z.Preis + " ist mehrdeutig: die Datei schreibt Zahlen mit Dezimalkomma und mit Dezimalpunkt";
        } else if (betrag != shell::TZahlLesen::Gelesen) {
            grund = "Preis ist kein Betrag";
        } else if (nummerBreite > 0 && z.Nummer.size() > nummerBreite) {
            grund = AnsiString("Artikelnummer länger als "_ansi) + std::to_string(nummerBreite) + " Zeichen";
        } else if (bezBreite > 0 && z.Bezeichnung.size() > bezBreite) {
            grund = AnsiString("Bezeichnung länger als "_ansi) + std::to_string(bezBreite) + " Zeichen";
        }
        // The error headline is for complete lines that cannot be used; a line lacking a part gets
        // just the line entry and its reason.
        const bool fehler = !leer && !grund.empty();
        const auto nichtUebernommen = [&](const AnsiString& warum) {
            log("!!! Zeile " + std::to_string(zeilenNr) + AnsiString(" nicht übernommen: "_ansi) + warum);
        };
        if (fehler) log("!!! Fehler in Zeile " + std::to_string(zeilenNr));
        log("Zeile[" + std::to_string(zeilenNr) + "]:" + zeile + ", Nummer:" + z.Nummer +
            ", Preis:" + z.Preis);
        if (!grund.empty()) {
            nichtUebernommen(grund);
            continue;
        }
        if (art.FindKey({db::TVariant(z.Nummer)})) {
            art.Edit();
            art.FieldByName("VK")->SetAsCurrency(preis);
            // A description already present is replaced only when the settings ask for it; the
            // price is replaced in either case.
            if (art.FieldByName("Bezeichnung")->AsString().empty() ||
                einstellungen.Ueberschreiben) {
                art.FieldByName("Bezeichnung")->SetAsString(z.Bezeichnung);
            }
            art.Post();
            ++ergebnis.Ersetzt;
        } else if (einstellungen.Anlegen) {
            art.Append();
            art.FieldByName("Nummer")->SetAsString(z.Nummer);
            art.FieldByName("Bezeichnung")->SetAsString(z.Bezeichnung);
            art.FieldByName("VK")->SetAsCurrency(preis);
            // What the line does not supply comes from the unit in the settings and two fixed
            // values.
            art.FieldByName("ME")->SetAsString(einstellungen.StandardME);
            art.FieldByName("UST")->SetAsInteger(1);
            art.FieldByName("VKist")->SetAsString("netto");
            art.Post();
            ++ergebnis.Neu;
        } else {
            nichtUebernommen("Artikel nicht vorhanden");
        }
    }
    return ergebnis;
}

TFArtikelpreise::TFArtikelpreise(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFArtikelpreise>()), haupt_(*haupt) {
    ui->setupUi(this);
    art.SetDatabaseName("Datenbank");
    art.SetTableName("Artikel");
    ui->Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ui->Memo1->setReadOnly(true);
    connect(ui->Dateisuchen, &QPushButton::clicked, this, [this] { DateisuchenClick(); });
    connect(ui->Start, &QPushButton::clicked, this, [this] { StartClick(); });
}

TFArtikelpreise::~TFArtikelpreise() = default;

void TFArtikelpreise::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Every opening starts from the defaults.
void TFArtikelpreise::FormShow() {
    ui->Memo1->clear();
    // DateisuchenClick compares with this text to tell that no file was chosen yet, so both must
    // change together.
    ui->Edit1->setText(QStringLiteral("Datei wählen"));
    ui->Edit2->setText(QStringLiteral("1"));
    ui->ComboBox1->setCurrentText(QStringLiteral(";"));
    ui->CBAnlegen->setChecked(false);
    ui->CBUeberschreiben->setChecked(false);
}

void TFArtikelpreise::DateisuchenClick() {
    QString datei = ui->Edit1->text() == QStringLiteral("Datei wählen")
                        ? ::ui::ToQt(haupt_.Datenpfad)
                        : ui->Edit1->text();
    if (::ui::Dialogs().OpenFileName(this, QStringLiteral("Preisdatei wählen"),
                                     QStringLiteral("Textdatei (*.txt *.csv);;Alle Dateien (*)"),
                                     datei)) {
        ui->Edit1->setText(datei);
    }
}

void TFArtikelpreise::StartClick() {
    TPreisImport einstellungen;
    bool zahl = false;
    const int start = ui->Edit2->text().trimmed().toInt(&zahl);
    // Text that is no whole number counts as 1; zero and negative values pass through and cut
    // nothing either.
    einstellungen.Start = zahl ? start : 1;
    const QString trenner = ui->ComboBox1->currentText();
    // The word Tab stands for the tab character; other text is the separator itself, of whatever
    // length.
    einstellungen.Trenner =
        trenner == QStringLiteral("Tab") ? AnsiString("\t") : ::ui::FromQt(trenner);
    einstellungen.Anlegen = ui->CBAnlegen->isChecked();
    einstellungen.Ueberschreiben = ui->CBUeberschreiben->isChecked();
    einstellungen.StandardME = haupt_.GlobEinst.StandardME;
    ui->Memo1->clear();
    std::vector<AnsiString> zeilen;
    AnsiString grund;
    TPreisImportErgebnis ergebnis;
    try {
        bool zuGross = false;
        if (!TextdateiLesen(std::filesystem::path(ui->Edit1->text().toStdString()), zeilen, grund,
                            shell::TImport::Preise, &zuGross)) {
            // A file that is too large gets its own message; other read failures are thrown so
            // that they end in the common message below.
            if (zuGross) {
                ::ui::MessageDlg("Meldung", grund, ::ui::mtError, ::ui::mbOK);
                return;
            }
            throw std::runtime_error(grund);
        }
        int n = 0;
        ergebnis =
            PreiseImportieren(art, zeilen, einstellungen, [this, &n](const AnsiString& zeile) {
                ui->Memo1->appendPlainText(::ui::ToQt(zeile));
                // Lets the window repaint every 200 log lines. User input is left out, so that
                // Start cannot be clicked again while the import is running.
                if (++n % 200 == 0) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
    } catch (const std::exception&) {
        ::ui::MessageDlg("Meldung", "Fehler beim Import der Artikelpreise", ::ui::mtError,
                         ::ui::mbOK);
        return;
    }
    ::ui::MessageDlg("Fertig",
                     std::to_string(ergebnis.Ersetzt) + " Preise ersetzt und " +
                         std::to_string(ergebnis.Neu) + " Artikel neu angelegt.",
                     ::ui::mtInformation, ::ui::mbOK);
}

}  // namespace masterdata
