/*
 * Copies customers, suppliers, addresses, articles, services and text blocks from the automation
 * server into the database, section by section as ticked in the dialog, and then hands over to the
 * project and document sections. SBStartClick creates the server object and a Lauf, whose
 * Abschnitte runs the sections until one fails. Abschnitt wraps a section in a transaction; inside
 * it Kopie walks a Quelle and Uebernehmen converts, checks and appends one record. A record that
 * fails is logged and counted, a failure outside a record rolls its section back, and sections
 * already committed stay. The copies share the one ControlTable, so one target is open at a time.
 */
#include "app/masterdata/hwp_import.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/masterdata/hwp_automation.h"
#include "app/masterdata/hwp_documents.h"
#include "app/masterdata/hwp_targets.h"
#include "app/masterdata/hwp_values.h"
#include "app/shell/log_window.h"
#include "app/shell/main_form.h"
#include "app/shell/wait_form.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFHWP.h"
#include "ui_TFProtokoll.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::AnsiString;

namespace {

const char* const kCaption = "HWP - Import ...";

// Used when the form is requested and again at Start, since both create a server object of their
// own.
void NichtVerfuegbar() {
    ui::MessageDlg(kCaption,
                   AnsiString("Der HW2000-Automatisierungsserver (HWP.Anwendung) ist auf diesem System nicht "
                              "verfügbar."_ansi),
                   ui::mtError, ui::mbOK);
}

// One target value of a record, converted before anything is appended.
using Wert = HwpWert;
using Satz = std::vector<Wert>;

// A source table of the server. The table object is asked for anew before
// every call: the server keeps the current record per table code.
class Quelle {
public:
    // Keeps only a reference, so the server object must outlive every Quelle made from it.
    Quelle(hwp::Object& app, std::string code) : app_(app), code_(std::move(code)) {}
    const std::string& Code() const { return code_; }
    void Aufruf(const std::string& member) { app_.GetObject("Table", code_)->Call(member); }
    // The count goes through hwp::Ganzzahl like a field value, with the member name passed along
    // as its label.
    int32_t Anzahl() { return hwp::Ganzzahl("anzahl", app_.GetObject("Table", code_)->Call("anzahl")); }
    // The PRJ table is asked with the member spelled "Feld", other tables with "feld"; keep both
    // spellings.
    db::TVariant Feld(const std::string& name) {
        return app_.GetObject("Table", code_)->Get(code_ == "PRJ" ? "Feld" : "feld", AnsiString(name));
    }
    AnsiString Text(const std::string& name) { return hwp::Text(name, Feld(name)); }

private:
    hwp::Object& app_;
    std::string code_;
};

// "@@" removed: while the text holds it, its first occurrence goes.
AnsiString OhneDoppelAt(AnsiString s) {
    // The search restarts at the beginning after each cut, so characters that become neighbours
    // through a cut are found too. An odd run leaves one sign: "a@@@b" becomes "a@b", while
    // "a@@@@b" becomes "ab".
    for (size_t p = s.find("@@"); p != AnsiString::npos; p = s.find("@@")) s.erase(p, 2);
    return s;
}

}  // namespace

// One run of the takeover: the server, the wait window, the log, and the
// records dropped in the current section.
class Lauf {
public:
    Lauf(TFHWP& form, hwp::Object& app)
        : f_(form),
          h_(form.haupt_),
          c_(*form.ui),
          app_(app),
          warten_(h_.Formular<shell::TFWarten>()),
          prot_(h_.Formular<shell::TFProtokoll>()) {}

