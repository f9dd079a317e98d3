/*
 * Copies projects, documents and positions from the other program's automation server into
 * "Projekte", "Dokumente" and "Positionen". One run walks the server's project table, the other
 * builds a work list from its document table by date; both meet in ProjektDokumente, which reads
 * each document whole before writing it in its own transaction. The server has one current
 * project, so a search must precede the document loop and the project is closed after it. Failures
 * inside one document are logged and the loop goes on; a server that does not close, or any other
 * failure, ends the run with a message and false.
 */
#include "app/masterdata/hwp_documents.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <charconv>
#include <cmath>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/masterdata/hwp_automation.h"
#include "app/masterdata/hwp_targets.h"
#include "app/masterdata/hwp_values.h"
#include "app/shell/log_window.h"
#include "app/shell/main_form.h"
#include "app/shell/wait_form.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFHWP.h"
#include "ui_TFProtokoll.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::AnsiString;

// Returned by reference so that a caller can swap the pause; Warten then waits through the
// replacement.
std::function<void(int ms)>& HwpSchlafen() {
    static std::function<void(int)> schlafen = [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    return schlafen;
}

// Empty until someone assigns it, so it has to be tested before the call. It receives the running
// number of positions written.
std::function<void(int)>& HwpNachPosition() {
    static std::function<void(int)> nach;
    return nach;
}

namespace {

// Ends the run with its own text as the whole message (the server does not
// close a document or project).
class WarteFehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A document that cannot be taken: the reason goes into the log line.
class DokumentFehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gives day, month and year with leading zeros, such as "05.03.2001". That is 10 characters plus
// the terminator, so the 16 bytes suffice for four-digit years.
AnsiString Datumstext(rtl::TDateTime dt) {
    int j = 0;
    int m = 0;
    int t = 0;
    rtl::DecodeDate(dt, j, m, t);
    char puffer[16];
    std::snprintf(puffer, sizeof puffer, "%02d.%02d.%04d", t, m, j);
    return puffer;
}

// Takes the place of a date that does not convert. In the project run it fails a year filter other
// than 1910, in the document run it lies before any later start date, so such records are passed
// over there.
rtl::TDateTime Ersatzdatum() { return rtl::EncodeDate(1910, 1, 1); }

// Only a failed conversion becomes "no date". An AutomationError from the server is a different
// type and passes through to the caller.
std::optional<rtl::TDateTime> VielleichtDatum(const char* feld, const db::TVariant& v) {
    try {
        return hwp::DatumZeit(feld, v);
    } catch (const hwp::ValueError&) {
        return std::nullopt;
    }
}

// A server answer meant as true or false (true, -1, 1, "True" ...).
bool Wahr(const db::TVariant& v) {
    // Null counts as false, so in Warten a server that answers "offen" with nothing is taken to
    // have closed the object.
    if (v.IsNull()) return false;
    if (v.IsText()) {
        // Any other text, such as "0" or an empty one, is false and raises no error.
        const AnsiString s = rtl::AnsiUpperCase(v.AsString());
        return s == "TRUE" || s == "WAHR" || s == "-1" || s == "1";
    }
    return v.AsBoolean();
}

AnsiString Gross(const AnsiString& s) { return rtl::AnsiUpperCase(s); }

// The kind of a document type, compared exactly; empty: not imported.
AnsiString Dokumentart(const AnsiString& typ) {
    // Several types share one kind, and stored documents are found by number and kind. A
    // "Rechnung" 17 and a "Teilrechnung" 17 therefore both stand for R17 in "Dokumente".
    static const std::pair<const char*, const char*> kArten[] = {
        {"Angebot", "A"},          {"Nachtragsangebot", "A"}, {"Auftrag", "B"},
        {"Arbeitsauftrag", "B"},   {"Bestellung", "C"},       {"Bestellliste", "C"},
        {"Gutschrift", "G"},       {"Lieferschein", "L"},     {"Teillieferschein", "L"},
        {"Rechnung", "R"},         {"Kleinteilerechnung", "R"}, {"Abschlagsrechnung", "R"},
        {"Schlussrechnung", "R"},  {"Teilrechnung", "R"}};
    for (const auto& [name, art] : kArten) {
        if (typ == name) return art;
    }
    return {};
}

// The kind of a position type (upper case), then its Positionsart;
// empty: not written.
AnsiString Positionsart(const AnsiString& typ) {
    static const char* const kMaterial[] = {"LEISTUNG", "MATERIAL", "ARTIKEL", "LOHN", "FREIA", "FREIB", "FREIC"};
    static const char* const kFreitext[] = {"BEMERKUNG", "GRUPPE", "RABATT", "ZWISCHENSUMME"};
    // The argument is put in upper case before comparing, so entries in both tables must be upper
    // case as well: "Lohn" becomes "LOHN" and gives "MA".
    const AnsiString t = Gross(typ);
    for (const char* m : kMaterial) {
        if (t == m) return "MA";
    }
    for (const char* f : kFreitext) {
        if (t == f) return "FT";
    }
    return {};
}

// "@SKONTOPROZENT", "@SKONTOTAGE", "@FAELLIGKEITSTAGE" in any case of
// letters become the payment-term placeholders, the first of each once.
AnsiString PlatzhalterUmbenennen(AnsiString text) {
    // The upper-case copy serves for searching and the original for the result. Both get the same
    // replacement at the same place, which keeps their offsets equal for the next name; changing
    // just one would shift later replacements.
    AnsiString kopie = Gross(text);
    static const std::pair<const char*, const char*> kNamen[] = {
        {"@SKONTOPROZENT", "@Skonto@"}, {"@SKONTOTAGE", "@Skontotage@"}, {"@FAELLIGKEITSTAGE", "@TageNetto@"}};
    for (const auto& [alt, neu] : kNamen) {
        const size_t p = kopie.find(alt);
        if (p == AnsiString::npos) continue;
        const size_t n = std::char_traits<char>::length(alt);
        text.replace(p, n, neu);
        kopie.replace(p, n, neu);
    }
    return text;
}

// An amount text of a position: digits with a decimal comma or a single
// decimal point, an optional minus; the text with "." as separator, or
// nothing when it is no number.
std::optional<std::string> Zahltext(const AnsiString& roh) {
    // Only blanks around the number are dropped. "-3,5" gives "-3.5", while "5,", ",5" and "+5"
    // are refused because digits are required at the start and after a separator.
    size_t a = roh.find_first_not_of(' ');
    size_t e = roh.find_last_not_of(' ');
    if (a == AnsiString::npos) return std::nullopt;
    std::string s = roh.substr(a, e - a + 1);
    size_t i = s[0] == '-' ? 1 : 0;
    const size_t ganz = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == ganz) return std::nullopt;
    if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
        s[i] = '.';
        const size_t bruch = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == bruch) return std::nullopt;
    }
    // Anything left over makes the text invalid. In "1.234,50" the point is taken as the decimal
    // separator and the scan stops at the comma, so grouped amounts are refused rather than
    // misread.
    if (i != s.size()) return std::nullopt;
    return s;
}

