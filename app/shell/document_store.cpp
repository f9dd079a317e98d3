/*
 * Stores a document as one row of Dokumente plus its rows of Positionen, reads it back, and
 * computes a digest that shows whether the stored rows changed meanwhile. DokumentSchreiben runs
 * its steps inside MitNummernsperre: choose the row and number, compare the version, check the
 * lock, write the header, then replace the positions. Positions hang on (Nummer, DokArt) and not
 * on the header's ID, so a change of number has to clear the old number's rows too. DokumentLesen
 * and DokumentStand feed the same rows in the same order to Versionsleser; their digests are
 * comparable for that reason alone. The helpers in the unnamed namespace work on the caller's
 * database and leave locking to DokumentSchreiben.
 */
#include "app/shell/document_store.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/document_numbers.h"
#include "engine/access/query_pool.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/number_input.h"

namespace shell {
namespace {

using namespace rtl::literals;

// Count first, then the character: 'R' becomes the one-letter string that the DokArt columns and
// parameters take.
AnsiString Art(char dokArt) { return AnsiString(1, dokArt); }

// Wraps one kept query, which can take several statements in turn. The reference from Oeffnen is
// that same query, so a later Sql on the same object replaces the result behind it; values still
// needed must be copied out before.
class Abfrage {
public:
    // Saving and loading documents run the same few statements again and
    // again: the database keeps them prepared, and their queries with their
    // fields, between runs.
    explicit Abfrage(dac::TZadDatabase& db) : q_(db) {}
    dac::TZadQuery& operator*() { return *q_; }
    // Sets the statement; parameters follow through Param.
    Abfrage& Sql(const AnsiString& sql) {
        q_.Sql(sql);
        return *this;
    }
    db::TParam& Param(const char* name) { return *q_->Params().ParamByName(name); }
    void Ausfuehren() { q_->ExecSQL(); }
    // Runs the statement and keeps it prepared for the next run with other
    // parameters (prepared at the first, when the parameters have types).
    int32_t Wiederholen() {
        if (!q_->Prepared()) q_->Prepare();
        q_->ExecSQL();
        // Merken relies on this count: 0 from its UPDATE means that there was no row to change.
        return q_->RowsAffected();
    }
    dac::TZadQuery& Oeffnen() {
        q_->Open();
        return *q_;
    }

private:
    dac::TZadKeptQuery q_;
};

// Field setters: money rounded to two places as the document shows it,
// dates of 0 left empty.
void Geld(db::TDataSet& t, const char* name, Currency wert) {
    t.FieldByName(name)->SetAsFloat(rtl::RoundCurrency(wert, 2).ToDouble());
}
void Datum(db::TDataSet& t, const char* name, rtl::TDateTime wert) {
    if (wert == 0) {
        t.FieldByName(name)->Clear();
    } else {
        t.FieldByName(name)->SetAsDateTime(wert);
    }
}
void Text(db::TDataSet& t, const char* name, const AnsiString& wert) { t.FieldByName(name)->SetAsString(wert); }
void Zahl(db::TDataSet& t, const char* name, int wert) { t.FieldByName(name)->SetAsInteger(wert); }
void Schalter(db::TDataSet& t, const char* name, bool wert) { t.FieldByName(name)->SetAsBoolean(wert); }

// A null column reads as amount 0, so a freshly appended row with no payments yet can be used in
// sums like any other.
Currency GeldLesen(const db::TDataSet& t, const char* name) {
    const db::TField* f = t.FieldByName(name);
    return f->IsNull() ? Currency() : Currency::FromDouble(f->AsFloat());
}

// The integer of a cell, 0 when it is none.
int Ganzzahl(const AnsiString& cell) {
    int value = 0;
    return rtl::TryStrToInt(cell, value) ? value : 0;
}

// A cell's number into a float column: empty when it is no number.
void ZahlAusZelle(db::TDataSet& t, const char* name, const AnsiString& cell) {
    Currency wert;
    if (rtl::ReadTypedAmount(cell, wert)) {
        t.FieldByName(name)->SetAsFloat(wert.ToDouble());
    } else {
        t.FieldByName(name)->Clear();
    }
}

// The order carries meaning: entry i belongs to Kopf.Zusatz[i] in the header and to grid column
// kSpZusatz1 + i in a position.
const char* const kZusatz[6] = {"Zusatz1", "Zusatz2", "Zusatz3", "Zusatz4", "Zusatz5", "Zusatz6"};

// A document's version: the SHA-256 of its header row's and positions'
// values, each field as name, 0x1F, value (or 0x1E for null), 0x1D; floats
// in hexadecimal, so every stored bit counts.
class Versionsleser {
public:
    Versionsleser() { sha256_init(&ctx_); }