    // The sections in their order; false when one was abandoned.
    bool Abschnitte() {
        // Each ticked section commits by itself, so returning false here skips the later sections
        // but does not undo the earlier ones. The letters D, K and A mark whose contacts a section
        // takes. Addresses pass false at the end because they are copied without payment terms.
        if (c_.CBKnd->isChecked() && !Anschriften("KND", "Kunden", 'D', c_.CBKndLoeschen, "Kundenübernahme"_ansi,
                                                   "Kundenübenahme beendet!"_ansi, true)) {
            return false;
        }
        if (c_.CBLief->isChecked() &&
            !Anschriften("LIF", "Lieferanten", 'K', c_.CLiefLoeschen, "Lieferantenübernahme"_ansi,
                         "Lieferantenübenahme beendet!"_ansi, true)) {
            return false;
        }
        if (c_.CBAdr->isChecked() && !Anschriften("ADR", "Adressen", 'A', c_.CBAdrLoesch, "Adressübernahme"_ansi,
                                                   "Adressübenahme beendet!"_ansi, false)) {
            return false;
        }
        // Articles and services both go to Artikel, articles first, so a service whose number is
        // already in the table is dropped as a duplicate.
        if (c_.CBMat->isChecked() && !Materialien()) return false;
        if (c_.CBLei->isChecked() && !Leistungen()) return false;
        if (c_.CBtext->isChecked() && !Texte()) return false;
        // Only references are passed on: the two sections work with this run's form, server object
        // and text document.
        const HwpUmgebung u{h_, c_, app_, f_.MKopie};
        if (!HwpProjekteUebernehmen(u)) return false;
        return !c_.CBDokumente->isChecked() || HwpDokumenteUebernehmen(u);
    }

    void Protokoll(const AnsiString& zeile) { prot_.Controls().Memo1->appendPlainText(ui::ToQt(zeile)); }

private:
    TFHWP& f_;
    shell::TFormHaupt& h_;
    Ui::TFHWP& c_;
    hwp::Object& app_;
    shell::TFWarten& warten_;
    shell::TFProtokoll& prot_;
    // Records dropped in the current section. Abschnitt sets it back to 0, and all copies of one
    // section add to it, so for customers it covers the contacts as well.
    int verworfen_ = 0;

    using Schluessel = std::function<AnsiString(dac::TZadTable&)>;

    // Runs one statement on the shared TmpQuery. The text is set before the parameter is looked
    // up, because "Art" exists only once the statement naming it is there; without art no
    // parameter is touched.
    void Sql(const AnsiString& sql, const char* art = nullptr) {
        dac::TZadQuery& q = h_.TmpQuery;
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        if (art != nullptr) q.Params().ParamByName("Art")->SetAsString(art);
        q.ExecSQL();
        q.Close();
    }

    void Leeren(const char* tabelle) { HwpLeeren(h_.ControlTable, tabelle); }

    // Points the one ControlTable at another table and opens it. The returned reference is the
    // same object on each call, so a reference from an earlier call then shows the new table. The
    // filter is switched off so that Kopie and Preise see all rows.
    dac::TZadTable& Ziel(const char* tabelle) {
        dac::TZadTable& t = h_.ControlTable;
        t.Close();
        t.SetTableName(tabelle);
        t.SetFiltered(false);
        t.Open();
        return t;
    }