// One numeric value of a position. Empty counts as 0 on a text position.
struct Betrag {
    // Both members come from the same text: zahl goes into the float columns for quantity and
    // discount, geld into the currency columns for the prices.
    double zahl = 0;
    rtl::Currency geld;
};

Betrag PositionsBetrag(int position, const char* feld, const AnsiString& roh, bool textposition) {
    const std::optional<std::string> s = Zahltext(roh);
    if (!s) {
        // Blank is accepted on a text position only. A text that is neither blank nor a number
        // raises the error on those positions too.
        if (textposition && roh.find_first_not_of(' ') == AnsiString::npos) return {};
        throw DokumentFehler("Position " + std::to_string(position) + ": " + feld + " \"" + roh +
                             "\" ist keine Zahl");
    }
    Betrag b;
    // from_chars expects a point whatever the locale is, which is why Zahltext puts one in.
    std::from_chars(s->data(), s->data() + s->size(), b.zahl);
    // The money value is converted from the text with a decimal comma and not from the double, so
    // no binary rounding gets into the price.
    AnsiString komma = *s;
    const size_t p = komma.find('.');
    if (p != AnsiString::npos) komma[p] = ',';
    b.geld = hwp::GeldAusText(feld, komma);
    return b;
}

// The date and time of the picker as the run compares it.
rtl::TDateTime AlsDatumZeit(const QDateTime& q) {
    // Both parts start at 0, so one that cannot be encoded adds nothing. Milliseconds are dropped:
    // noon on a day gives that day's number plus 0.5.
    rtl::TDateTime d = 0;
    rtl::TDateTime z = 0;
    rtl::TryEncodeDate(q.date().year(), q.date().month(), q.date().day(), d);
    rtl::TryEncodeTime(q.time().hour(), q.time().minute(), q.time().second(), 0, z);
    return d + z;
}

// An entry of the documents section's work list.
struct Arbeit {
    // The project number stays text here; Dokumente searches by this text and groups neighbouring
    // entries by comparing it.
    AnsiString projekt;
    AnsiString typ;
    AnsiString nummer;
};

// The 65-character log line of a work-list entry: the project number from
// column 1, the type from 20, the number from 45, each cut to its column.
AnsiString Arbeitszeile(const Arbeit& a) {
    // Each replacement swaps as many characters as it inserts, so the line keeps its length. The
    // widths 19, 25 and 21 add up to 65; a project number of 22 characters loses its last 3.
    AnsiString z(65, ' ');
    z.replace(0, std::min<size_t>(a.projekt.size(), 19), a.projekt.substr(0, 19));
    z.replace(19, std::min<size_t>(a.typ.size(), 25), a.typ.substr(0, 25));
    z.replace(44, std::min<size_t>(a.nummer.size(), 21), a.nummer.substr(0, 21));
    return z;
}

using Wert = HwpWert;

// A position as read from the server, ready for the INSERT.
struct Position {
    // Holds plain values and no server objects, so the writing inside the transaction needs no
    // further calls to the server.
    AnsiString bezeichnung;
    Betrag menge;
    AnsiString me;
    Betrag einzeln;
    Betrag rabatt;
    Betrag gesamt;
    AnsiString langtext;
    AnsiString art;
    AnsiString oz;
};

// One section's work: the server's project object, the log, the targets.
class Belege {
public:
    // The log and wait windows are fetched through h_, so h_ must stay declared before prot_ and
    // warten_: members are initialised in the order of declaration.
    explicit Belege(const HwpUmgebung& u)
        : u_(u),
          h_(u.haupt),
          c_(u.controls),
          prot_(h_.Formular<shell::TFProtokoll>()),
          warten_(h_.Formular<shell::TFWarten>()) {
        tblPrj_.SetDatabaseName("Datenbank");
        q_.SetDatabaseName("Datenbank");
        for (dac::TZadQuery* q : {&einfuegen_, &dokWeg_, &posWeg_, &dokDa_}) q->SetDatabaseName("Datenbank");
    }
    // The four statements stay prepared from document to document and are released here, together
    // with the tables and queries an aborted run may have left open.
    ~Belege() {
        tblPrj_.Close();
        q_.Close();
        for (dac::TZadQuery* q : {&einfuegen_, &dokWeg_, &posWeg_, &dokDa_}) {
            q->Close();
            q->Unprepare();
        }
    }