    // The header row: without the columns other parts of the program write
    // while the document is open (payments, dunning, the journal's lock,
    // the print date). A column added later counts.
    void Kopf(db::TDataSet& t) {
        static constexpr std::string_view kFremd[] = {"Offen",     "BezahltBrutto", "BezahltSkonto",
                                                      "BezahltAm", "PosAnker",      "Druckdatum",
                                                      "Mahnstufe", "LetzteMahnung", "Status"};
        Felder(t, [](const AnsiString& name) {
            for (std::string_view f : kFremd) {
                // Names are compared without regard to case, so the spelling of a column in the
                // table does not decide whether it counts.
                if (rtl::AnsiSameText(name, f)) return false;
            }
            return true;
        });
    }
    // A position row: without its ID, which every save renews.
    void Position(db::TDataSet& t) {
        Felder(t, [](const AnsiString& name) { return !rtl::AnsiSameText(name, "ID"); });
    }
    // Gives the 32 raw digest bytes, not hex text; they may include zero bytes, so keep them in a
    // std::string and compare whole strings. The result is never empty, which leaves the empty
    // string free to mean "no version". Finishing the digest also resets the context, so call this
    // once, after the last row.
    std::string Stand() {
        std::string digest(SHA256_DIGEST_SIZE, '\0');
        sha256_digest(&ctx_, digest.size(), reinterpret_cast<uint8_t*>(digest.data()));
        return digest;
    }

private:
    // The separators keep neighbours apart: without them a field "A" with value "BC" would hash
    // like "AB" with value "C". Null gets a mark of its own and so differs from an empty text.
    // Fields count in the order of the result's columns, and header and positions run into one
    // context, so the order of the calls is part of the version.
    template <typename Zaehlt>
    void Felder(db::TDataSet& t, Zaehlt zaehlt) {
        for (const db::TField* f : t.Fields()) {
            if (!zaehlt(f->FieldName())) continue;
            Anhaengen(f->FieldName());
            Anhaengen("\x1f");
            if (f->IsNull()) {
                Anhaengen("\x1e");
            } else if (f->DataType() == db::ftFloat || f->DataType() == db::ftCurrency ||
                       f->DataType() == db::ftBCD) {
                char text[64];
                // Hexadecimal notation is exact where a rounded decimal is not: 0.1 becomes
                // 0x1.999999999999ap-4. A double in this form is far shorter than the 64 bytes.
                std::snprintf(text, sizeof text, "%a", f->AsFloat());
                Anhaengen(text);
            } else {
                Anhaengen(f->AsString());
            }
            Anhaengen("\x1d");
        }
    }
    void Anhaengen(std::string_view text) {
        sha256_update(&ctx_, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
    }

    sha256_ctx ctx_;
};

// Fills the current record of t, which must already be in edit or append; the caller posts it. The
// amounts come from d.Summen as they stand, nothing is recomputed here.
void KopfSchreiben(db::TDataSet& t, const TDokument& d, const TSchreibAuftrag& a) {
    const ThKnd& k = d.Kopf;
    // Payments belong to the stored row, not to the document in memory, so they are read from the
    // record being overwritten. In a new row both are null and give 0.
    const Currency bezahlt = GeldLesen(t, "BezahltBrutto") + GeldLesen(t, "BezahltSkonto");
    Zahl(t, "Nummer", a.Nummer);
    Text(t, "DokArt", Art(a.DokArt));
    Datum(t, "Datum", a.Datum);
    Text(t, "Kundennummer", k.Kundennummer);
    Text(t, "Kurzbez", k.Kurzbez);
    Text(t, "Name1", k.Name1);
    Text(t, "Name2", k.Name2);
    Text(t, "Asp", k.Asp);
    Text(t, "Strasse", k.Strasse);
    Text(t, "PLZ", k.PLZ);
    Text(t, "Ort", k.Ort);
    Text(t, "KopfFeld1", k.KopfFeld1);
    Zahl(t, "VKNr", k.VKNr);
    Zahl(t, "Auftragsnummer", k.Auftragsnummer);
    Zahl(t, "Projekt", d.Projekt);
    Zahl(t, "LieferOrt", k.LieferOrt);
    Zahl(t, "ManNum", k.ManNum);
    Datum(t, "Leistungsdatum", k.Leistungsdatum);
    Datum(t, "RechnungszeitraumVon", k.RechnungszeitraumVon);
    Datum(t, "RechnungszeitraumBis", k.RechnungszeitraumBis);
    Text(t, "Formular", d.Formular);
    Text(t, "Briefanrede", k.Briefanrede);
    Zahl(t, "Bruttorechnung", k.Bruttorechnung ? 1 : 0);
    Schalter(t, "Steuerfrei", k.Steuerfrei);
    Text(t, "Zuschlag", d.Zuschlag.Zuschlag);
    Text(t, "ZuschlagText", d.Zuschlag.ZuschlagText);
    // Not through Geld, which would cut the value to two places; the same holds for Skonto below.
    t.FieldByName("ZuschlagProzent")->SetAsFloat(d.Zuschlag.ZuschlagProzent.ToDouble());
    Schalter(t, "ZuschlagAbsolut", d.Zuschlag.ZuschlagAbsolut);
    Zahl(t, "ZuschlagSteuer", d.Zuschlag.ZuschlagSteuer);
    const TDokumentsummen& s = d.Summen;
    Geld(t, "GesBrutto", s.GesBrutto);
    // The open amount is renewed from the new total and the payments already booked: a total of
    // 119.00 with 50.00 paid and 1.00 discount taken leaves 68.00. The total is rounded before the
    // subtraction so that Offen matches the GesBrutto stored above.
    Geld(t, "Offen", rtl::RoundCurrency(s.GesBrutto, 2) - bezahlt);
    // The flag is stored for kind 'R' alone; a document saved under another kind loses it even if
    // it is still set in the header record.
    Schalter(t, "IstDauerrechnung", a.DokArt == 'R' && k.IstDauerrechnung);
    for (int c = 0; c < 10; ++c) {
        const std::string i = std::to_string(c);
        Geld(t, ("Netto" + i).c_str(), s.Netto[static_cast<size_t>(c)]);
        Geld(t, ("Ust" + i).c_str(), s.Ust[static_cast<size_t>(c)]);
        Geld(t, ("Steuer" + i).c_str(), k.Steuer[static_cast<size_t>(c)]);
    }
    Geld(t, "GesNetto", s.GesNetto);
    t.FieldByName("Skonto")->SetAsFloat(k.Skonto.ToDouble());
    Zahl(t, "SkontoTage", k.SkontoTage);
    Zahl(t, "NettoTage", k.NettoTage);
    Text(t, "Zahlungsbedingungen", k.Zahlungsbedingungen);
    Text(t, "RichVortext", d.Vortext);
    Text(t, "RichEndtext", d.Endtext);
    Text(t, "RichZB", d.ZB);
    // The reference to an invoice is written for a 'G' document that has one. DokumentLesen
    // recognises it again by a GSzuRechNr above 0.
    if (a.DokArt == 'G' && d.GSBezug) {
        Zahl(t, "GSzuRechNr", d.GSzuRechNr);
        Datum(t, "GSzuRechDat", d.GSzuRechDat);
    }
    for (size_t i = 0; i < 6; ++i) Text(t, kZusatz[i], k.Zusatz[i]);
    Text(t, "Bestellnummer", k.Bestellnummer);
    Text(t, "Bauvorhaben", k.Bauvorhaben);
    Text(t, "Vertragsnummer", k.Vertragsnummer);
    Text(t, "LeistungName", k.LeistungName);
    Text(t, "LeistungStrasse", k.LeistungStrasse);
    Text(t, "LeistungPLZ", k.LeistungPLZ);
    Text(t, "LeistungOrt", k.LeistungOrt);
    Text(t, "LeistungEMail", k.LeistungEMail);
    Text(t, "LeistungTelefon", k.LeistungTelefon);
    Text(t, "StNr", k.StNr);
    Text(t, "UStID", k.UStID);
    Text(t, "LeitwegID", k.LeitwegID);
    // DokumentSchreiben has already turned away a row with PosAnker 1, so this does not lift an
    // existing lock; it gives a new row its unlocked start value.
    Zahl(t, "PosAnker", 0);
    Datum(t, "Druckdatum", a.Heute);
}

// Deletes by number and kind, without looking at any header. Finding no rows is no error, which
// lets a save call it for a number that has no positions yet.
void PositionenLoeschen(dac::TZadDatabase& db, int nummer, char dokArt) {
    Abfrage q(db);
    q.Sql("DELETE FROM Positionen WHERE Dokument = :Nummer AND DokArt = :Art");
    q.Param("Nummer").SetAsInteger(nummer);
    q.Param("Art").SetAsString(Art(dokArt));
    q.Ausfuehren();
}

// The last sale of an article to the customer: the article's last price and
// date, the customer's price of the article. Its statements are prepared
// once for all positions of a save.
class PreisGedaechtnis {
public:
    // Three separate queries, because each keeps its own statement prepared while Merken goes
    // through them again for the next position.
    explicit PreisGedaechtnis(dac::TZadDatabase& db) : artikel_(db), preis_(db), neu_(db) {
        artikel_.Sql("UPDATE Artikel SET LetztVK = :Preis, LetztVerkauf = :Heute WHERE Nummer = :Artikel");
        preis_.Sql("UPDATE ArtikelKundenPreise SET EP = :Preis, Rabatt = :Rabatt WHERE Kunde = :Kunde "
                   "AND Artikel = :Artikel");
        neu_.Sql("INSERT INTO ArtikelKundenPreise (Kunde, Artikel, EP, Rabatt) VALUES (:Kunde, "
                 ":Artikel, :Preis, :Rabatt)");
    }

