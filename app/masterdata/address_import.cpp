/*
 * Imports semicolon-separated address lines into the customer or supplier table. DateisuchenClick
 * reads a file into the memo, SBTestClick shows how the line at the cursor splits, and
 * SpeedButton1Click imports what the memo holds, including changes typed there.
 * AdressenImportieren works in one transaction: Pruefen judges each line, and a refused line is
 * noted with its reason while the others go on. A failure outside a single line's saving rolls
 * everything back.
 */
#include "app/masterdata/address_import.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>

#include "app/shell/import_file.h"
#include "app/shell/import_numbers.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFAdressImport.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

// The form must hold CB1 to CB14 and E1 to E14. The findChild results are used without a null
// check, so this count and the form have to change together.
constexpr int kSpalten = 14;
const char* const kKein = "- kein -";

// The cast matters where char is signed: "ü" is 0xFC in Windows-1252, which would be -4 there and
// pass for a blank.
bool Leer(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The table field of a combo's text.
AnsiString Feldname(const AnsiString& auswahl) {
    // The combos show readable names where these differ from the column; any other text is taken
    // as the column name itself.
    if (auswahl == "Kurzbezeichnung") return "Kurzbez";
    if (auswahl == "Ansprechpartner") return "ASP";
    if (auswahl == "E-Mail") return "EMail";
    return auswahl;
}

void Fehler(const AnsiString& text) { ::ui::MessageDlg("Fehler ...", text, ::ui::mtError, ::ui::mbOK); }

}  // namespace

// Splits a line by position. The line "Meier GmbH"; Ort ; with quotes around the first value gives
// the two fields Meier GmbH and Ort, because a semicolon at the very end adds no empty field.
// Empty values between semicolons are kept: a;;b gives three fields, so the later ones still meet
// their columns.
std::vector<AnsiString> ZeileZerlegen(const AnsiString& zeile) {
    std::vector<AnsiString> felder;
    AnsiString rest = zeile;
    while (!rest.empty()) {
        if (rest.front() == '"') rest.erase(0, 1);
        const size_t trenner = rest.find(';');
        AnsiString feld = trenner == AnsiString::npos ? rest : rest.substr(0, trenner);
        size_t von = 0, bis = feld.size();
        while (von < bis && Leer(feld[von])) ++von;
        while (bis > von && Leer(feld[bis - 1])) --bis;
        feld = feld.substr(von, bis - von);
        if (!feld.empty() && feld.back() == '"') feld.pop_back();
        felder.push_back(std::move(feld));
        rest = trenner == AnsiString::npos ? AnsiString() : rest.substr(trenner + 1);
    }
    return felder;
}

bool TextdateiLesen(const std::filesystem::path& datei, std::vector<AnsiString>& zeilen, AnsiString& fehler,
                    shell::TImport art, bool* zuGross) {
    std::string bytes;
    const shell::TImportLesen gelesen = shell::ImportdateiLesen(datei, art, bytes, fehler);
    // zuGross is optional and is set on failure too, so a caller can tell an oversized file from
    // other errors.
    if (zuGross != nullptr) *zuGross = gelesen == shell::TImportLesen::ZuGross;
    if (gelesen != shell::TImportLesen::Gelesen) return false;
    // UTF-16 text with plain Latin letters contains zero bytes as well, so it is refused here
    // along with binary files.
    if (bytes.find('\0') != std::string::npos) {
        fehler = "Die Datei ist keine Textdatei: " + ::ui::FromQt(QString::fromStdString(datei.string()));
        return false;
    }
    // The byte order mark must go before decoding, or it would stick to the first field of the
    // first line.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    // Stateless makes a sequence cut off at the end of the file count as an error instead of
    // waiting for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Valid UTF-8 comes to Windows-1252; anything else is taken as it is.
    const AnsiString inhalt = utf8.hasError() ? AnsiString(bytes) : ::ui::FromQt(text);
    // The caller's lines are replaced only from here on; an earlier failure leaves them as they
    // were.
    zeilen.clear();
    size_t anfang = 0;
    // "a\r\nb\n" gives the two lines a and b: the \r is cut off, and a final line break starts no
    // further line.
    while (anfang < inhalt.size()) {
        size_t ende = inhalt.find('\n', anfang);
        if (ende == AnsiString::npos) ende = inhalt.size();
        AnsiString zeile = inhalt.substr(anfang, ende - anfang);
        if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
        zeilen.push_back(std::move(zeile));
        anfang = ende + 1;
    }
    return true;
}