    bool Projekte();
    bool Dokumente();

private:
    // Just a reference is kept, so the caller's environment must outlive this object.
    const HwpUmgebung& u_;
    shell::TFormHaupt& h_;
    Ui::TFHWP& c_;
    shell::TFProtokoll& prot_;
    shell::TFWarten& warten_;
    dac::TZadTable tblPrj_{nullptr};
    dac::TZadQuery q_{nullptr};
    dac::TZadQuery einfuegen_{nullptr};
    dac::TZadQuery dokWeg_{nullptr};
    dac::TZadQuery posWeg_{nullptr};
    dac::TZadQuery dokDa_{nullptr};
    // Created at the first use and then kept, because the project found by Suchen is the current
    // one of this object and the following calls depend on it.
    std::unique_ptr<hwp::Object> projekt_;
    // False in the project run: a stored document with the same number and kind is left alone.
    // True in the document run: documents before datumAb_ are skipped and stored ones are
    // replaced.
    bool dokumentVariante_ = false;
    rtl::TDateTime datumAb_ = 0;
    // Counts over all documents of the run and is not reset between them.
    int geschrieben_ = 0;

    void Log(const AnsiString& zeile) { prot_.Controls().Memo1->appendPlainText(ui::ToQt(zeile)); }
    QProgressBar& LogFortschritt() { return *prot_.Controls().PB1; }
    static void Schritt(QProgressBar& pb) { pb.setValue(std::min(pb.value() + 1, pb.maximum())); }

    // The "PRJ" table of the server, asked for anew before every call.
    db::TVariant PrjAufruf(const char* member) { return u_.app.GetObject("Table", AnsiString("PRJ"))->Call(member); }
    db::TVariant PrjFeld(const char* name) {
        return u_.app.GetObject("Table", AnsiString("PRJ"))->Get("Feld", AnsiString(name));
    }
    AnsiString PrjText(const char* name) { return hwp::Text(name, PrjFeld(name)); }

    hwp::Object& Projekt() {
        if (!projekt_) projekt_ = u_.app.CallObject("Projekt");
        return *projekt_;
    }

    // A statement run once per document: prepared at its first use.
    void Vorbereitet(dac::TZadQuery& q, const char* sql, int32_t nummer, const AnsiString& art) {
        // The SQL text counts at the first call only and is ignored afterwards, so each query
        // object has to be used with one and the same statement.
        if (!q.Prepared()) {
            q.SQL().Clear();
            q.SQL().Add(sql);
            q.Prepare();
        }
        q.Params().ParamByName("Nummer")->SetAsInteger(nummer);
        q.Params().ParamByName("Art")->SetAsString(art);
    }

    // Shares q_ with Abfrage. Calling it while stepping through a result would close that result,
    // so callers collect their rows into a vector first.
    void Sql(const AnsiString& sql, const std::vector<std::pair<const char*, db::TVariant>>& werte = {}) {
        q_.Close();
        q_.SQL().Clear();
        q_.SQL().Add(sql);
        for (const auto& [name, wert] : werte) q_.Params().ParamByName(name)->SetValue(wert);
        q_.ExecSQL();
        q_.Close();
    }
    // Leaves q_ open on the result; the caller reads it and closes it.
    void Abfrage(const AnsiString& sql, const std::vector<std::pair<const char*, db::TVariant>>& werte) {
        q_.Close();
        q_.SQL().Clear();
        q_.SQL().Add(sql);
        for (const auto& [name, wert] : werte) q_.Params().ParamByName(name)->SetValue(wert);
        q_.Open();
    }

    // Runs the change as one transaction; rolled back on any failure.
    void Transaktion(const std::function<void()>& aenderung) {
        // The calls in this class are not nested: a project record is committed before its
        // documents start, and each document then has a transaction of its own. A faulty document
        // thus costs neither the project nor the documents before it.
        h_.Datenbank.StartTransaction();
        try {
            aenderung();
            h_.Datenbank.Commit();
        } catch (...) {
            try {
                h_.Datenbank.Rollback();
            } catch (const std::exception&) {
                // The change's own failure is the one to report.
            }
            throw;
        }
    }

    void Setzen(dac::TZadTable& t, const std::vector<Wert>& werte, const AnsiString& wer) {
        HwpSetzen(t, werte, [&](const AnsiString& gekuerzt) { Log(wer + gekuerzt); });
    }

    void PrjOeffnen() {
        // An open table is left as it is, so this can be called before each lookup. The index
        // chosen here is the one FindKey searches by project number.
        if (tblPrj_.Active()) return;
        tblPrj_.SetTableName("Projekte");
        tblPrj_.SetIndexName("PrjNum");
        tblPrj_.SetFiltered(false);
        tblPrj_.Open();
    }

    void DokumenteOeffnen() {
        // This is the main form's shared table. Dokument appends to it and expects it to be open
        // on "Dokumente", so nothing else may point it at another table during the run; both runs
        // close it at the end.
        dac::TZadTable& t = h_.ControlTable;
        t.Close();
        t.SetTableName("Dokumente");
        t.SetFiltered(false);
        t.Open();
    }