    // Records the price of one position. When an article stands in several positions of the
    // invoice, the later one overwrites the earlier, so the last position's price remains.
    void Merken(int kunde, const TPositionGrid::Row& zeile, rtl::TDateTime heute) {
        const AnsiString& artikel = zeile[kSpArtNr];
        Currency preis;
        Currency rabatt;
        rtl::ReadTypedAmount(zeile[kSpEPreis], preis);
        rtl::ReadTypedAmount(zeile[kSpRabatt], rabatt);
        artikel_.Param("Preis").SetAsFloat(preis.ToDouble());
        artikel_.Param("Heute").SetAsDate(heute);
        artikel_.Param("Artikel").SetAsString(artikel);
        artikel_.Wiederholen();
        // The customer's price: changed where there is one, else added.
        for (Abfrage* q : {&preis_, &neu_}) {
            q->Param("Kunde").SetAsInteger(kunde);
            q->Param("Artikel").SetAsString(artikel);
            q->Param("Preis").SetAsFloat(preis.ToDouble());
            q->Param("Rabatt").SetAsFloat(rabatt.ToDouble());
            // The UPDATE comes first, and the INSERT runs when it touched no row. At a customer's
            // first purchase of an article the UPDATE reports 0 and the INSERT adds the row; at
            // the second the UPDATE reports 1 and the loop ends, so no second row appears.
            if (q->Wiederholen() > 0) break;
        }
    }

private:
    Abfrage artikel_;
    Abfrage preis_;
    Abfrage neu_;
};

// Appends without looking for older rows, so PositionenLoeschen must have run for this number and
// kind before, or the positions would stand there twice.
void PositionenSchreiben(dac::TZadDatabase& db, const TDokument& d, const TSchreibAuftrag& a) {
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(db.DatabaseName());
    t.SetTableName("Positionen");
    t.Open();
    const int kunde = Ganzzahl(d.Kopf.Kundennummer);
    // Built at the first position that needs it, so that saves without an invoiced article do not
    // set up the three price statements.
    std::optional<PreisGedaechtnis> preise;
    int geschrieben = 0;
    for (int r = 0; r < d.Positionen.RowCount(); ++r) {
        const TPositionGrid::Row& z = d.Positionen.Zeile(r);
        // A grid row without a kind is not stored. Pos keeps the grid index, so gaps are possible:
        // with row 1 empty, rows 0 and 2 are stored as Pos 0 and 2. Loading orders by Pos and
        // fills the grid without the gap.
        if (z[kSpPosArt].empty()) continue;
        t.Append();
        Zahl(t, "Dokument", a.Nummer);
        Text(t, "DokArt", Art(a.DokArt));
        Zahl(t, "Pos", r);
        Text(t, "Bezeichnung", z[kSpBezeichnung]);
        ZahlAusZelle(t, "GPreis", z[kSpGPreis]);
        for (size_t i = 0; i < 6; ++i) Text(t, kZusatz[i], z[kSpZusatz1 + i]);
        // Quantity, unit, unit price, SC and article number are set for quantity rows; in other
        // rows these columns stay as Append left them.
        if (IstMengenzeile(z[kSpPosArt])) {
            ZahlAusZelle(t, "Menge", z[kSpMenge]);
            Text(t, "ME", z[kSpME]);
            ZahlAusZelle(t, "EPreis", z[kSpEPreis]);
            Zahl(t, "SC", Ganzzahl(z[kSpSC]));
            Text(t, "ArtNr", z[kSpArtNr]);
            // The price memory follows real sales of material: an invoice, a row with an article
            // number, and the material kind. Offers and other document kinds leave it alone.
            if (a.DokArt == 'R' && !z[kSpArtNr].empty() && z[kSpPosArt] == kPosArtMaterial) {
                if (!preise) preise.emplace(db);
                preise->Merken(kunde, z, a.Heute);
            }
        }
        ZahlAusZelle(t, "Rabatt", z[kSpRabatt]);
        Text(t, "Langtext", z[kSpLangtext]);
        Text(t, "PosArt", z[kSpPosArt]);
        Text(t, "BestNr", z[kSpBestNr]);
        Text(t, "Zusatz", z[kSpZusatz]);
        Text(t, "OZ", z[kSpPosNr]);
        Text(t, "Masskette", z[kSpMasskette]);
        Zahl(t, "Lieferant", Ganzzahl(z[kSpLieferant]));
        t.Post();
        ++geschrieben;
        // Told after Post, with the number of rows written and not the grid index; in the example
        // of the skipped row, grid row 2 reports 2.
        if (a.NachPosition) a.NachPosition(geschrieben);
    }
    t.Close();
}

// Draft numbers are negative and count downwards: with -1 and -3 stored the next is -4, and gaps
// are not refilled. Must run under the numbering lock, since two callers reading the same minimum
// would choose the same number.
int EntwurfsnummerWaehlen(dac::TZadDatabase& db, char dokArt) {
    Abfrage q(db);
    q.Sql("SELECT MIN(Nummer) FROM Dokumente WHERE Nummer < 0 AND DokArt = :Art");
    q.Param("Art").SetAsString(Art(dokArt));
    dac::TZadQuery& r = q.Oeffnen();
    // MIN over no rows still yields one row, holding null, so the null test is what catches the
    // first draft of a kind.
    if (r.IsEmpty() || r.Fields()[0]->IsNull()) return -1;
    return r.Fields()[0]->AsInteger() - 1;
}

void QuelleLoeschen(dac::TZadDatabase& db, int id) {
    Abfrage q(db);
    q.Sql("SELECT Nummer, DokArt FROM Dokumente WHERE ID = :ID");
    q.Param("ID").SetAsInteger(id);
    dac::TZadQuery& r = q.Oeffnen();
    if (r.IsEmpty()) return;
    // Number and kind are copied out now, because the DELETE below goes through the same query and
    // ends this result; without them the positions could not be found any more.
    const int nummer = r.FieldByName("Nummer")->AsInteger();
    const AnsiString art = r.FieldByName("DokArt")->AsString();
    q.Sql("DELETE FROM Dokumente WHERE ID = :ID");
    q.Param("ID").SetAsInteger(id);
    q.Ausfuehren();
    if (!art.empty()) PositionenLoeschen(db, nummer, art[0]);
}

// The positions of (nummer, art) in grid order.
dac::TZadQuery& PositionenOeffnen(Abfrage& q, int nummer, const AnsiString& art) {
    // ID decides between rows of equal Pos, so that every reading gives the same order and with it
    // the same digest.
    q.Sql("SELECT * FROM Positionen WHERE Dokument = :Nummer AND DokArt = :Art ORDER BY Pos, ID");
    q.Param("Nummer").SetAsInteger(nummer);
    q.Param("Art").SetAsString(art);
    return q.Oeffnen();
}

}  // namespace

// Must feed Versionsleser exactly as DokumentLesen does, header first and then the positions in
// order. If one of the two changes alone, unchanged documents look altered and their saves are
// refused.
std::string DokumentStand(dac::TZadDatabase& db, int id) {
    Abfrage q(db);
    q.Sql("SELECT * FROM Dokumente WHERE ID = :ID");
    q.Param("ID").SetAsInteger(id);
    dac::TZadQuery& t = q.Oeffnen();
    if (t.IsEmpty()) return {};
    Versionsleser stand;
    stand.Kopf(t);
    // Read before PositionenOeffnen, which reuses q: from then on t and p are the same query,
    // standing on positions.
    const int nummer = t.FieldByName("Nummer")->AsInteger();
    const AnsiString art = t.FieldByName("DokArt")->AsString();
    for (dac::TZadQuery& p = PositionenOeffnen(q, nummer, art); !p.Eof(); p.Next()) stand.Position(p);
    return stand.Stand();
}

int DokumentID(dac::TZadDatabase& db, int nummer, char dokArt) {
    Abfrage q(db);
    q.Sql("SELECT ID FROM Dokumente WHERE Nummer = :Nummer AND DokArt = :Art");
    q.Param("Nummer").SetAsInteger(nummer);
    q.Param("Art").SetAsString(Art(dokArt));
    dac::TZadQuery& r = q.Oeffnen();
    return r.IsEmpty() ? 0 : r.Fields()[0]->AsInteger();
}

// Works on the copy a and hands number, ID and version back to auftrag after a successful write; a
// refused, blocked or failed save leaves the caller's order as it was. A plain return inside the
// lambda ends the save before anything is written, with the reason in ergebnis.
TSchreibErgebnis DokumentSchreiben(dac::TZadDatabase& db, const TDokument& dokument,
                                   TSchreibAuftrag& auftrag) {
    TSchreibErgebnis ergebnis = TSchreibErgebnis::Geschrieben;
    TSchreibAuftrag a = auftrag;
    const bool ok = MitNummernsperre(db, [&] {
        // Starts from the caller's order each time the lambda runs, so no number or ID from an
        // earlier run carries over.
        a = auftrag;
        if (a.NeuerEntwurf) a.Nummer = EntwurfsnummerWaehlen(db, a.DokArt);
        // A given number that exists already leads to its row, turning the save into an update.
        // Negative draft numbers are not looked up, nor is a final number, which is not yet known
        // here.
        if (a.ID == 0 && a.Nummer >= 0 && !a.Endnummer) a.ID = DokumentID(db, a.Nummer, a.DokArt);

        // A document saved or deleted elsewhere since it was loaded here is
        // neither replaced nor deleted. Every save of a document takes the
        // numbering lock first, so none writes between this look and the
        // write below.
        const bool geladenBetroffen = a.GeladenID != 0 && (a.ID == a.GeladenID || a.QuelleID == a.GeladenID);
        // A deleted document has the empty version, which differs from the stored one and so
        // counts as changed. A save that neither replaces nor deletes the loaded document, such as
        // a copy under a new number, is not compared.
        if (geladenBetroffen && !a.GeladenStand.empty() && DokumentStand(db, a.GeladenID) != a.GeladenStand) {
            ergebnis = TSchreibErgebnis::Veraendert;
            return;
        }

        // The held row is written through its hold. The session holds one
        // record of a table at a time: a hold of a row this write does not
        // change goes before another row is edited, else once the header is
        // written (the transaction's write lock of Dokumente keeps others
        // from the row, a converted document's source, from then on).
        dac::TZadTable* halter = a.Halter != nullptr && a.Halter->State() == db::dsEdit ? a.Halter : nullptr;
        const bool durchHalter = halter != nullptr && a.ID != 0 && a.ID == a.GeladenID;
        // Another existing row is about to be edited, so the hold has to go first. With a.ID 0 a
        // row is appended, and the hold stays until after the Post below.
        if (halter != nullptr && !durchHalter && a.ID != 0) {
            halter->Cancel();
            halter = nullptr;
        }
        dac::TZadTable kopf(nullptr);
        kopf.SetDatabaseName(db.DatabaseName());
        kopf.SetTableName("Dokumente");
        kopf.Open();
        dac::TZadTable& zeile = durchHalter ? *halter : kopf;
        // Locate also places kopf on the row, which the lock check, Edit and KopfSchreiben then
        // use. The exception leaves the transaction, so nothing of the save remains.
        if (a.ID != 0 && !durchHalter && !kopf.Locate("ID", db::TVariant(a.ID), {})) {
            throw rtl::Exception("Dokument nicht gefunden!");
        }
        if (a.ID != 0 && zeile.FieldByName("PosAnker")->AsInteger() == 1) {
            ergebnis = TSchreibErgebnis::Gesperrt;
            return;
        }
        // Drawn only now, after the lock check and before the first write:
        // a refused or failed write rolls the counter back with the rows.
        if (a.Endnummer) {
            // A kind without a number range of its own cannot get a final number; the save fails
            // here, before the first write.
            const std::optional<TNummernkreis> kreis = Dokumentkreis(a.DokArt);
            if (!kreis) throw rtl::Exception(AnsiString("Keine Nummer für diese Dokumentart"_ansi));
            a.Nummer = NummerZiehen(db, *kreis);
        }
        if (durchHalter) {
            // In edit since the hold began.
        } else if (a.ID != 0) {
            kopf.Edit();
        } else {
            kopf.Append();
        }
        KopfSchreiben(zeile, dokument, a);
        zeile.Post();
        // An appended row gets its ID in the table, so it is taken from the posted record. The
        // source check and the version below need it.
        a.ID = zeile.FieldByName("ID")->AsInteger();
        kopf.Close();
        if (halter != nullptr && halter->State() == db::dsEdit) halter->Cancel();

        // The header may have changed its number while keeping its row. When draft -4 becomes
        // 1023, the positions under 1023, if any, and those under -4 both go; otherwise the latter
        // would stay behind without a header.
        PositionenLoeschen(db, a.Nummer, a.DokArt);
        if (a.Entwurfsnummer != 0 && a.Entwurfsnummer != a.Nummer) {
            PositionenLoeschen(db, a.Entwurfsnummer, a.DokArt);
        }
        PositionenSchreiben(db, dokument, a);
        // The comparison protects the row just written: if source and target are the same row,
        // deleting the source would remove the new document.
        if (a.QuelleID != 0 && a.QuelleID != a.ID) QuelleLoeschen(db, a.QuelleID);
        // Comes last, because the digest covers the positions as well, and reads the stored rows
        // instead of the document in memory: rounding and emptied fields are then part of it, as
        // they will be at the next comparison.
        if (a.StandLesen) a.Stand = DokumentStand(db, a.ID);
    });
    if (!ok) return TSchreibErgebnis::Belegt;
    if (ergebnis == TSchreibErgebnis::Geschrieben) {
        auftrag.Nummer = a.Nummer;
        auftrag.ID = a.ID;
        auftrag.Stand = a.Stand;
    }
    return ergebnis;
}

// The header is read completely before q is reused for the positions. When no header row is found,
// d keeps its old content, since it is reset only after that test.
bool DokumentLesen(dac::TZadDatabase& db, int id, TDokument& d,
                   const std::function<void(int zeile, int zeilen)>& fortschritt, bool mitStand) {
    Abfrage q(db);
    q.Sql("SELECT * FROM Dokumente WHERE ID = :ID");
    q.Param("ID").SetAsInteger(id);
    dac::TZadQuery& t = q.Oeffnen();
    if (t.IsEmpty()) return false;
    auto text = [&](const char* name) { return t.FieldByName(name)->AsString(); };
    auto zahl = [&](const char* name) { return t.FieldByName(name)->AsInteger(); };
    auto datum = [&](const char* name) {
        const db::TField* f = t.FieldByName(name);
        return f->IsNull() ? rtl::TDateTime(0) : f->AsDateTime();
    };
    auto schalter = [&](const char* name) { return t.FieldByName(name)->AsBoolean(); };
    d = TDokument{};
    ThKnd& k = d.Kopf;
    const AnsiString art = text("DokArt");
    // An empty kind becomes a blank, so that art[0] is not read from an empty string; art itself
    // still serves to find the positions.
    k.DokArt = art.empty() ? ' ' : art[0];
    k.Nummer = zahl("Nummer");
    d.Datum = datum("Datum");
    k.Kundennummer = text("Kundennummer");
    k.VKNr = zahl("VKNr");
    k.Gesperrt = zahl("PosAnker") == 1;
    k.Auftragsnummer = zahl("Auftragsnummer");
    k.Bruttorechnung = zahl("Bruttorechnung") == 1;
    k.Steuerfrei = schalter("Steuerfrei");
    k.Leistungsdatum = datum("Leistungsdatum");
    k.RechnungszeitraumVon = datum("RechnungszeitraumVon");
    k.RechnungszeitraumBis = datum("RechnungszeitraumBis");
    k.KopfFeld1 = text("KopfFeld1");
    k.LieferOrt = zahl("LieferOrt");
    for (size_t i = 0; i < 6; ++i) k.Zusatz[i] = text(kZusatz[i]);
    k.Bestellnummer = text("Bestellnummer");
    k.Bauvorhaben = text("Bauvorhaben");
    k.Vertragsnummer = text("Vertragsnummer");
    k.LeistungName = text("LeistungName");
    k.LeistungStrasse = text("LeistungStrasse");
    k.LeistungPLZ = text("LeistungPLZ");
    k.LeistungOrt = text("LeistungOrt");
    k.LeistungEMail = text("LeistungEMail");
    k.LeistungTelefon = text("LeistungTelefon");
    k.StNr = text("StNr");
    k.UStID = text("UStID");
    k.LeitwegID = text("LeitwegID");
    k.Briefanrede = text("Briefanrede");
    k.Kurzbez = text("Kurzbez");
    k.Name1 = text("Name1");
    k.Name2 = text("Name2");
    k.Asp = text("Asp");
    k.Strasse = text("Strasse");
    k.PLZ = text("PLZ");
    k.Ort = text("Ort");
    for (int c = 0; c < 10; ++c) {
        const std::string i = std::to_string(c);
        k.Steuer[static_cast<size_t>(c)] = GeldLesen(t, ("Steuer" + i).c_str());
        d.Summen.Netto[static_cast<size_t>(c)] = GeldLesen(t, ("Netto" + i).c_str());
        d.Summen.Ust[static_cast<size_t>(c)] = GeldLesen(t, ("Ust" + i).c_str());
    }
    k.Skonto = GeldLesen(t, "Skonto");
    k.SkontoTage = zahl("SkontoTage");
    k.NettoTage = zahl("NettoTage");
    k.Zahlungsbedingungen = text("Zahlungsbedingungen");
    k.ManNum = zahl("ManNum");
    k.IstDauerrechnung = k.DokArt == 'R' && schalter("IstDauerrechnung");
    d.Projekt = zahl("Projekt");
    d.Summen.GesBrutto = GeldLesen(t, "GesBrutto");
    d.Summen.GesNetto = GeldLesen(t, "GesNetto");
    d.Formular = text("Formular");
    if (d.Formular.empty()) d.Formular = "Standard";
    d.Vortext = text("RichVortext");
    d.Endtext = text("RichEndtext");
    d.ZB = text("RichZB");
    d.Zuschlag.Zuschlag = text("Zuschlag");
    d.Zuschlag.ZuschlagText = text("ZuschlagText");
    d.Zuschlag.ZuschlagProzent = GeldLesen(t, "ZuschlagProzent");
    d.Zuschlag.ZuschlagAbsolut = schalter("ZuschlagAbsolut");
    d.Zuschlag.ZuschlagSteuer = zahl("ZuschlagSteuer");
    d.GSzuRechNr = zahl("GSzuRechNr");
    d.GSzuRechDat = datum("GSzuRechDat");
    d.GSBezug = k.DokArt == 'G' && d.GSzuRechNr > 0;

    std::optional<Versionsleser> stand;
    // The header has to enter the digest now, while t still stands on it; the next statement on q
    // replaces it.
    if (mitStand) stand.emplace().Kopf(t);

    dac::TZadQuery& p = PositionenOeffnen(q, k.Nummer, art);
    int zeilen = 0;
    // A first pass counts the rows, so that the grid gets its size once and fortschritt can name
    // the total from the first row on; First then goes back to the start.
    for (; !p.Eof(); p.Next()) ++zeilen;
    d.Positionen.SetRowCount(zeilen);
    // A null column becomes an empty cell, not a zero, matching ZahlAusZelle, which stores an
    // empty cell as null. A negative places keeps the amount's own digits, as for quantity and
    // unit price; GPreis is shown with two.
    auto zahlText = [&](const char* name, int places) -> AnsiString {
        const db::TField* f = p.FieldByName(name);
        if (f->IsNull()) return "";
        const Currency wert = Currency::FromDouble(f->AsFloat());
        return places < 0 ? wert.ToString() : wert.Format(places);
    };
    int r = 0;
    for (p.First(); !p.Eof(); p.Next(), ++r) {
        TPositionGrid::Row& z = d.Positionen.Zeile(r);
        auto ptext = [&](const char* name) { return p.FieldByName(name)->AsString(); };
        z[kSpBezeichnung] = ptext("Bezeichnung");
        z[kSpMenge] = zahlText("Menge", -1);
        z[kSpME] = ptext("ME");
        z[kSpEPreis] = zahlText("EPreis", -1);
        z[kSpRabatt] = zahlText("Rabatt", -1);
        z[kSpGPreis] = zahlText("GPreis", 2);
        z[kSpLangtext] = ptext("Langtext");
        z[kSpArtNr] = ptext("ArtNr");
        z[kSpPosArt] = ptext("PosArt");
        // Filled for quantity rows alone, so a text row does not show a 0 that nobody typed.
        if (IstMengenzeile(z[kSpPosArt])) z[kSpSC] = std::to_string(p.FieldByName("SC")->AsInteger());
        z[kSpBestNr] = ptext("BestNr");
        z[kSpZusatz] = ptext("Zusatz");
        z[kSpMasskette] = ptext("Masskette");
        const int lieferant = p.FieldByName("Lieferant")->AsInteger();
        // An empty supplier cell is stored as 0 through Ganzzahl, so 0 turns back into an empty
        // cell here.
        z[kSpLieferant] = lieferant == 0 ? "" : std::to_string(lieferant);
        for (size_t i = 0; i < 6; ++i) z[kSpZusatz1 + i] = ptext(kZusatz[i]);
        // OZ is taken over when ManNum is 1; otherwise the stored value is not put into the grid,
        // although it still counts in the version.
        if (k.ManNum == 1) z[kSpPosNr] = ptext("OZ");
        if (stand) stand->Position(p);
        if (fortschritt) fortschritt(r + 1, zeilen);
    }
    if (stand) d.Stand = stand->Stand();
    return true;
}

}  // namespace shell