namespace {

// An empty line counts as blank, but one of semicolons alone does not and goes on to be checked.
bool Leerzeile(const AnsiString& zeile) {
    for (const char c : zeile) {
        if (!Leer(c)) return false;
    }
    return true;
}

// A value quoted in a reason, cut where it would swamp the message.
AnsiString Zitat(const AnsiString& wert) {
    constexpr size_t kZitatMax = 30;
    return "\"" + (wert.size() > kZitatMax ? wert.substr(0, kZitatMax) + "..." : wert) + "\"";
}

// The numbers the table holds (after an emptying, none).
std::set<int> Nummern(dac::TZadTable& tabelle) {
    // Reading the numbers moves the table's cursor to the end.
    std::set<int> nummern;
    const db::TField* f = tabelle.FieldByName("Nummer");
    for (tabelle.First(); !tabelle.Eof(); tabelle.Next()) nummern.insert(f->AsInteger());
    return nummern;
}

// Why the line cannot become a row, or nothing; the number it takes.
AnsiString Pruefen(const std::vector<AnsiString>& felder, const std::vector<AnsiString>& zuordnung, int vorgabe,
                   const AnsiString& tabelle, const std::set<int>& vergeben, int& nummer) {
    // The number from the series stands unless a column mapped to "Nummer" overwrites it below.
    nummer = vorgabe;
    bool nummernSpalte = false;
    bool benannt = false;
    for (size_t i = 0; i < zuordnung.size(); ++i) {
        // A line shorter than the mapping counts as having empty values there, so a missing number
        // column is reported as "Nummer fehlt".
        const AnsiString wert = i < felder.size() ? felder[i] : AnsiString();
        if (zuordnung[i] == "Nummer") {
            nummernSpalte = true;
            if (wert.empty()) return "Nummer fehlt";
            if (!shell::ImportGanzzahlLesen(wert, nummer) || nummer <= 0) {
                return "Nummer " + Zitat(wert) + " ist keine Nummer";
            }
        }
        if ((zuordnung[i] == "Kurzbezeichnung" || zuordnung[i] == "Name1") && !wert.empty()) benannt = true;
    }
    if (!nummernSpalte && nummer <= 0) return "Nummer fehlt";
    // vergeben also holds the numbers saved earlier in this run: if two lines carry 1001, the
    // second is refused.
    if (vergeben.count(nummer) != 0) {
        return (tabelle == "Lieferanten" ? "Lieferantennummer " : "Kundennummer ") + std::to_string(nummer) +
               " existiert bereits";
    }
    if (!benannt) return "Kurzbezeichnung und Name1 leer";
    return "";
}

}  // namespace