    void Zeitraum(int jahr, int monat);
    void ProjektSchreiben(int32_t nummer);
    void ProjektDokumente(const AnsiString& nummer);
    void Dokument(hwp::Object& dok, const AnsiString& typ, const AnsiString& art, int32_t projekt);
    std::vector<Position> PositionenLesen(hwp::Object& dok);
    void PositionenUebernehmen(int32_t nummer, const AnsiString& art, const std::vector<Position>& positionen);
    void Warten(hwp::Object& o, std::string_view fehler);
    bool Suchen(const AnsiString& nummer);
};

// Asks until the server reports the object closed, a second apart; gives
// up after kHwpWarteGrenze pauses.
void Belege::Warten(hwp::Object& o, std::string_view fehler) {
    // The question comes before the pause, so an object already closed costs no waiting. With a
    // limit of 3 the server would be asked four times with three pauses between, and the fourth
    // "open" would raise the error.
    for (int n = 0; Wahr(o.Call("offen")); ++n) {
        if (n == kHwpWarteGrenze) throw WarteFehler(std::string(fehler));
        HwpSchlafen()(1000);
    }
}

bool Belege::Suchen(const AnsiString& nummer) {
    // Besides answering, a hit makes the project the server's current one, which ProjektDokumente
    // then edits and closes.
    return Wahr(Projekt().Call("suchen", {AnsiString("Nummer"), db::TVariant::Array({nummer})}));
}