    // A section: one transaction, its message, or the abort message and
    // false when anything outside a record failed.
    bool Abschnitt(std::string_view name, std::string_view meldung, const std::function<void()>& inhalt) {
        verworfen_ = 0;
        QProgressBar& pb = warten_.PB1();
        pb.setMinimum(0);
        pb.setValue(0);
        warten_.show();
        // Lets the wait window paint before the long copy starts, while clicks and keys are held
        // back.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        try {
            // Stands outside the inner try, so a transaction that could not be started is reported
            // without a rollback being attempted.
            h_.Datenbank.StartTransaction();
            try {
                inhalt();
                h_.ControlTable.Close();
                h_.Datenbank.Commit();
            } catch (...) {
                // A record still being appended or edited is discarded before the table closes and
                // the transaction is rolled back. The Active test keeps Cancel away from a closed
                // table.
                if (h_.ControlTable.Active()) h_.ControlTable.Cancel();
                h_.ControlTable.Close();
                try {
                    h_.Datenbank.Rollback();
                } catch (const std::exception&) {
                    // The section's own failure is the one to show.
                }
                // Passes the original failure to the outer handler, which hides the wait window
                // and shows the message once the rollback is done.
                throw;
            }
        } catch (const std::exception& e) {
            pb.setValue(0);
            warten_.hide();
            ui::MessageDlg("Fehler ...",
                           AnsiString(name) + AnsiString(" abgebrochen, nichts davon übernommen:\r\n"_ansi) + e.what(),
                           ui::mtError, ui::mbOK);
            return false;
        }
        pb.setValue(0);
        warten_.hide();
        AnsiString text(meldung);
        // Dropped records do not make the section fail: it is committed and returns true, and the
        // message gains a line. One dropped record gives "1 Datensatz nicht übernommen", three
        // give "3 Datensätze nicht übernommen".
        if (verworfen_ > 0) {
            text += "\r\n" + std::to_string(verworfen_) +
                    (verworfen_ == 1 ? AnsiString(" Datensatz nicht übernommen (siehe Protokoll)."_ansi)
                                     : AnsiString(" Datensätze nicht übernommen (siehe Protokoll)."_ansi));
            // Opened ahead of the message so that the log it refers to is already on screen.
            prot_.show();
        }
        ui::MessageDlg(kCaption, text, ui::mtInformation, ui::mbOK);
        return true;
    }

    // The generic copy: each source record converted whole, checked
    // against the keys already there, cut to the columns, appended.
    void Kopie(Quelle& q, const char* tabelle, const std::function<Satz(Quelle&, AnsiString&)>& lesen,
               const Schluessel& schluessel, const std::function<AnsiString(const Satz&)>& neuerSchluessel,
               const std::function<bool(Quelle&)>& nimmt = {}, bool fortschritt = true) {
        // Opens the target before the keys are read, so a caller that wants the table emptied must
        // do that before calling Kopie.
        dac::TZadTable& t = Ziel(tabelle);
        std::set<AnsiString> vorhanden;
        // Without a key function the set stays empty, and Uebernehmen makes no duplicate check
        // when neuerSchluessel is empty as well.
        if (schluessel) {
            for (t.First(); !t.Eof(); t.Next()) vorhanden.insert(schluessel(t));
        }
        // Puts the server on the first record. The position belongs to the table code, so the
        // readers called in the loop may fetch fields but must not move the same table.
        q.Aufruf("ErsterSatz");
        const int32_t n = q.Anzahl();
        QProgressBar& pb = warten_.PB1();
        // Without fortschritt the bar keeps the maximum it had. A negative count is treated as 0,
        // and the loop below then does not run.
        if (fortschritt) pb.setMaximum(std::max(n, 0));
        pb.setValue(0);
        for (int32_t i = 1; i <= n; ++i) {
            // A record refused by nimmt is passed over silently: it is neither logged nor counted
            // as dropped. The step to the next record follows in every case, or the loop would
            // read the same one again.
            if (!nimmt || nimmt(q)) Uebernehmen(q, t, i, lesen, vorhanden, neuerSchluessel);
            q.Aufruf("naechstersatz");
            pb.setValue(std::min(pb.value() + 1, pb.maximum()));
        }
        pb.setValue(0);
    }

    void Uebernehmen(Quelle& q, dac::TZadTable& t, int32_t i, const std::function<Satz(Quelle&, AnsiString&)>& lesen,
                     std::set<AnsiString>& vorhanden, const std::function<AnsiString(const Satz&)>& neuerSchluessel) {
        // Filled by lesen through its reference parameter and read by kopf only when a log line is
        // built. A log line starts like "KND Satz 3 (Nr. 10017)"; if reading fails before the
        // number is known, the brackets hold no number.
        AnsiString nr;
        const auto kopf = [&] { return q.Code() + " Satz " + std::to_string(i) + " (Nr. " + nr + ")"; };
        const auto verwerfen = [&](const AnsiString& grund) {
            ++verworfen_;
            Protokoll(kopf() + AnsiString(" nicht übernommen: "_ansi) + grund);
        };
        Satz satz;
        try {
            // The whole record is converted before the table is touched, so a bad value leaves no
            // half-filled row. Only ValueError drops the record; other exceptions leave this
            // method and end the section.
            satz = lesen(q, nr);
        } catch (const hwp::ValueError& e) {
            verwerfen(e.what());
            return;
        }
        AnsiString key;
        if (neuerSchluessel) {
            key = neuerSchluessel(satz);
            // The set holds the keys found in the table at the start and those posted since, so a
            // number repeated within the source is caught as well as one already in the table.
            if (vorhanden.count(key) != 0) {
                verwerfen("Nummer " + nr + " existiert bereits");
                return;
            }
        }
        try {
            t.Append();
            // The callback writes a log line for a shortened value; the record itself is still
            // posted and not counted as dropped.
            HwpSetzen(t, satz, [&](const AnsiString& gekuerzt) { Protokoll(kopf() + gekuerzt); });
            t.Post();
        } catch (const hwp::AutomationError&) {
            // Must stand before the general handler: a failing server ends the section, whereas
            // another error on this row only drops the row.
            throw;
        } catch (const std::exception& e) {
            // Takes the table out of append mode, so the next record can start with a new Append.
            t.Cancel();
            verwerfen(e.what());
            return;
        }
        // The key is entered only after a successful Post, so a dropped record does not block a
        // later one with the same number.
        if (neuerSchluessel) vorhanden.insert(key);
    }

    // Must give the same text for a stored row as the new-key function gives for a converted
    // record, or duplicates go unnoticed.
    static AnsiString NummerSchluessel(dac::TZadTable& t) { return t.FieldByName("Nummer")->AsString(); }
    // Relies on the reader putting the number first in the record.
    static AnsiString ErsterWert(const Satz& s) { return s.front().wert.AsString(); }

    // Customers, suppliers or addresses and then their contacts.
    bool Anschriften(const char* code, const char* tabelle, char art, QCheckBox* loeschen, std::string_view name,
                     std::string_view meldung, bool mitKonditionen) {
        // One letter serves three purposes: it selects the contacts by AdressCode, is stored in
        // their Art column and forms part of their key.
        const AnsiString artText(1, art);
        return Abschnitt(name, meldung, [&] {
            Quelle q(app_, code);
            if (loeschen->isChecked()) Leeren(tabelle);
            Kopie(
                q, tabelle,
                [&](Quelle& s, AnsiString& nr) {
                    nr = s.Text("Nummer");
                    Satz r;
                    // Has to stay the first entry, because ErsterWert takes the duplicate key from
                    // there. The log number nr is set before the conversion, so a number that
                    // cannot be converted still shows in the log.
                    r.push_back({"Nummer", hwp::Ganzzahl("Nummer", nr)});
                    const auto text = [&](const char* ziel, const char* quelle) {
                        r.push_back({ziel, s.Text(quelle)});
                    };
                    text("Kurzbez", "Oberbegriff");
                    text("Name1", "Anrede");
                    text("Name2", "Name");
                    text("ASP", "Branche");
                    text("Strasse", "Strasse");
                    text("PLZ", "PLZOrt");
                    text("Ort", "Ort");
                    text("Telefon", "Telefon1");
                    text("Funk", "Telefon2");
                    text("Hinweis", "Bemerkung");
                    text("Fax", "Telefax");
                    // Payment terms, and DatevNr further down, are read for customers and
                    // suppliers only.
                    if (mitKonditionen) {
                        r.push_back({"Skonto", hwp::Gleitzahl("Skontoprozent", s.Feld("Skontoprozent"))});
                        r.push_back({"SkontoTage", hwp::Ganzzahl("Skontotage", s.Feld("Skontotage"))});
                        r.push_back({"NettoTage", hwp::Ganzzahl("Faelligkeit", s.Feld("Faelligkeit"))});
                    }
                    text("Bank1", "Bank");
                    text("BLZ1", "BLZ");
                    text("Konto1", "Kontonummer");
                    text("Bank2", "Bank2");
                    text("BLZ2", "BLZ2");
                    text("Konto2", "Kontonummer2");
                    text("Bank3", "Bank3");
                    text("BLZ3", "BLZ3");
                    text("Konto3", "Kontonummer3");
                    text("EMail", "EMail");
                    if (mitKonditionen) text("DatevNr", "Datev");
                    text("Briefanrede", "Briefanrede");
                    text("Internet", "Internet");
                    static const char* const kZusatz[] = {"Zusatz1", "Zusatz2", "Zusatz3",
                                                          "Zusatz4", "Zusatz5", "Zusatz6"};
                    static const char* const kMerkmal[] = {"Merkmal01", "Merkmal02", "Merkmal03",
                                                           "Merkmal04", "Merkmal05", "Merkmal06"};
                    // Pairs the two lists by position, so both must keep six entries in matching
                    // order: Merkmal03 goes to Zusatz3.
                    for (int z = 0; z < 6; ++z) text(kZusatz[z], kMerkmal[z]);
                    return r;
                },
                NummerSchluessel, ErsterWert);
            // Customers, suppliers and addresses share the contacts table, so only the rows of
            // this kind are deleted; emptying the table would remove the contacts of the other
            // two.
            if (loeschen->isChecked()) Sql("DELETE FROM Ansprechpartner WHERE Art=:Art", artText.c_str());
            Quelle asp(app_, "ADRANSP");
            // The separator keeps the parts apart: without it, number 1 with name "2A" and number
            // 12 with name "A" would give the same key.
            const auto aspSchluessel = [](const AnsiString& a, const AnsiString& nummer, const AnsiString& name) {
                return a + '\x01' + nummer + '\x01' + name;
            };
            Kopie(
                asp, "Ansprechpartner",
                [&](Quelle& s, AnsiString& nr) {
                    nr = s.Text("Nummer");
                    Satz r;
                    // Number and name must stay entries 0 and 1, since the key for new contacts
                    // reads them by index.
                    r.push_back({"Nummer", hwp::Ganzzahl("Nummer", nr)});
                    r.push_back({"Name", s.Text("Ansprechpartner")});
                    r.push_back({"Telefon", s.Text("Telefon")});
                    r.push_back({"EMail", s.Text("EMail")});
                    r.push_back({"Bemerkung", s.Text("Anmerkung")});
                    r.push_back({"Art", artText});
                    return r;
                },
                [&](dac::TZadTable& t) {
                    return aspSchluessel(t.FieldByName("Art")->AsString(), t.FieldByName("Nummer")->AsString(),
                                         t.FieldByName("Name")->AsString());
                },
                [&](const Satz& r) {
                    // The name as the column keeps it.
                    return aspSchluessel(artText, r[0].wert.AsString(), r[1].wert.AsString().substr(0, 40));
                },
                [&](Quelle& s) { return s.Text("AdressCode") == artText; });
        });
    }

    // The "Temp" price table, made when the client has none (outside any
    // transaction: a rollback does not undo CREATE TABLE).
    void TempAnlegen() {
        try {
            // Opening the table is the test whether it exists; on success it is closed again at
            // once.
            Ziel("Temp");
            h_.ControlTable.Close();
        } catch (const std::exception&) {
            h_.ControlTable.Close();
            Sql("CREATE TABLE Temp (Nummer CHAR(40), EK CHAR(30))");
            Sql("CREATE INDEX Nummer ON Temp (Nummer)");
        }
    }

    // The description's lines through MKopie: RTF or plain.
    std::vector<AnsiString> Zeilen(const AnsiString& text) { return HwpZeilen(f_.MKopie, text); }

    bool Materialien() {
        TempAnlegen();
        return Abschnitt("Artikelübernahme"_ansi, "Artikelübenahme beendet!"_ansi, [&] {
            const bool loeschen = c_.CBMatLoeschen->isChecked();
            if (loeschen) Leeren("Temp");
            Quelle mlz(app_, "MLZ");
            // Copied without key functions, so repeated numbers are all stored and Preise decides
            // which one counts. The last argument leaves the bar's maximum alone.
            Kopie(
                mlz, "Temp",
                [](Quelle& s, AnsiString& nr) {
                    nr = s.Text("Nummer");
                    return Satz{{"Nummer", nr}, {"EK", s.Text("EK")}};
                },
                {}, {}, {}, false);
            if (loeschen) Leeren("Artikel");
            const AnsiString vor = ui::FromQt(c_.EdMatVor->text());
            const AnsiString hinter = ui::FromQt(c_.EdMatHinter->text());
            const bool kurz = c_.CBKurzBez->isChecked();
            Quelle art(app_, "ART");
            Kopie(
                art, "Artikel",
                [&](Quelle& s, AnsiString& nr) {
                    nr = s.Text("Nummer");
                    AnsiString beschreibung = s.Text("Beschreibung");
                    // Only the first run of three signs is shortened, by one character: "A@@@B"
                    // becomes "A@@B".
                    const size_t at = beschreibung.find("@@@");
                    if (at != AnsiString::npos) beschreibung.erase(at, 1);
                    AnsiString bezeichnung;
                    AnsiString langtext;
                    // With the box ticked, the first line of the description becomes Bezeichnung
                    // and the rest Langtext: "Rohr", "DN 50", "verzinkt" gives "Rohr" and "DN
                    // 50\r\nverzinkt". A single empty line after the first leaves Langtext empty.
                    // Without the tick, Oberbegriff is the name and the description is kept whole.
                    if (kurz) {
                        const std::vector<AnsiString> z = Zeilen(beschreibung);
                        bezeichnung = z.empty() ? AnsiString() : z.front();
                        if (z.size() > 2 || (z.size() == 2 && !z[1].empty())) {
                            for (size_t k = 1; k < z.size(); ++k) langtext += (k > 1 ? "\r\n" : "") + z[k];
                        }
                    } else {
                        bezeichnung = s.Text("Oberbegriff");
                        langtext = beschreibung;
                    }
                    // With prefix "M-" and suffix "-X", number 100 is stored as "M-100-X", while
                    // the log keeps showing 100. The duplicate key is this first entry cut to 40
                    // characters, so longer numbers that agree up to there count as the same.
                    return Satz{{"Nummer", vor + nr + hinter},
                                {"Bezeichnung", bezeichnung},
                                {"Langtext", langtext},
                                {"ME", s.Text("Mengeneinheit")},
                                {"VK", hwp::Geld("PP1", s.Feld("PP1"))},
                                {"VK2", hwp::Geld("PP2", s.Feld("PP2"))},
                                {"VK3", hwp::Geld("PP3", s.Feld("PP3"))},
                                {"EK", hwp::Geld("EKL", s.Feld("EKL"))},
                                {"UST", int32_t{1}},
                                {"Bestandfuehren", false},
                                {"Zusatz1", s.Text("Alternativ")},
                                {"Zusatz2", s.Text("Referenzkuerzel")},
                                {"Zusatz3", s.Text("Katalogseite")},
                                {"Zusatz4", s.Text("Referenznummer")}};
                },
                NummerSchluessel, [](const Satz& r) { return r[0].wert.AsString().substr(0, 40); });
            // Runs inside the section's transaction, so a failure while setting prices takes back
            // the copied articles too.
            Preise();
        });
    }

    // Purchase prices from "Temp" for every article whose number is there
    // (the first "Temp" row of a number counts, as an index lookup finds it).
    void Preise() {
        std::unordered_map<AnsiString, AnsiString> ek;
        dac::TZadTable& temp = Ziel("Temp");
        for (temp.First(); !temp.Eof(); temp.Next()) {
            ek.emplace(temp.FieldByName("Nummer")->AsString(), temp.FieldByName("EK")->AsString());
        }
        // temp and t are the same ControlTable, now switched to Artikel. The map must therefore be
        // complete before this call, and temp must not be used after it.
        dac::TZadTable& t = Ziel("Artikel");
        QProgressBar& pb = warten_.PB1();
        pb.setValue(0);
        // Goes through the whole of Artikel, including rows that were there before this run.
        // Articles without an entry in the map keep their EK, which for newly copied ones came
        // from EKL.
        for (t.First(); !t.Eof(); t.Next()) {
            auto it = ek.find(t.FieldByName("Nummer")->AsString());
            if (it != ek.end()) {
                const rtl::Currency preis = hwp::GeldAusText("EK", it->second);
                t.Edit();
                t.FieldByName("EK")->SetAsCurrency(preis);
                t.Post();
            }
            // The maximum is still the one set by the article copy, so the bar simply stays full
            // if Artikel holds more rows.
            pb.setValue(std::min(pb.value() + 1, pb.maximum()));
        }
        t.Close();
    }

    bool Leistungen() {
        return Abschnitt("Leistungsübernahme"_ansi, "Leistungsübenahme beendet!"_ansi, [&] {
            if (c_.CBLeiLoeschen->isChecked()) Leeren("Artikel");
            const AnsiString vor = ui::FromQt(c_.EdLeiVor->text());
            const AnsiString hinter = ui::FromQt(c_.EdLeiHinter->text());
            Quelle lei(app_, "LEI");
            Kopie(
                lei, "Artikel",
                [&](Quelle& s, AnsiString& nr) {
                    nr = s.Text("Nummer");
                    rtl::Currency vk = hwp::Geld("Verkaufspreis", s.Feld("Verkaufspreis"));
                    // A selling price of zero or less is replaced by PP1: with Verkaufspreis 0 and
                    // PP1 12.50, VK becomes 12.50.
                    if (vk <= rtl::Currency()) vk = hwp::Geld("PP1", s.Feld("PP1"));
                    return Satz{{"Nummer", vor + nr + hinter},
                                {"Bezeichnung", s.Text("Oberbegriff")},
                                {"Langtext", OhneDoppelAt(s.Text("Beschreibung"))},
                                {"ME", s.Text("Einheit")},
                                {"VK", vk},
                                {"VK2", hwp::Geld("PP2", s.Feld("PP2"))},
                                {"VK3", hwp::Geld("PP3", s.Feld("PP3"))},
                                {"EK", hwp::Geld("Einkaufspreis", s.Feld("Einkaufspreis"))},
                                {"UST", int32_t{1}},
                                {"Bestandfuehren", false}};
                },
                NummerSchluessel, [](const Satz& r) { return r[0].wert.AsString().substr(0, 40); });
        });
    }

    bool Texte() {
        return Abschnitt("Textübernahme"_ansi, "Textübenahme beendet!"_ansi, [&] {
            if (c_.CBTxtLoeschen->isChecked()) Leeren("Textbausteine");
            Quelle txt(app_, "TXT1");
            // The empty key functions switch the duplicate check off, so text blocks with the same
            // KurzBez are all appended.
            Kopie(
                txt, "Textbausteine",
                [](Quelle& s, AnsiString& nr) {
                    nr = s.Text("Schluessel");
                    return Satz{{"KurzBez", nr}, {"Text", OhneDoppelAt(s.Text("Text"))}};
                },
                {}, {});
        });
    }
};