// Returns true when the run was committed, even if each line was refused; ergebnis tells how many
// got in. The table is closed again on every return.
bool AdressenImportieren(dac::TZadDatabase& db, dac::TZadTable& tabelle, const std::vector<AnsiString>& zeilen,
                         const std::vector<AnsiString>& zuordnung, int nummer, bool loeschen,
                         const std::function<void(const AnsiString& zeile)>& fortschritt,
                         TAdressImportErgebnis& ergebnis) {
    ergebnis = TAdressImportErgebnis{};
    try {
        tabelle.Open();
        db.StartTransaction();
    } catch (const std::exception& e) {
        tabelle.Close();
        Fehler(e.what());
        return false;
    }
    bool etwas = false;
    // If there are only blank lines, the table is not emptied even when loeschen is set.
    for (const AnsiString& zeile : zeilen) etwas = etwas || !Leerzeile(zeile);
    try {
        // Emptied in the import's transaction, and only when there is
        // something to import; row by row, since a transaction's undo log
        // cannot take back an emptied table (EmptyTable, DELETE without
        // WHERE).
        if (loeschen && etwas) {
            tabelle.First();
            while (!tabelle.IsEmpty()) tabelle.Delete();
        }
        // Read after the emptying, so that the numbers of deleted rows are free again.
        std::set<int> vergeben = Nummern(tabelle);
        for (size_t z = 0; z < zeilen.size(); ++z) {
            const AnsiString& zeile = zeilen[z];
            if (Leerzeile(zeile)) continue;
            if (fortschritt) fortschritt(zeile);
            // Blank lines are counted too, so the number matches the line's place in the memo.
            const AnsiString zeilenNr = "Zeile " + std::to_string(z + 1) + ": ";
            const std::vector<AnsiString> felder = ZeileZerlegen(zeile);
            int satzNummer = 0;
            // If the series starts at 500 and the second of three lines is refused, the rows get
            // 500 and 502. Blank lines take no number, as they are skipped before this.
            const AnsiString grund = Pruefen(felder, zuordnung, nummer, tabelle.TableName(), vergeben, satzNummer);
            // Every line takes a number of the series, also one refused.
            if (nummer > 0) ++nummer;
            if (!grund.empty()) {
                ergebnis.Abgelehnt.push_back(zeilenNr + grund);
                continue;
            }
            try {
                tabelle.Append();
                // Stops at the shorter of the two lists: values beyond the mapping are dropped,
                // and columns beyond the line are not set.
                for (size_t i = 0; i < felder.size() && i < zuordnung.size(); ++i) {
                    // The number is the one read above (its thousands grouped or not).
                    if (zuordnung[i].empty() || zuordnung[i] == kKein || zuordnung[i] == "Nummer") continue;
                    tabelle.FieldByName(Feldname(zuordnung[i]))->SetAsString(felder[i]);
                }
                tabelle.FieldByName("Nummer")->SetAsInteger(satzNummer);
                tabelle.Post();
                // Entered only after Post succeeded, so the number of a row that failed to save
                // stays free for a later line.
                vergeben.insert(satzNummer);
                ++ergebnis.Importiert;
            } catch (const std::exception& e) {
                // Drops the half-filled row before the next line appends its own.
                tabelle.Cancel();
                ergebnis.Abgelehnt.push_back(zeilenNr + "nicht gespeichert: " + e.what());
            }
        }
        db.Commit();
    } catch (const std::exception& e) {
        tabelle.Cancel();
        try {
            db.Rollback();
        } catch (const std::exception&) {
            // The import's own failure is the one to show.
        }
        tabelle.Close();
        // The rows counted so far were rolled back, so the count and the reasons must not reach
        // the caller.
        ergebnis = TAdressImportErgebnis{};
        Fehler(e.what());
        return false;
    }
    tabelle.Close();
    return true;
}

AnsiString ImportMeldung(const TAdressImportErgebnis& ergebnis, const AnsiString& tabelle) {
    AnsiString text = std::to_string(ergebnis.Importiert) + (tabelle == "Lieferanten" ? " Lieferanten" : " Kunden") +
                      " importiert.";
    // At most kGezeigteGruende reasons are listed and the rest only counted; if that limit were
    // 10, 12 refused lines would end with "... und 2 weitere Zeilen".
    const size_t gezeigt = std::min(ergebnis.Abgelehnt.size(), kGezeigteGruende);
    for (size_t i = 0; i < gezeigt; ++i) text += "\r\n" + ergebnis.Abgelehnt[i];
    if (ergebnis.Abgelehnt.size() > gezeigt) {
        text += "\r\n... und " + std::to_string(ergebnis.Abgelehnt.size() - gezeigt) + " weitere Zeilen nicht importiert.";
    }
    return text;
}

TFAdressImport::TFAdressImport(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFAdressImport>()), haupt_(*haupt) {
    ui->setupUi(this);
    Kunden2.SetDatabaseName("Datenbank");
    ui->Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With Ignored the layout takes no account of the width of the label's text.
    ui->LAnzeige->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(ui->Dateisuchen, &QPushButton::clicked, this, [this] { DateisuchenClick(); });
    connect(ui->SBTest, &QPushButton::clicked, this, [this] { SBTestClick(); });
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
}

// Defined here, where ui_TFAdressImport.h makes the type complete that the unique_ptr has to
// delete.
TFAdressImport::~TFAdressImport() = default;

void TFAdressImport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFAdressImport::FormShow() {
    for (int i = 1; i <= kSpalten; ++i) {
        findChild<QComboBox*>(QStringLiteral("CB%1").arg(i))->setCurrentIndex(0);
        findChild<QLineEdit*>(QStringLiteral("E%1").arg(i))->clear();
    }
    ui->Memo1->clear();
    // 0 stands for no start number: SpeedButton1Click refuses it unless a column is mapped to
    // "Nummer".
    ui->ENummer->setText(QStringLiteral("0"));
    ui->LAnzeige->setText(QStringLiteral("..."));
}