// The period's projects, their documents and those documents' positions,
// in one transaction.
void Belege::Zeitraum(int jahr, int monat) {
    // The same condition and values select the projects here and delete them at the end, so both
    // statements cover the same period. Month 0 means the whole year.
    AnsiString bedingung = "(YEAR(Datum)=:Jahr)";
    std::vector<std::pair<const char*, db::TVariant>> werte = {{"Jahr", int32_t{jahr}}};
    if (monat != 0) {
        bedingung += " AND (MONTH(Datum)=:Monat)";
        werte.push_back({"Monat", int32_t{monat}});
    }
    // The numbers are collected first because the deletes below reuse q_.
    std::vector<int32_t> projekte;
    Abfrage("SELECT Nummer FROM Projekte WHERE " + bedingung, werte);
    for (; !q_.Eof(); q_.Next()) projekte.push_back(q_.FieldByName("Nummer")->AsInteger());
    q_.Close();
    prot_.Controls().Memo1->clear();
    Log(AnsiString("Lösche evtl. vorhandene Daten im Zeitraum."_ansi));
    QProgressBar& pb = LogFortschritt();
    pb.setMinimum(0);
    pb.setMaximum(static_cast<int>(projekte.size()));
    pb.setValue(0);
    Transaktion([&] {
        for (int32_t p : projekte) {
            // Documents whose Projekt is 0 or negative are left in place; a project record with
            // such a number still goes with the last statement.
            if (p > 0) {
                std::vector<std::pair<int32_t, AnsiString>> dokumente;
                Abfrage("SELECT Nummer, DokArt FROM Dokumente WHERE Projekt=:Projekt", {{"Projekt", p}});
                for (; !q_.Eof(); q_.Next()) {
                    dokumente.emplace_back(q_.FieldByName("Nummer")->AsInteger(), q_.FieldByName("DokArt")->AsString());
                }
                q_.Close();
                // Positions carry the document's number and kind but are not selected by project,
                // so they must go before the document rows that supply these keys.
                for (const auto& [nummer, art] : dokumente) {
                    Sql("DELETE FROM Positionen WHERE (Dokument=:Nummer) AND (DokArt=:Art)",
                        {{"Nummer", nummer}, {"Art", art}});
                }
                Sql("DELETE FROM Dokumente WHERE Projekt=:Projekt", {{"Projekt", p}});
            }
            Schritt(pb);
            // Lets the windows repaint but holds back mouse and keyboard, so the user cannot start
            // anything in the middle of the transaction.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        Sql("DELETE FROM Projekte WHERE " + bedingung, werte);
    });
}

// The project record of the current "PRJ" record, with the number given;
// a number already there or a value that does not convert ends the run.
void Belege::ProjektSchreiben(int32_t nummer) {
    const AnsiString wer = "Projekt Nr:" + std::to_string(nummer);
    // Everything is read and converted before the table is touched, so a server failure here
    // leaves no half-filled record.
    std::vector<Wert> werte = {{"Nummer", nummer},
                               {"Status", PrjText("Projektstatus")},
                               {"Bezeichnung", PrjText("Projektbezeichnung")}};
    // An unreadable date leaves the field unset instead of ending the run. floor drops the time of
    // day: 36965.75 is stored as 36965.
    if (const auto d = VielleichtDatum("Datum", PrjFeld("Datum"))) {
        werte.push_back({"Datum", db::TVariant::FromDateTime(std::floor(*d))});
    }
    // Unlike the date, a customer number that does not convert raises an error, which leaves this
    // method and aborts the run.
    werte.push_back({"KNr", hwp::Ganzzahl("Kundennummer", PrjFeld("Kundennummer"))});
    static const std::pair<const char*, const char*> kTexte[] = {
        {"KKBez", "Oberbegriff"}, {"Name1", "Anrede"},     {"Name2", "Name"},           {"ASP", "Branche"},
        {"Strasse", "Strasse"},   {"PLZ", "PLZOrt"},       {"Ort", "Ort"},              {"Bemerkung", "Bemerkung"},
        {"Zusatz1", "Suchfeld1"}, {"Zusatz2", "Suchfeld2"}, {"Zusatz3", "Suchfeld3"}, {"Zusatz4", "Suchfeld4"}};
    for (const auto& [ziel, quelle] : kTexte) werte.push_back({ziel, PrjText(quelle)});
    PrjOeffnen();
    if (tblPrj_.FindKey({nummer})) throw std::runtime_error(wer + " existiert bereits");
    Transaktion([&] {
        tblPrj_.Append();
        try {
            Setzen(tblPrj_, werte, wer);
            tblPrj_.Post();
        } catch (...) {
            // Takes the table out of its insert state before the error goes on to Transaktion,
            // which rolls back.
            tblPrj_.Cancel();
            throw;
        }
    });
}

// The documents of the project the search found, then the project closed
// in the server (also after a failure).
void Belege::ProjektDokumente(const AnsiString& nummerText) {
    hwp::Object& prj = Projekt();
    try {
        const int32_t projekt = hwp::Ganzzahl("Projektnummer", nummerText);
        prj.Call("Bearbeiten");
        std::unique_ptr<hwp::Object> dok = prj.CallObject("Dokument");
        dok->Call("Bearbeiten", {int32_t{0}});
        const int32_t m = hwp::Ganzzahl("Anzahl", dok->Call("Anzahl"));
        for (int32_t i = 0; i < m; ++i) {
            // Each document has its own try block. An AutomationError that Dokument passes on is
            // logged here and the loop continues with the next index; a WarteFehler has to get
            // through, since the server would still hold the old document.
            try {
                dok->Call("bearbeiten", {i});
                const AnsiString typ = hwp::Text("Dokumenttyp", dok->Get("Feld", AnsiString("Dokumenttyp")));
                Log(AnsiString("   ! teste Dokumentyp: ") + typ);
                const AnsiString art = Dokumentart(typ);
                if (!art.empty()) Dokument(*dok, typ, art, projekt);
            } catch (const WarteFehler&) {
                throw;
            } catch (const std::exception&) {
                Log("       - Fehlerhaftes Dokument! ------");
            }
            // Runs after a failed document too, so that the next one does not start with the
            // previous still open. An error raised here is outside the inner try and ends the
            // whole project.
            if (Wahr(dok->Call("offen"))) {
                dok->Call("schliessen");
                Warten(*dok, "HW2000 schließt das Dokument nicht."_ansi);
            }
        }
    } catch (...) {
        // Closing may fail as well, so its error is swallowed and the original one is thrown
        // again.
        try {
            prj.Call("schliessen");
            Warten(prj, "HW2000 schließt das Projekt nicht."_ansi);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    prj.Call("schliessen");
    Warten(prj, "HW2000 schließt das Projekt nicht."_ansi);
}

// One document of a known kind: read whole, then written in one
// transaction. A failure is logged and the earlier state stays.
void Belege::Dokument(hwp::Object& dok, const AnsiString& typ, const AnsiString& art, int32_t projekt) {
    const auto feld = [&](const char* name) { return dok.Get("Feld", AnsiString(name)); };
    const auto text = [&](const char* name) { return hwp::Text(name, feld(name)); };
    // Both texts live outside the try block so that the log line in the handler can name the
    // document as far as it was read.
    AnsiString nummerText;
    AnsiString datumText = "01.01.1910";
    try {
        nummerText = text("Dokumentnummer");
        const int32_t nummer = hwp::Ganzzahl("Dokumentnummer", nummerText);
        const rtl::TDateTime datum = VielleichtDatum("Dokumentdatum", feld("Dokumentdatum")).value_or(Ersatzdatum());
        datumText = Datumstext(datum);
        // The date is checked again because the work list only names the project: all its
        // documents pass through here, including those older than the start date.
        if (dokumentVariante_ && datum < datumAb_) return;
        const AnsiString wer = typ + " - " + art + nummerText + " vom: " + datumText;
        Log("   ! finde Dokument: " + wer);
        if (!dokumentVariante_) {
            // A document of this number and kind entered here (or taken
            // with another project) keeps its positions.
            Vorbereitet(dokDa_, "SELECT Nummer FROM Dokumente WHERE (Nummer=:Nummer) AND (DokArt=:Art)", nummer, art);
            dokDa_.Open();
            const bool da = !dokDa_.Eof();
            // Closed before the early return, so that the prepared query can be opened again for
            // the next document.
            dokDa_.Close();
            if (da) {
                Log(">>> Dokument existiert bereits: " + typ + " - " + art + nummerText);
                return;
            }
        }
        // The header is gathered as a list of values first. A conversion that fails on the way
        // leaves this method with the database unchanged.
        std::vector<Wert> kopf = {{"Nummer", nummer},
                                  {"Kurzbez", text("Oberbegriff")},
                                  {"Datum", db::TVariant::FromDateTime(std::floor(datum))}};
        Log("       - speichern Dokument: " + wer);
        if (const auto d = VielleichtDatum("Druckdatum", feld("Druckdatum"))) {
            kopf.push_back({"Druckdatum", db::TVariant::FromDateTime(std::floor(*d))});
        }
        kopf.push_back({"Name1", text("Anrede")});
        kopf.push_back({"Name2", text("Name")});
        kopf.push_back({"ASP", text("Branche")});
        kopf.push_back({"Skonto", hwp::Gleitzahl("Skontoprozent", feld("Skontoprozent"))});
        kopf.push_back({"SkontoTage", hwp::Ganzzahl("Skontotage", feld("Skontotage"))});
        kopf.push_back({"NettoTage", hwp::Ganzzahl("Faelligkeit", feld("Faelligkeit"))});
        kopf.push_back({"Projekt", projekt});
        // The number is checked as an integer and then stored as text, so a customer number that
        // is not numeric rejects the document.
        kopf.push_back({"Kundennummer", AnsiString(std::to_string(hwp::Ganzzahl("Kundennummer", feld("Kundennummer"))))});
        kopf.push_back({"Strasse", text("Strasse")});
        kopf.push_back({"PLZ", text("PLZOrt")});
        kopf.push_back({"Ort", text("Ort")});
        kopf.push_back({"Richvortext", text("Vortext")});
        kopf.push_back({"Richendtext", PlatzhalterUmbenennen(text("Endtext"))});
        kopf.push_back({"ManNum", int32_t{1}});
        const rtl::Currency netto = hwp::Geld("Netto", feld("Netto"));
        // The net amount fills both the total and the first tax group, as a single rate is taken
        // per document.
        kopf.push_back({"GesNetto", netto});
        kopf.push_back({"Netto1", netto});
        // Ust1 receives the tax amount and Steuer1 the tax rate; the names are easily mixed up.
        kopf.push_back({"Ust1", hwp::Geld("Steuer", feld("Steuer"))});
        kopf.push_back({"Steuer1", hwp::Geld("Steuersatz", feld("Steuersatz"))});
        kopf.push_back({"GesBrutto", hwp::Geld("Brutto", feld("Brutto"))});
        kopf.push_back({"Offen", hwp::Geld("Offen", feld("Offen"))});
        kopf.push_back({"DokArt", art});
        // The positions are read before the transaction starts, so one bad amount rejects the
        // document while its stored state is still complete.
        const std::vector<Position> positionen = PositionenLesen(dok);
        dac::TZadTable& t = h_.ControlTable;
        Transaktion([&] {
            // Replacing means deleting and appending under the same number and kind. As this
            // shares the transaction with the positions, a failure brings the old document back.
            if (dokumentVariante_) {
                Vorbereitet(dokWeg_, "DELETE FROM Dokumente WHERE (Nummer=:Nummer) AND (DokArt=:Art)", nummer, art);
                dokWeg_.ExecSQL();
            }
            t.Append();
            try {
                Setzen(t, kopf, "       - " + typ + " - " + art + nummerText);
                t.Post();
            } catch (...) {
                t.Cancel();
                throw;
            }
            PositionenUebernehmen(nummer, art, positionen);
        });
    } catch (const hwp::AutomationError&) {
        // Server failures are left to ProjektDokumente, which logs them. Other failures end in the
        // log line below, and the caller carries on as after a success.
        throw;
    } catch (const std::exception& e) {
        Log(">>> Speicherfehler Dokument: " + typ + " - " + art + nummerText + " vom: " + datumText + ", " + e.what());
    }
}

// The positions from the third to the last but one, with their kinds; the
// others and those without a kind are not taken.
std::vector<Position> Belege::PositionenLesen(hwp::Object& dok) {
    std::unique_ptr<hwp::Object> pos = dok.CallObject("Position");
    const int32_t k = hwp::Ganzzahl("Anzahl", pos->Call("Anzahl"));
    std::vector<Position> out;
    const auto text = [&](const char* member) { return hwp::Text(member, pos->Call(member)); };
    // Indexes count from 0 and the last one is k - 1. With k = 6 the loop reads 2, 3 and 4, the
    // third to fifth positions; with k below 4 it reads none.
    for (int32_t i = 2; i <= k - 2; ++i) {
        pos->Call("bearbeiten", {i});
        Position p;
        p.art = Positionsart(text("Positionstyp"));
        if (p.art.empty()) continue;
        // Empty amounts count as 0 on a free-text type, also when its
        // Positionsart makes it an alternative or eventual line.
        const bool frei = p.art == "FT";
        // This overrides the kind found above: a "MATERIAL" position marked "Alternativ" becomes
        // "AL" instead of "MA".
        const AnsiString positionsart = Gross(text("Positionsart"));
        if (positionsart == "ALTERNATIV") p.art = "AL";
        if (positionsart == "EVENTUAL") p.art = "EV";
        const std::vector<AnsiString> zeilen = HwpZeilen(u_.mkopie, text("Text"));
        // The first line becomes the short description and the rest the long text: the lines A, B,
        // C give "A" and "B", "C" joined by a line break. No lines at all give two empty texts.
        p.bezeichnung = zeilen.empty() ? AnsiString() : zeilen.front();
        for (size_t z = 1; z < zeilen.size(); ++z) p.langtext += (z > 1 ? "\r\n" : "") + zeilen[z];
        // Error messages count positions from 1, the server from 0.
        const int nr = i + 1;
        p.menge = PositionsBetrag(nr, "Menge", text("Menge"), frei);
        p.me = text("Mengeneinheit");
        p.einzeln = PositionsBetrag(nr, "Einzeln", text("Einzeln"), frei);
        p.rabatt = PositionsBetrag(nr, "Rabatt", text("Rabatt"), frei);
        p.gesamt = PositionsBetrag(nr, "Gesamt", text("Gesamt"), frei);
        // Tests the final kind, so a free-text type turned into "AL" or "EV" gets the server's
        // position number and not "FT".
        p.oz = p.art == "FT" ? AnsiString("FT") : text("Positionsnummer");
        out.push_back(std::move(p));
    }
    return out;
}

// The document's stored positions replaced by those read; inside the
// document's transaction.
void Belege::PositionenUebernehmen(int32_t nummer, const AnsiString& art, const std::vector<Position>& positionen) {
    // Runs in the project run as well, where no such document was stored: positions left over
    // under the same number and kind would otherwise mix with the new ones.
    Vorbereitet(posWeg_, "DELETE FROM Positionen WHERE (Dokument=:Nummer) AND (DokArt=:Art)", nummer, art);
    posWeg_.ExecSQL();
    if (!einfuegen_.Prepared()) {
        einfuegen_.SQL().Clear();
        einfuegen_.SQL().Add(
            "INSERT INTO Positionen (Dokument,\"Pos\",Bezeichnung,Menge,ME,EPreis,Rabatt,GPreis,SC,ArtNr,Langtext,"
            "PosArt,OZ,BestNr,Zusatz,Masskette,DokArt) VALUES (:Dokument,:Pos,:Bezeichnung,:Menge,:ME,:EPreis,"
            ":Rabatt,:GPreis,1,'',:Langtext,:PosArt,:OZ,'','','',:DokArt)");
        einfuegen_.Prepare();
    }
    db::TParams& p = einfuegen_.Params();
    // Positions are numbered anew from 1 without gaps, whatever was skipped while reading; the
    // server's own number is kept in OZ.
    int32_t lauf = 1;
    for (const Position& pos : positionen) {
        const auto spalte = [&](const AnsiString& s) {
            // Applied to the description, the unit and the OZ. A cut is logged and the position is
            // still written; the long text is passed uncut.
            if (s.size() <= 40) return s;
            Log("       - Position " + std::to_string(lauf) + AnsiString(": Text auf 40 Zeichen gekürzt"_ansi));
            return s.substr(0, 40);
        };
        p.ParamByName("Dokument")->SetAsInteger(nummer);
        p.ParamByName("Pos")->SetAsInteger(lauf);
        p.ParamByName("Bezeichnung")->SetAsString(spalte(pos.bezeichnung));
        p.ParamByName("Menge")->SetAsFloat(pos.menge.zahl);
        p.ParamByName("ME")->SetAsString(spalte(pos.me));
        p.ParamByName("EPreis")->SetAsCurrency(pos.einzeln.geld);
        p.ParamByName("Rabatt")->SetAsFloat(pos.rabatt.zahl);
        p.ParamByName("GPreis")->SetAsCurrency(pos.gesamt.geld);
        p.ParamByName("Langtext")->SetAsString(pos.langtext);
        p.ParamByName("PosArt")->SetAsString(pos.art);
        p.ParamByName("OZ")->SetAsString(spalte(pos.oz));
        p.ParamByName("DokArt")->SetAsString(art);
        einfuegen_.ExecSQL();
        ++lauf;
        ++geschrieben_;
        if (HwpNachPosition()) HwpNachPosition()(geschrieben_);
    }
}

bool Belege::Projekte() {
    int32_t jahr = 0;
    const AnsiString jahrText = ui::FromQt(c_.EdPrjJahr->text());
    // A year that is empty or not a number becomes 0, which means no limit by year.
    if (!rtl::TryStrToInt(jahrText, jahr)) jahr = 0;
    // Entry 0 stands for all months, so the index equals the month number; a combo box without a
    // selection gives -1 and is raised to 0.
    const int monat = std::max(c_.CBPrjMonat->currentIndex(), 0);
    const bool leeren = c_.CBPrjLoesch->isChecked();
    AnsiString frage = "Jetzt alle Projekte";
    if (monat != 0) frage += AnsiString(" für Monat "_ansi) + ui::FromQt(c_.CBPrjMonat->currentText());
    if (jahr > 0) frage += " des Jahres " + jahrText;
    frage += AnsiString(" übernehmen"_ansi);
    frage += leeren ? AnsiString(" und vorher alle Projekte komplett löschen?"_ansi) : AnsiString("?");
    // An unticked section and a "no" both return true: nothing was done, but nothing failed
    // either.
    if (!c_.CBPrj->isChecked()) return true;
    if (ui::MessageDlg("HWP - Import ...", frage, ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) return true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    prot_.show();
    if (jahr < 1900 || jahr > 2200) jahr = 0;
    dokumentVariante_ = false;
    try {
        // Just one of the two deletions can run: the chosen period, or all three tables. Without a
        // year and without the tick nothing is deleted, and a project number already stored then
        // ends the run.
        if (jahr != 0 && !leeren) Zeitraum(jahr, monat);
        if (leeren) {
            Transaktion([&] {
                HwpLeeren(h_.ControlTable, "Dokumente");
                HwpLeeren(h_.ttb, "Positionen");
                HwpLeeren(h_.ControlTable, "Projekte");
            });
        }
        // Must come after the emptying, which uses the same ControlTable on other tables.
        DokumenteOeffnen();
        PrjOeffnen();
        PrjAufruf("ErsterSatz");
        const int32_t n = hwp::Ganzzahl("anzahl", PrjAufruf("anzahl"));
        prot_.Controls().Memo1->clear();
        QProgressBar& pb = LogFortschritt();
        pb.setMinimum(0);
        pb.setMaximum(std::max(n, 0));
        pb.setValue(0);
        for (int32_t i = 1; i <= n; ++i) {
            int32_t nummer = 0;
            const AnsiString nummerText = PrjText("Nummer");
            if (!rtl::TryStrToInt(nummerText, nummer)) nummer = 0;
            const rtl::TDateTime datum = VielleichtDatum("Datum", PrjFeld("Datum")).value_or(Ersatzdatum());
            int j = 0;
            int m = 0;
            int t = 0;
            rtl::DecodeDate(datum, j, m, t);
            // The month counts only together with a year. For 2001 and month 3 a project of
            // 15.03.2001 is taken and one of 15.04.2001 is not; without a year each project with a
            // positive number is taken.
            if (nummer > 0 && (jahr == 0 || (j == jahr && (monat == 0 || m == monat)))) {
                const AnsiString nr = std::to_string(nummer);
                Log("Projekt: Nr:" + nr + " - " + PrjText("Projektbezeichnung") + " vom: " + Datumstext(datum));
                ProjektSchreiben(nummer);
                // The walk goes through the server's table, but documents hang on its project
                // object, so the same project has to be searched there first.
                if (Suchen(nr)) {
                    Log(" -> Projekt: Nr:" + nr + " gefunden");
                    ProjektDokumente(nr);
                } else {
                    Log(" -> Projekt: Nr:" + nr + " nicht gefunden");
                }
            }
            // Moves on for skipped projects too; otherwise the loop would read the same record
            // until n is reached.
            PrjAufruf("naechstersatz");
            Schritt(pb);
            if (i < 10) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    } catch (const WarteFehler& e) {
        // WarteFehler is caught before the general handler because its text is the whole message,
        // without the "abgebrochen" line in front.
        h_.ControlTable.Close();
        ui::MessageDlg("Fehler ...", e.what(), ui::mtError, ui::mbOK);
        return false;
    } catch (const std::exception& e) {
        h_.ControlTable.Close();
        ui::MessageDlg("Fehler ...", AnsiString("Projektübernahme abgebrochen:\r\n"_ansi) + e.what(), ui::mtError,
                       ui::mbOK);
        return false;
    }
    h_.ControlTable.Close();
    return true;
}

bool Belege::Dokumente() {
    dokumentVariante_ = true;
    datumAb_ = AlsDatumZeit(c_.DatumAb->dateTime());
    QProgressBar& pb = warten_.PB1();
    // Shared by the normal end and both handlers, so the wait window is hidden and the tables are
    // closed on each of these ways out.
    const auto ende = [&] {
        tblPrj_.Close();
        h_.ControlTable.Close();
        pb.setValue(0);
        warten_.hide();
    };
    try {
        PrjOeffnen();
        pb.setMinimum(0);
        pb.setValue(0);
        warten_.show();
        prot_.show();
        prot_.Controls().Memo1->clear();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        DokumenteOeffnen();
        const auto doc = [&] { return u_.app.GetObject("Table", AnsiString("DOC")); };
        doc()->Call("ErsterSatz");
        const int32_t n = hwp::Ganzzahl("anzahl", doc()->Call("anzahl"));
        pb.setMaximum(std::max(n, 0));
        // The list is complete before the first document is opened, so the walk through the
        // server's table is over when projects are searched and edited.
        std::vector<Arbeit> liste;
        for (int32_t i = 0; i < n; ++i) {
            const auto text = [&](const char* name) { return hwp::Text(name, doc()->Get("feld", AnsiString(name))); };
            Arbeit a{text("Projektnummer"), text("Dokumenttyp"), text("Dokumentnummer")};
            // No replacement date here: an unreadable date in the table ends the run, unlike in
            // Dokument.
            const rtl::TDateTime datum = hwp::DatumZeit("Dokumentdatum", doc()->Get("feld", AnsiString("Dokumentdatum")));
            if (datum >= datumAb_) {
                Log(Arbeitszeile(a));
                liste.push_back(std::move(a));
            }
            doc()->Call("naechstersatz");
            Schritt(pb);
        }
        pb.setValue(0);
        pb.setMaximum(static_cast<int>(liste.size()));
        // One visit handles all documents of a project, so neighbouring entries with the same
        // number are skipped at the end of the pass. For 12, 12, 15 there are two passes; for 12,
        // 15, 12 there are three, and the last one replaces the documents of 12 again.
        for (size_t i = 0; i < liste.size();) {
            const AnsiString nr = liste[i].projekt;
            Schritt(pb);
            if (!Suchen(nr)) {
                Log(" -> Projekt: Nr:" + nr + " nicht gefunden");
            } else {
                Log(" -> Projekt: Nr:" + nr + " gefunden");
                bool da = true;
                try {
                    const int32_t nummer = hwp::Ganzzahl("Projektnummer", nr);
                    PrjOeffnen();
                    // Documents are taken only for a project stored here. A missing one is created
                    // from the server's current "PRJ" record if the box is ticked, else its
                    // documents are left out.
                    if (!tblPrj_.FindKey({nummer})) {
                        if (c_.CBDokPrjNeu->isChecked()) {
                            Log(" ------> Fehlendes Projekt: " + nr + " angelegt");
                            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                            ProjektSchreiben(nummer);
                        } else {
                            Log(" ------> Fehlendes Projekt: " + nr + " nicht angelegt");
                            da = false;
                        }
                    }
                } catch (...) {
                    // The search made it the server's project: closed first.
                    try {
                        Projekt().Call("schliessen");
                        Warten(Projekt(), "HW2000 schließt das Projekt nicht."_ansi);
                    } catch (const std::exception&) {
                        // The first failure is the one to report.
                    }
                    throw;
                }
                if (da) ProjektDokumente(nr);
            }
            while (i < liste.size() && liste[i].projekt == nr) ++i;
        }
    } catch (const WarteFehler& e) {
        ende();
        ui::MessageDlg("Fehler ...", e.what(), ui::mtError, ui::mbOK);
        return false;
    } catch (const std::exception& e) {
        ende();
        ui::MessageDlg("Fehler ...", AnsiString("Dokumentübernahme abgebrochen:\r\n"_ansi) + e.what(), ui::mtError,
                       ui::mbOK);
        return false;
    }
    ende();
    return true;
}

}  // namespace

// The temporary object lives until Projekte has returned; its destructor then closes and releases
// the queries.
bool HwpProjekteUebernehmen(const HwpUmgebung& u) { return Belege(u).Projekte(); }

bool HwpDokumenteUebernehmen(const HwpUmgebung& u) { return Belege(u).Dokumente(); }

}  // namespace masterdata
