#pragma once
// One run of a financial evaluation, without a window: the payments of
// the journal in a period are distributed to the accounts (`KontoBuchen`),
// then every line of the evaluation is computed from the account sums and
// the lines before it, and each step is written to the control output.
//
// Line syntax (`KontenFormel`): an optional prefix "Ust1", "Ust2" or "Ust"
// chooses the value a line prints (tax 1, tax 2, both taxes; none: net);
// the rest is an account term "K" + four digits or "#" ("K473#": accounts
// 4730 to 4739), or "=" and a formula over account terms, line references
// "Z<position>", + - * / and parentheses, numbers with a decimal comma.
// Every line gets all three values (net, tax 1, tax 2) in three passes.
//
// A payment books the share of its document's net and tax amounts that it
// paid: amount x paid / gross. The shares are kept exact to the cent over
// all payments of a document: a payment books what the document's payments
// up to and including it come to, less what those before it came to, each
// rounded to the cent once. So the payments of a document paid in full add
// up to its net and tax amounts exactly, whatever the parts. A cash
// discount is money not received: it lowers the booked net and tax with the
// payment (119,00 settled by 116,62 and 2,38 discount books 98,00 + 18,62).
//
// Money is rtl::Currency throughout; the texts that go into a formula are
// the shortest money texts (decimal comma, no thousands points, leading
// minus: "100 - -20"), and formulas are computed by FormelBerechnen with two
// decimals.
//
// A faulty account-only line gives 0 and the run goes on; a faulty formula
// ends the computation: the lines before keep their values, the rest stay
// 0, and the control output says "Formelfehler in Zeile <n>: <formula>".

#include <functional>
#include <map>
#include <vector>

#include "app/shell/position_grid.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace accounting {

using rtl::AnsiString;
using rtl::Currency;

// The three values of an account or a line.
enum class TWertArt { Netto, Ust1, Ust2 };

struct TWerte {
    Currency Netto, Ust1, Ust2;
    Currency Wert(TWertArt art) const;
    Currency& Wert(TWertArt art);
};

struct TKonto : TWerte {
    int Nummer = 0;
};

struct TZeile : TWerte {
    AnsiString Text, KontenFormel, Kommentar;
    // The stored line number (only the insertion renumbers by it).
    int Zeile = 0;
    // The value the line prints, chosen by the prefix of KontenFormel.
    Currency Gedruckt() const;
};

// What a payment b books of betrag, an amount of a document of gross g
// whose earlier payments came to bisher: betrag x (bisher + b) / g less
// betrag x bisher / g, each rounded to the cent (halves away from zero).
// REQUIRES: g is not 0.
Currency Zahlungsanteil(Currency betrag, Currency g, Currency bisher, Currency b);

// The journal rows of the period with their documents' amounts on q
// (the dates bound as parameters), opened; "JournalID" is the row's ID.
void JournalAbfrageOeffnen(dac::TZadQuery& q, rtl::TDateTime von, rtl::TDateTime bis);

// For every journal row dated up to bis, by its ID: what the rows of the
// same document (Rechnungsnummer and DokArt) before it paid, in the order
// of date and ID.
std::map<int, Currency> BisherBezahlt(dac::TZadDatabase& db, rtl::TDateTime bis);

// The lines of the evaluation posanker in the order of their numbers.
std::vector<TZeile> AuswertungszeilenLesen(dac::TZadDatabase& db, int posanker);

class TAuswertungLauf {
public:
    // Entry 0 of Zeilen stays empty: lines are referred to by position.
    std::vector<TKonto> Konten;
    std::vector<TZeile> Zeilen{1};
    std::vector<AnsiString> Kontrolle;

    // One entry per row of Konten in the order of its numbers, sums 0; the
    // control output starts again.
    void KontenLesen(dac::TZadDatabase& db);
    // Books every row of the journal query (JournalAbfrageOeffnen), each
    // payment after what the document's earlier payments paid (bisher, by
    // JournalID: BisherBezahlt), and writes the bookings and the account
    // sums to the control output. A row of a document without a gross
    // total books its amounts unchanged when it pays nothing, else nothing.
    // An account that is not in the list is told ("Achtung") once per
    // booking and left out. Bookings without an account are left out too
    // and named in one message after all bookings, with where a booking's
    // account is kept.
    void Buchen(db::TDataSet& journal, const std::map<int, Currency>& bisher);
    // Adds (or subtracts) the amounts to the first account of that number.
    void KontoBuchen(const AnsiString& konto, Currency netto, Currency ust1, Currency ust2, bool abziehen);
    // The lines to compute (entry 0 is put in front), values 0.
    void ZeilenSetzen(std::vector<TZeile> zeilen);
    // Computes the lines and writes them to the control output.
    void Berechnen();

    // The account term at text[pos] ("K" and four characters) replaced by
    // the sum of art over its accounts; the position after the inserted
    // text, or false when the term is faulty.
    bool KontenTermErsetzen(AnsiString& text, size_t& pos, TWertArt art) const;
    // The line reference at text[pos] ("Z" and digits) replaced by that
    // line's value of art; false when it has no digits or lies beyond the
    // last line.
    bool ZeilenTermErsetzen(AnsiString& text, size_t& pos, TWertArt art) const;

    // The main form's position grid for the print: one row per line
    // (position, text, printed value, "MA").
    void PositionenSchreiben(shell::TPositionGrid& grid) const;

    // The whole control output, lines joined by "\n".
    AnsiString KontrollText() const;

private:
    // One pass of a line; false when a formula failed.
    bool ZeileBerechnen(size_t position, TWertArt art);
    Currency KontenSumme(int von, int bis, TWertArt art) const;
};

}  // namespace accounting