// The main form is both Qt parent and the source of tables and windows; it is dereferenced here,
// so it must not be null.
TFHWP::TFHWP(shell::TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFHWP>()) {
    ui->setupUi(this);
    ui->SBStart->setText("   Start");
    connect(ui->SBStart, &QPushButton::clicked, this, [this] { SBStartClick(); });
}

// Defined here, where Ui::TFHWP is a complete type, as the unique_ptr needs that to delete it.
TFHWP::~TFHWP() = default;

void TFHWP::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Called from showEvent, so the month list goes back to its first entry whenever the form is
// shown.
void TFHWP::FormShow() { ui->CBPrjMonat->setCurrentIndex(0); }

void TFHWP::SBStartClick() {
    // Events are processed while a run is going on, in the wait window and in message boxes, so a
    // second start has to be turned away here.
    if (laeuft_) return;
    laeuft_ = true;
    ui->SBStart->setEnabled(false);
    // Resets the flag and the button on each way out, early returns and exceptions included.
    struct Ende {
        TFHWP& f;
        ~Ende() {
            f.laeuft_ = false;
            f.ui->SBStart->setEnabled(true);
        }
    } ende{*this};
    haupt_.Formular<shell::TFWarten>().LText().setText(QString());
    // Declared after ende and before lauf, so at the end the run goes first, then the server
    // object, and only then is the button enabled again.
    std::unique_ptr<hwp::Object> app;
    try {
        app = hwp::AutomationFactory()(hwp::kProgId);
    } catch (const std::exception&) {
        NichtVerfuegbar();
        return;
    }
    bool bereit = false;
    try {
        // The answer "0" is the one that counts as ready; a different answer or a failed call
        // leaves bereit false.
        bereit = hwp::Text("Angemeldet", app->Call("Angemeldet")) == "0";
    } catch (const std::exception&) {
        // A server without the member is not ready.
    }
    // Created even when the server is not ready, because the closing log line below is written in
    // that case too.
    Lauf lauf(*this, *app);
    if (!bereit) {
        ui::MessageDlg("Fehler ...", AnsiString("HWP-Läuft nicht!"_ansi), ui::mtError, ui::mbOK);
    } else if (!lauf.Abschnitte()) {
        return;
    }
    // Written after a full run and after the not-ready message; an abandoned run has returned
    // before this line.
    lauf.Protokoll("Fertig .....................");
}

void HwpFormularAnmelden(shell::TFormHaupt& haupt) {
    // The opener is kept and called later, so it copies this pointer; the main form must still
    // exist whenever the form is requested.
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFHWP", [h] {
        try {
            // Only a trial: the server object is discarded at the end of the statement, and
            // SBStartClick creates its own. If it fails, the form is not opened.
            hwp::AutomationFactory()(hwp::kProgId);
        } catch (const std::exception&) {
            NichtVerfuegbar();
            return;
        }
        TFHWP& f = h->Formular<TFHWP>();
        f.show();
        f.raise();
    });
}

}  // namespace masterdata