void TFAdressImport::DateisuchenClick() {
    QString datei = ::ui::ToQt(haupt_.Datenpfad);
    if (!::ui::Dialogs().OpenFileName(this, QStringLiteral("Adressen importieren ..."),
                                      QStringLiteral("Textdatei (*.txt)"), datei)) {
        return;
    }
    std::vector<AnsiString> zeilen;
    AnsiString fehler;
    if (!TextdateiLesen(std::filesystem::path(datei.toStdString()), zeilen, fehler)) {
        Fehler(fehler);
        return;
    }
    // Path and memo change only after a successful read, so a failed one keeps the earlier text.
    ui->Edit1->setText(datei);
    QStringList text;
    for (const AnsiString& z : zeilen) text << ::ui::ToQt(z);
    ui->Memo1->setPlainText(text.join(QLatin1Char('\n')));
}

void TFAdressImport::SBTestClick() {
    const AnsiString zeile = ::ui::FromQt(ui->Memo1->textCursor().block().text());
    const std::vector<AnsiString> felder = ZeileZerlegen(zeile);
    // Fields after the fourteenth have no box and are not shown.
    for (size_t i = 0; i < felder.size() && i < kSpalten; ++i) {
        findChild<QLineEdit*>(QStringLiteral("E%1").arg(i + 1))->setText(::ui::ToQt(felder[i]));
    }
}

void TFAdressImport::SpeedButton1Click() {
    std::vector<AnsiString> zuordnung(kSpalten);
    bool nummernSpalte = false;
    for (int i = 0; i < kSpalten; ++i) {
        zuordnung[static_cast<size_t>(i)] =
            ::ui::FromQt(findChild<QComboBox*>(QStringLiteral("CB%1").arg(i + 1))->currentText());
        nummernSpalte = nummernSpalte || zuordnung[static_cast<size_t>(i)] == "Nummer";
    }
    bool zahl = false;
    int nummer = ui->ENummer->text().trimmed().toInt(&zahl);
    // A start number is required only when no column supplies the numbers; toInt yields 0 for text
    // that is no number.
    if (!nummernSpalte && (!zahl || nummer <= 0)) {
        Fehler("Erste Knd.-/Lief.-Nummer fehlt!");
        return;
    }
    std::vector<AnsiString> zeilen;
    for (const QString& z : ui->Memo1->toPlainText().split(QLatin1Char('\n'))) zeilen.push_back(::ui::FromQt(z));
    // The target is one of the two fixed tables, never typed text.
    const AnsiString tabelle = ui->CBArt->currentText() == QStringLiteral("Lieferanten") ? "Lieferanten" : "Kunden";
    Kunden2.Close();
    Kunden2.SetTableName(tabelle);
    int zeilenNr = 0;
    TAdressImportErgebnis ergebnis;
    // A mapped number column passes 0, which switches the series off in AdressenImportieren, so
    // that a line without its own number is refused.
    const bool ok = AdressenImportieren(
        haupt_.Datenbank, Kunden2, zeilen, zuordnung, nummernSpalte ? 0 : nummer, ui->CBLoesch->isChecked(),
        [this, &zeilenNr](const AnsiString& zeile) {
            AnzeigeSetzen(zeile);
            // Every hundredth line lets the label repaint. User input is held back meanwhile, so a
            // click cannot start a second import inside this one.
            if (++zeilenNr % 100 == 0) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        ergebnis);
    // On failure AdressenImportieren has already shown its own message.
    if (ok) ::ui::MessageDlg("Meldung", ImportMeldung(ergebnis, tabelle), ::ui::mtInformation, ::ui::mbOK);
}

void TFAdressImport::AnzeigeSetzen(const AnsiString& zeile) {
    // Only the start of a long line: the label never widens the dialog.
    constexpr size_t kAnzeigeMax = 80;
    ui->LAnzeige->setText(::ui::ToQt(zeile.size() > kAnzeigeMax ? zeile.substr(0, kAnzeigeMax) + "..." : zeile));
}

}  // namespace masterdata
