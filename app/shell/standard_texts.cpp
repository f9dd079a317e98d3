/*
 * Builds the text modules as RTF in code and inserts those whose short name the table
 * Textbausteine lacks. Rtf turns a list of lines into one RTF text, Dokumenttexte and Mahntexte
 * pair such texts with their short names, and Standardtextbausteine joins the two groups.
 * TextbausteineErgaenzen first reads the short names present, then drops the modules already there
 * and writes the rest in a single transaction. Placeholders such as "@Briefanrede@" are stored as
 * they stand; nothing here fills them in.
 */
#include "app/shell/standard_texts.h"

#include <exception>
#include <initializer_list>

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/rtf_document.h"
#include "platform/ui/rtf_writer.h"

namespace shell {

using namespace rtl::literals;

namespace {

// The size in half points: 20 is 10 pt.
constexpr int kHalbpunkte = 20;

// One paragraph per line; the first one bold when asked (the first line,
// not the empty one a closing text begins with: it follows the payment
// terms directly).
AnsiString Rtf(std::initializer_list<AnsiString> zeilen, bool ersteFett = false) {
    ui::RtfDocument doc;
    doc.Fonts.push_back(ui::RtfFont{u"Arial", ui::RtfFontFamily::Swiss, 0});
    doc.ParaFormats.push_back(ui::RtfParaFormat{});
    // Only the first line can turn bold: in "Vortext Mahnung1" that is "Zahlungserinnerung", while
    // the blank line and the salutation after it stay plain.
    bool erste = true;
    for (const AnsiString& zeile : zeilen) {
        ui::RtfCharFormat format;
        format.Font = 0;
        format.HalfPoints = kHalbpunkte;
        format.Bold = erste && ersteFett;
        ui::RtfParagraph absatz;
        // The paragraph mark gets the format too, for an empty line has no run that could carry
        // font and size.
        absatz.MarkFormat = format;
        // An empty string adds a paragraph without a run, which is how the blank lines in the
        // lists below come about.
        if (!zeile.empty()) absatz.Runs.push_back(ui::RtfRun{rtl::AnsiToWide(zeile), format});
        doc.Paragraphs.push_back(std::move(absatz));
        erste = false;
    }
    return ui::WriteRtf(doc);
}

// The customer's salutation; "Sehr geehrte Damen und Herren," where he has
// none (the placeholder's own rule).
const AnsiString kAnrede = "@Briefanrede@";
// Texts with umlauts or the euro sign go through _ansi; those given as plain literals are pure
// ASCII.
const AnsiString kGruss("Mit freundlichen Grüßen"_ansi);

// Opening texts are salutation, blank line, sentence; closing texts begin with a blank line and
// end with the greeting. The short name is what the table is compared by, so renaming a module
// here adds it beside the old one in a database that already has it.
std::vector<TStandardtext> Dokumenttexte() {
    return {
        {"Vortext Angebot",
         Rtf({kAnrede, "", AnsiString("vielen Dank für Ihre Anfrage. Gerne bieten wir Ihnen an:"_ansi)})},
        {"Endtext Angebot",
         Rtf({"", AnsiString("An dieses Angebot halten wir uns 30 Tage gebunden. Über Ihren Auftrag würden wir uns "
                         "freuen."_ansi),
              "", kGruss})},
        {"Vortext Auftrag",
         Rtf({kAnrede, "", AnsiString("vielen Dank für Ihren Auftrag, den wir hiermit wie folgt bestätigen:"_ansi)})},
        {"Endtext Auftrag",
         Rtf({"", AnsiString("Bitte prüfen Sie die Angaben und geben Sie uns Bescheid, falls etwas nicht "
                         "stimmt."_ansi),
              "", kGruss})},
        {"Vortext Lieferschein", Rtf({kAnrede, "", "wir liefern Ihnen:"})},
        {"Endtext Lieferschein",
         Rtf({"", AnsiString("Bitte prüfen Sie die Lieferung bei Erhalt auf Vollständigkeit und Schäden."_ansi), "",
              kGruss})},
        {"Vortext Rechnung",
         Rtf({kAnrede, "", AnsiString("für unsere Lieferungen und Leistungen berechnen wir Ihnen:"_ansi)})},
        {"Endtext Rechnung",
         Rtf({"", AnsiString("Vielen Dank für Ihren Auftrag. Bitte geben Sie bei der Zahlung die Rechnungsnummer "
                         "an."_ansi),
              "", kGruss})},
        {"Vortext Gutschrift", Rtf({kAnrede, "", "wir schreiben Ihnen gut:"})},
        {"Endtext Gutschrift",
         Rtf({"", AnsiString("Den Betrag verrechnen wir mit offenen Rechnungen oder überweisen ihn auf Ihr "
                         "Konto."_ansi),
              "", kGruss})},
        {"Vortext Bestellung",
         Rtf({kAnrede, "", "hiermit bestellen wir zu den vereinbarten Bedingungen:"})},
        {"Endtext Bestellung",
         Rtf({"", AnsiString("Bitte bestätigen Sie uns die Bestellung mit dem Liefertermin."_ansi), "", kGruss})},
    };
}

// The payment target is the settings' "Zahlungsziel Mahnung (Tage nach
// Druck)" (14 days in a new client): "@Mahnziel@" prints its date.
std::vector<TStandardtext> Mahntexte() {
    // The number in the short name runs one ahead of the heading: "Mahnung1" is the
    // "Zahlungserinnerung", "Mahnung2" the "1. Mahnung", "Mahnung3" the "2. Mahnung". The last two
    // refer to the letter before by "@LetzteMahnung@"; the first has none to refer to.
    return {
        {"Vortext Mahnung1",
         Rtf({"Zahlungserinnerung", "", kAnrede, "",
              AnsiString("bei der Durchsicht unserer Buchhaltung haben wir festgestellt, dass die folgenden "
                         "Rechnungen noch nicht bezahlt sind. Sicher ist dies nur ein Versehen."_ansi)},
             true)},
        {"Endtext Mahnung1",
         Rtf({"", AnsiString("Bitte überweisen Sie den offenen Betrag von @SummeMahnung@ € bis zum @Mahnziel@. "
                         "Sollten Sie die Zahlung inzwischen veranlasst haben, betrachten Sie dieses Schreiben "
                         "bitte als gegenstandslos."_ansi),
              "", kGruss})},
        {"Vortext Mahnung2",
         Rtf({"1. Mahnung", "", kAnrede, "",
              AnsiString("leider haben wir auf unsere Zahlungserinnerung vom @LetzteMahnung@ für die folgenden "
                         "Rechnungen noch keinen Zahlungseingang feststellen können."_ansi)},
             true)},
        {"Endtext Mahnung2",
         Rtf({"", AnsiString("Bitte überweisen Sie den Betrag von @SummeMahnung@ € einschließlich der Zinsen und "
                         "Gebühren bis zum @Mahnziel@ auf unser Konto."_ansi),
              "", kGruss})},
        {"Vortext Mahnung3",
         Rtf({"2. Mahnung", "", kAnrede, "",
              AnsiString("trotz unserer Mahnung vom @LetzteMahnung@ sind die folgenden Rechnungen weiterhin "
                         "offen."_ansi)},
             true)},
        {"Endtext Mahnung3",
         Rtf({"", AnsiString("Bitte überweisen Sie den Betrag von @SummeMahnung@ € umgehend, spätestens bis zum "
                         "@Mahnziel@. Geht die Zahlung bis dahin nicht ein, müssen wir die Forderung ohne "
                         "weitere Ankündigung gerichtlich geltend machen."_ansi),
              "", kGruss})},
    };
}

}  // namespace

std::function<void(const AnsiString& kurzBez)> TextbausteinSchreibt;

std::vector<TStandardtext> Standardtextbausteine(TStandardtexte welche) {
    // The dunning texts come with either choice: Alle gives 12 document modules followed by 6
    // dunning ones, Mahnungen just the 6.
    std::vector<TStandardtext> texte = welche == TStandardtexte::Alle ? Dokumenttexte() : std::vector<TStandardtext>{};
    for (TStandardtext& t : Mahntexte()) texte.push_back(std::move(t));
    return texte;
}

int TextbausteineErgaenzen(dac::TZadDatabase& datenbank, TStandardtexte welche) {
    dac::TZadQuery q(nullptr);
    // The query reaches the database by its name, so its statements belong to the transaction
    // started on datenbank below.
    q.SetDatabaseName(datenbank.DatabaseName());
    std::vector<AnsiString> vorhanden;
    q.SQL().Add("SELECT KurzBez FROM Textbausteine");
    q.Open();
    // The names are copied out because the same query object later runs the insert.
    for (q.First(); !q.Eof(); q.Next()) vorhanden.push_back(q.Fields()[0]->AsString());
    q.Close();

    std::vector<TStandardtext> neu;
    for (TStandardtext& t : Standardtextbausteine(welche)) {
        bool da = false;
        // Letter case does not count: a row "vortext rechnung" keeps "Vortext Rechnung" from being
        // added.
        for (const AnsiString& v : vorhanden) da = da || rtl::AnsiSameText(v, t.KurzBez);
        if (!da) neu.push_back(std::move(t));
    }
    // With nothing to add no transaction is started, so a repeated call writes nothing and returns
    // 0.
    if (neu.empty()) return 0;

    // Started outside the try: if this fails there is nothing to roll back and the error goes
    // straight to the caller.
    datenbank.StartTransaction();
    try {
        q.SQL().Clear();
        q.SQL().Add("INSERT INTO Textbausteine (KurzBez, Text) VALUES (:KurzBez, :Text)");
        for (const TStandardtext& t : neu) {
            // The hook runs inside the try, so an exception from it undoes the modules already
            // inserted just as a failed insert does.
            if (TextbausteinSchreibt) TextbausteinSchreibt(t.KurzBez);
            q.Params().ParamByName("KurzBez")->SetAsString(t.KurzBez);
            q.Params().ParamByName("Text")->SetAsString(t.Text);
            q.ExecSQL();
        }
        // The query is closed before the transaction ends, here as well as ahead of the rollback.
        q.Close();
        datenbank.Commit();
    } catch (...) {
        q.Close();
        try {
            datenbank.Rollback();
        } catch (const std::exception&) {
            // The insert's own failure is the one to report.
        }
        // The inner handler has ended by now, so this passes on the exception that stopped the
        // insert, even if the rollback failed as well.
        throw;
    }
    return static_cast<int>(neu.size());
}

}  // namespace shell
