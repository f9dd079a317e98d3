// The XRechnung form driven offscreen over the main form's editor: the
// fixture documents saved with attachments and checked by the validation
// kit, the refusals, the header template and the mail.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/print/xrechnung/xrechnung_form.h"
#include "app/program/form_registration.h"
#include "app/print/xrechnung/xrechnung_writer.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "engine/access/zad_query.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "tests/app/print/xrechnung/xr_fixtures.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/fake_mail_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFXMLzugferd.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;
using xrechnung::TFXMLzugferd;
using xrtest::Beleg;

// Reads the bytes as they are, so that line ends can be checked and files compared. A file that
// cannot be opened gives an empty string, in which a search for unwanted text finds nothing
// either; check that the file exists first.
std::string Lesen(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary and closes at the end of the statement,
// so the file is complete when the next line uses it.
void Schreiben(const fs::path& p, const std::string& inhalt) {
    std::ofstream(p, std::ios::binary) << inhalt;
}

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// For expected texts written with Cp1252 escapes: the one byte \x80 becomes the three UTF-8 bytes
// of the euro sign, as the saved XML has it.
std::string Utf8(const char* ansi) {
    return rtl::Cp1252ToUtf8(ansi);
}

// The kit's verdict on a file: exit code and what it printed; -1 when the
// kit or java is not there (reason in ausgabe).
int Validieren(const fs::path& datei, std::string& ausgabe) {
    // The environment variable goes before the folder compiled in; set but empty, it counts as not
    // set.
    const QByteArray env = qgetenv("BELVORA_XRECHNUNG_KIT");
    const QString kit =
        env.isEmpty() ? QStringLiteral(BELVORA_XRECHNUNG_KIT_DIR) : QString::fromLocal8Bit(env);
    if (!QFile::exists(kit + QStringLiteral("/validate.sh"))) {
        ausgabe = "no validation kit at " + kit.toStdString();
        return -1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()) {
        ausgabe = "no java (install default-jre-headless)";
        return -1;
    }
    // The path goes over as an argument of its own, so blanks in it need no quoting. Both output
    // channels are merged, so that ausgabe holds the error text too, and the wait ends after two
    // minutes at the latest.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {kit + QStringLiteral("/validate.sh"), Q(datei)});
    p.waitForFinished(120000);
    ausgabe = p.readAll().toStdString();
    // Exit code 2 is treated like a missing kit, so the callers skip. Other codes go back as they
    // are, and the callers take anything but 0 as a failed validation.
    if (p.exitCode() == 2) return -1;
    return p.exitCode();
}

// Gives each test its own folder, database and main form, with the XRechnung form registered but
// not yet open. A test loads a document, queues the expected messages and dialogs, and does its
// clicks inside the function it hands to Oeffnen, because that runs while the form is shown.
class XRechnungForm : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path prog, home;
        // Of the two folders set here only the program's is kept: HeaderTemplate puts its
        // XRechnung.txt there.
        testsupport::ProgrammUmgebung(dir_.path(), prog, home);
        programm_ = prog;
        fs::create_directories(dir_.path() / "daten");
        h_ = std::make_unique<shell::TFormHaupt>();
        // The order counts: the rows of MandantAnlegen need the connected database, and Oeffnen
        // finds the form only after it has been registered.
        testsupport::ClientVerbinden(*h_, dir_.path() / "daten");
        xrtest::MandantAnlegen(*h_);
        program::XRechnungAnmelden(*h_);
        // Stands in for the contact picker: it takes the first row of the query, or reports that
        // nothing was chosen when there is none. The count lets a test prove whether the user
        // would have been asked.
        shell::EditorDienste().AnsprechpartnerAuswaehlen = [this](shell::TFormHaupt&,
                                                                  dac::TZadQuery& q) {
            ++picker_;
            q.First();
            return !q.Eof();
        };
        Schreiben(dir_.path() / "Aufmass.pdf", "%PDF-1.4\n% Aufmass\n%%EOF\n");
        // The length has to be given, since the text holds null characters: without it the string
        // would end after the 8 bytes before the first one instead of having 16.
        Schreiben(dir_.path() / "Foto.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        Schreiben(dir_.path() / "Stunden.csv", "Tag;Stunden\r\n01.12.;8\r\n");
    }
    void TearDown() override {
        // The handler holds this fixture's address and is kept outside it, so it has to go before
        // the fixture does. The main form then takes the XRechnung form, its child, with it.
        shell::EditorDienste().AnsprechpartnerAuswaehlen = nullptr;
        h_.reset();
    }

    // The form the opener made (a child of the main form).
    TFXMLzugferd& Form() { return *h_->findChild<TFXMLzugferd*>(); }

    // Opens the form through the registry; fill works on it while shown.
    // dateien: the answers of the file dialogs it opens, in order.
    void Oeffnen(ScriptedDialogs& dialoge, ScriptedDialogs::Fill fill,
                 const std::vector<QString>& dateien = {}) {
        // Everything is queued before the form is shown, since the clicks in fill use up the file
        // answers one by one. A failed ASSERT leaves only this function, so the calling test goes
        // on after it.
        dialoge.Expect(QStringLiteral("TFXMLzugferd"), std::move(fill));
        for (const QString& d : dateien) dialoge.ExpectFile(d);
        ASSERT_TRUE(shell::ShowRegisteredForm("TFXMLzugferd"));
    }

    // Declared first and therefore destroyed last, after the main form that works with the
    // database in it.
    testsupport::TempDir dir_;
    fs::path programm_;
    std::unique_ptr<shell::TFormHaupt> h_;
    // Calls of the contact picker since SetUp; the form can fill in a contact without it.
    int picker_ = 0;
};

// Every fixture through the form: seller and contact, three attachments,
// saved, checked, and (with the kit) validated.
TEST_F(XRechnungForm, XRechnungFixtures) {
    // The names cover the ways an ending can be given: none at all, ".XML" and ".xml".
    const struct {
        Beleg beleg;
        const char* datei;
    } faelle[] = {{Beleg::Prozentzuschlag, "Rechnung_1042"},
                  {Beleg::Absolutrabatt, "Rabatt_1042.XML"},
                  {Beleg::Gutschrift, "Gutschrift_1042.xml"},
                  {Beleg::NurCode0, "Steuerfrei_1042"}};
    std::vector<fs::path> geschrieben;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.datei);
        xrtest::BelegLaden(*h_, f.beleg);
        ScriptedMessages meldungen;
        ScriptedDialogs dialoge;
        const fs::path ziel = dir_.path() / f.datei;
        // The function runs with the form open; the list after it answers the file dialogs, three
        // for the attachments and the fourth for the save.
        Oeffnen(dialoge,
                [&](QDialog& form) {
                    auto& c = static_cast<TFXMLzugferd&>(form).Controls();
                    // The legal name; the contact person apart.
                    EXPECT_EQ(c.EdName->text().toStdString(), "Stadt Ulm");
                    EXPECT_EQ(c.EdASPKundeName->text().toStdString(), "Bauamt");
                    // Due at the net date, 30 days; the discount's 10 days
                    // go along in the terms.
                    EXPECT_EQ(c.EdRGFaellig->text().toStdString(), "12.01.2027");
                    // The e-invoice goes to the customer.
                    EXPECT_EQ(c.EdRechnungAnEMail->text().toStdString(),
                              "rechnung@stadt-ulm.example");
                    // The seller from the client's own address and its one contact.
                    EXPECT_EQ(c.EdVerkName->text().toStdString(), "Fliesen Huber GmbH");
                    EXPECT_EQ(c.EdVerkASPName->text().toStdString(), "Hans Huber");
                    EXPECT_FALSE(c.Memo1->toPlainText().isEmpty());
                    // The seller's button fills the seller's fields only.
                    Click(form, "SpeedButton2");
                    EXPECT_EQ(c.EdVerkASPName->text().toStdString(), "Hans Huber");
                    EXPECT_EQ(c.EdRechnungAnEMail->text().toStdString(),
                              "rechnung@stadt-ulm.example");
                    Click(form, "BBRefresh");
                    // Each button fills its own slot and takes the next answer: Aufmass.pdf,
                    // Foto.png, Stunden.csv. A click more or less here would hand the save the
                    // wrong path.
                    Click(form, "SBAnlage");
                    Click(form, "SBAnlage2");
                    Click(form, "SBAnlage3");
                    EXPECT_EQ(c.EdAnhang3->text().toStdString(), "Stunden.csv");
                    Click(form, "BBSpeichern");
                    if (f.beleg == Beleg::Prozentzuschlag)
                        testsupport::SaveScreenshot(form, "TFXMLzugferd.png");
                },
                {Q(dir_.path() / "Aufmass.pdf"), Q(dir_.path() / "Foto.png"),
                 Q(dir_.path() / "Stunden.csv"), Q(ziel)});
        // The ending is added only where there is none: Rechnung_1042 becomes Rechnung_1042.xml,
        // while Rabatt_1042.XML keeps its capitals.
        const fs::path gespeichert =
            ziel.string().find(".XML") != std::string::npos || ziel.extension() == ".xml"
                ? ziel
                : fs::path(ziel.string() + ".xml");
        // Stops the test here, because the checks for text that must be absent would pass on the
        // empty string of a missing file.
        ASSERT_TRUE(fs::exists(gespeichert)) << gespeichert;
        EXPECT_EQ(Form().Controls().LXMLDatei->text(), Q(gespeichert));
        geschrieben.push_back(gespeichert);

        const std::string x = Lesen(gespeichert);
        EXPECT_EQ(x.rfind("<?xml", 0), 0u) << "UTF-8 without a byte order mark";
        // Goes from line feed to line feed and wants a carriage return before each. The first bare
        // one ends the test, instead of one failure for every line.
        for (size_t p = x.find('\n'); p != std::string::npos; p = x.find('\n', p + 1))
            ASSERT_EQ(x[p - 1], '\r');
        EXPECT_EQ(x.find("PDFAnlage"), std::string::npos);
        // The attachments stand in the file in reverse order of their slots, the third one first.
        EXPECT_LT(x.find("filename=\"Stunden.csv\""), x.find("filename=\"Foto.png\""));
        EXPECT_LT(x.find("filename=\"Foto.png\""), x.find("filename=\"Aufmass.pdf\""));
        // The first 9 bytes of Aufmass.pdf, "%PDF-1.4" and the line feed, are three full groups of
        // base64, so these 12 characters do not depend on what follows.
        EXPECT_NE(x.find("mimeCode=\"application/pdf\">JVBERi0xLjQK"), std::string::npos);
        // BelegLaden gives the credit note DokArt 'G', which leads to 389; the other three have
        // 'R' and get 380.
        EXPECT_NE(x.find(f.beleg == Beleg::Gutschrift ? "<cbc:InvoiceTypeCode>389<"
                                                      : "<cbc:InvoiceTypeCode>380<"),
                  std::string::npos);
        // The opening text comes from RTF: the \par in the middle becomes a line break, the one at
        // the end is dropped, \'80 turns into the euro sign, and only then are "&", "<" and ">"
        // escaped for XML.
        EXPECT_NE(x.find(Utf8("<cbc:Note>Sehr geehrte Damen &amp; Herren,\r\nwir berechnen "
                              "&lt;netto&gt; 5 \x80 f\xfcr Ihr Rathaus.</cbc:Note>")),
                  std::string::npos);
        EXPECT_NE(x.find("<cbc:BuyerReference>08421-1234-56</cbc:BuyerReference>"),
                  std::string::npos);
        EXPECT_NE(x.find("<cbc:DueDate>2027-01-12</cbc:DueDate>"), std::string::npos);
        // The discount follows the payment text on a line of its own: 10 days and 2 % become
        // TAGE=10 and PROZENT=2.00, with a point and two decimals, and the line is closed by a
        // line break.
        EXPECT_NE(x.find("Zahlbar innerhalb von 30 Tagen ohne Abzug.\r\n#SKONTO#TAGE=10#PROZENT=2.00#\r\n</cbc:Note>"),
                  std::string::npos);
        EXPECT_NE(x.find("<cbc:EndpointID schemeID=\"EM\">rechnung@stadt-ulm.example</cbc:EndpointID>"),
                  std::string::npos);
        EXPECT_NE(x.find("<cbc:RegistrationName>Stadt Ulm</cbc:RegistrationName>\r\n         </cac:PartyLegalEntity>\r\n"
                         "         <cac:Contact>\r\n            <cbc:Name>Bauamt</cbc:Name>"),
                  std::string::npos);
        // Looks at the names of both seller and buyer, each up to its closing tag. A contact
        // joined to the name, as in "Stadt Ulm;Bauamt", would fail here.
        for (size_t p = x.find("<cbc:RegistrationName>"); p != std::string::npos;
             p = x.find("<cbc:RegistrationName>", p + 1))
            EXPECT_EQ(x.substr(p, x.find("</", p) - p).find(';'), std::string::npos) << "a name, not names";
        // The tax number from the address's StNr column is written under the tax scheme FC.
        EXPECT_NE(
            x.find("<cbc:CompanyID>151/815/08156</cbc:CompanyID>\r\n            <cac:TaxScheme>\r\n"
                   "               <cbc:ID>FC</cbc:ID>"),
            std::string::npos);
        // The row with quantity 0 is in the grid but must not become an invoice line.
        EXPECT_EQ(x.find(">Nullmenge<"), std::string::npos);
        // With code 0 alone the exemption needs its reason, and the standard rate category S must
        // not turn up anywhere.
        if (f.beleg == Beleg::NurCode0) {
            EXPECT_NE(x.find("<cbc:TaxExemptionReason>Steuerbefreit</cbc:TaxExemptionReason>"),
                      std::string::npos);
            EXPECT_EQ(x.find("<cbc:ID>S</cbc:ID>"), std::string::npos);
        } else {
            // Codes 1 and 3 at 19 % in one breakdown, 7 % and exempt apart.
            size_t n = 0;
            // Counts opening tags only, since the closing ones have a slash after the bracket.
            for (size_t p = x.find("<cac:TaxSubtotal>"); p != std::string::npos;
                 p = x.find("<cac:TaxSubtotal>", p + 1))
                ++n;
            EXPECT_EQ(n, 3u);
            // The long text of the first row goes through the same steps as the opening text: RTF
            // characters decoded, the last \par dropped, then escaped.
            EXPECT_NE(
                x.find(Utf8("<cbc:Note>Wand &amp; Boden &lt;Bad&gt; \xe4\xf6\xfc</cbc:Note>")),
                std::string::npos);
            // Units are turned into codes and the comma into a point: "Std." becomes HUR, and
            // "12,5" with "m²" becomes 12.5 with MTK.
            EXPECT_NE(x.find("<cbc:InvoicedQuantity unitCode=\"HUR\">2</cbc:InvoicedQuantity>"),
                      std::string::npos);
            EXPECT_NE(x.find("<cbc:InvoicedQuantity unitCode=\"MTK\">12.5</cbc:InvoicedQuantity>"),
                      std::string::npos);
        }
        // Inside the loop, because every round has its own messages; none is expected in any of
        // them.
        meldungen.Verify();
        // With the variable set, the files are kept beyond the test's own folder. Without
        // overwrite_existing a second run would throw on the files of the first.
        if (const char* aus = std::getenv("BELVORA_XR_OUT")) {
            fs::create_directories(aus);
            fs::copy_file(gespeichert, fs::path(aus) / gespeichert.filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    // One click on SpeedButton2 in each of the four rounds. Opening the form adds nothing, as a
    // single contact is taken without the picker.
    EXPECT_EQ(picker_, 4);
    // Comes last, since GTEST_SKIP leaves the test: all checks above have run even where the kit
    // or java is missing.
    for (const fs::path& p : geschrieben) {
        std::string ausgabe;
        const int rc = Validieren(p, ausgabe);
        if (rc == -1) GTEST_SKIP() << ausgabe;
        EXPECT_EQ(rc, 0) << p.filename() << ":\n" << ausgabe;
    }
}

// Goes through the refusals in one sitting, so later steps build on what earlier ones left in the
// fields. The six clicks on attachment buttons use up the first six file answers in order;
// doppelt.xml is meant for the save at the end.
TEST_F(XRechnungForm, RefusalsAndAttachmentChoice) {
    xrtest::BelegLaden(*h_, Beleg::Prozentzuschlag);
    ScriptedMessages meldungen;
    ScriptedDialogs dialoge;
    const std::string falsch = Utf8("Keine Umlaute und nur: .PDF, .PNG, .JPG, .CSV, und .XLSX.");
    const std::string caption = "Fehler, falsches Format der Anlage!";
    // One cause each for the same message: Müller.pdf has an allowed ending but an umlaut,
    // Brief.DOCX has no umlaut but a type that is not allowed.
    Schreiben(dir_.path() / "M\xc3\xbcller.pdf", "x");
    Schreiben(dir_.path() / "Brief.DOCX", "x");
    // A folder with an allowed name passes the check of the name and fails only when it is read.
    fs::create_directories(dir_.path() / "Ordner.pdf");
    // The stream on the left of the comma creates the empty file, and the path on the right is
    // what resize_file gets. 12 MB are below the limit of 15 as they stand, but base64 makes 4
    // characters of 3 bytes, which gives 16 MB.
    fs::resize_file((std::ofstream(dir_.path() / "Gross.pdf"), dir_.path() / "Gross.pdf"),
                    12 * 1024 * 1024);
    Oeffnen(
        dialoge,
        [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            // Opened quietly; with the seller's fields emptied saving lists
            // every gap at once.
            for (QLineEdit* e : form.findChildren<QLineEdit*>()) {
                // Goes by the start of the object name, which the recipient's field does not
                // share; that one is emptied separately below.
                if (e->objectName().startsWith(QLatin1String("EdVerk"))) e->clear();
            }
            c.EdRechnungAnEMail->clear();
            // All five gaps come in one message. The buyer's fields are still filled from the
            // document and so are not listed. No file dialog may open here, or it would take the
            // answer meant for the first attachment.
            meldungen.Expect("Fehler...",
                             rtl::AnsiString("XRechnung unvollständig:\r\n"
                                             "Verkäufer: Name, PLZ oder Ort fehlt\r\n"
                                             "Ansprechpartner des Verkäufers unvollständig\r\n"
                                             "USt.-ID oder Steuer-Nr. des Verkäufers fehlt\r\n"
                                             "IBAN fehlt\r\n"
                                             "E-Mail-Adresse des Empfängers fehlt"_ansi));
            Click(form, "BBSpeichern");
            // SpeedButton1 mails the saved file, and after the refused save there is none.
            meldungen.Expect("Fehler...", "Bitte die XRechnung zuerst speichern.");
            Click(form, "SpeedButton1");
            // Umlauts and other types are refused; the slot keeps what it had.
            meldungen.Expect(caption, rtl::Utf8ToCp1252(falsch))
                .Expect(caption, rtl::Utf8ToCp1252(falsch));
            // The first click gets Müller.pdf, the second Brief.DOCX; both leave the slot empty.
            Click(form, "SBAnlage");
            Click(form, "SBAnlage");
            EXPECT_TRUE(c.EdAnhang1->text().isEmpty());
            // A date that is none stops the generation with an empty memo.
            c.EdRGVon->setText(QStringLiteral("31.02.2026"));
            meldungen.Expect("Fehler...",
                             rtl::AnsiString("'31.02.2026' ist kein gültiges Datum."_ansi));
            Click(form, "BBRefresh");
            EXPECT_TRUE(c.Memo1->toPlainText().isEmpty());
            // A subtotal with a discount keeps the memo.
            c.EdRGVon->clear();
            Click(form, "BBRefresh");
            // Kept for comparison: unlike the wrong date, the next refusal must leave the XML as
            // it was.
            const QString vorher = c.Memo1->toPlainText();
            // Turns the text row, index 6 of the fixture, into a subtotal with 5 % discount. The
            // form is already open, so the refresh has to read the grid anew to notice it.
            h_->Dokument.Positionen.Cell(shell::kSpPosArt, 6) = "ZS";
            h_->Dokument.Positionen.Cell(shell::kSpRabatt, 6) = "5";
            meldungen.Expect("Fehler...",
                             "Rabatt auf Zwischensumme ist in XRechnung nicht erlaubt!");
            Click(form, "BBRefresh");
            EXPECT_EQ(c.Memo1->toPlainText(), vorher);
            // Missing template.
            meldungen.Expect(rtl::AnsiString(ui::ApplicationTitle()),
                             "XRechnung.txt nicht gefunden!");
            // This test has put no XRechnung.txt into the program folder, so there is nothing to
            // edit. The message bears the program's title and not "Fehler...".
            Click(form, "BBKopf");
            // Unreadable, too large for the 15 MB, the same name twice.
            meldungen.Expect(caption, "Anlage kann nicht gelesen werden: Ordner.pdf");
            Click(form, "SBAnlage");
            meldungen.Expect(
                caption,
                rtl::AnsiString("Anlage zu groß: höchstens 15 MB für XRechnung und Anlagen."_ansi));
            Click(form, "SBAnlage");
            EXPECT_TRUE(c.EdAnhang1->text().isEmpty());
            c.EdRGVon->clear();
            // Clears away the earlier refusals, so that the save below can fail on the file names
            // alone: no discount on the subtotal, the seller filled in again by SpeedButton2, and
            // the recipient typed, as that button leaves it out.
            h_->Dokument.Positionen.Cell(shell::kSpRabatt, 6) = "0";
            Click(form, "SpeedButton2");
            c.EdRechnungAnEMail->setText(QStringLiteral("rechnung@stadt-ulm.example"));
            Click(form, "BBRefresh");
            // The same file is accepted in both slots; only the save compares the names.
            Click(form, "SBAnlage");
            Click(form, "SBAnlage3");
            meldungen.Expect("Fehler...", "Zwei Anlagen haben denselben Dateinamen: Aufmass.pdf");
            Click(form, "BBSpeichern");
        },
        {Q(dir_.path() / "M\xc3\xbcller.pdf"), Q(dir_.path() / "Brief.DOCX"),
         Q(dir_.path() / "Ordner.pdf"), Q(dir_.path() / "Gross.pdf"),
         Q(dir_.path() / "Aufmass.pdf"), Q(dir_.path() / "Aufmass.pdf"),
         Q(dir_.path() / "doppelt.xml")});
    // The refused save must not leave a file behind.
    EXPECT_FALSE(fs::exists(dir_.path() / "doppelt.xml"));
    meldungen.Verify();
}

// "Kopf ändern" edits the template; a valid one is used with the ProfileID
// added, an invalid one refuses the generation.
TEST_F(XRechnungForm, HeaderTemplate) {
    xrtest::BelegLaden(*h_, Beleg::NurCode0);
    const std::string kopf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<ubl:Invoice xmlns:ubl=\"" + std::string(xrechnung::kUblInvoice) + "\"\r\n"
        "             xmlns:cbc=\"" + xrechnung::kUblCbc + "\">\r\n"
        "   "
        "<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3."
        "0</cbc:CustomizationID>\r\n";
    // Written before the form opens, because the first XML is made on opening and is checked for
    // the template straight away. The template has a CustomizationID but no ProfileID.
    Schreiben(programm_ / "XRechnung.txt", kopf);
    ScriptedMessages meldungen;
    ScriptedDialogs dialoge;
    Oeffnen(dialoge, [&](QDialog& form) {
        auto& c = static_cast<TFXMLzugferd&>(form).Controls();
        EXPECT_TRUE(c.Memo1->toPlainText().contains(
            QStringLiteral("<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0<")));
        // Cancel keeps the file, OK saves the memo.
        dialoge.Expect(QStringLiteral("TFXRechKopf"), {}, ui::mrCancel);
        Click(form, "BBKopf");
        // This function works on the template's own dialog, which has a Memo1 and a BBSpeichern as
        // well; hence the search in k and not the controls in c.
        dialoge.Expect(QStringLiteral("TFXRechKopf"), [](QDialog& k) {
            auto* memo = k.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
            memo->setPlainText(memo->toPlainText() + QStringLiteral("<cbc:ID>1</cbc:ID>"));
            Click(k, "BBSpeichern");
        });
        Click(form, "BBKopf");
        // Saving the template does not refuse the added element; the complaint comes when the XML
        // is next made from it.
        meldungen.Expect(
            "Fehler...",
            "XRechnung.txt ist kein g\xfcltiger Kopf: unerwartetes Element cbc:ID (Zeile 4).");
        Click(form, "BBRefresh");
    });
    // The element is in the file although the refresh refused it, so OK did save and the cancelled
    // dialog before did no harm.
    EXPECT_NE(Lesen(programm_ / "XRechnung.txt").find("<cbc:ID>1</cbc:ID>"), std::string::npos);
    meldungen.Verify();
}

// Sends the same file twice, once with a mail program that takes the message and once without one.
// The fake records both, and the checks below look at the first.
TEST_F(XRechnungForm, Mail) {
    xrtest::BelegLaden(*h_, Beleg::NurCode0);
    testsupport::FakeMailClient mail;
    ScriptedMessages meldungen;
    ScriptedDialogs dialoge;
    const fs::path ziel = dir_.path() / "Rechnung_\xc3\xa4.xml";
    Oeffnen(dialoge,
            [&](QDialog& form) {
                Click(form, "SpeedButton2");
                Click(form, "BBSpeichern");
                Click(form, "SpeedButton1");
                // From here on the fake reports that the message was not handed over. The user is
                // then told where it lies.
                mail.uebergeben = false;
                meldungen.Expect("Fehler...",
                                 "Kein E-Mail-Programm gefunden. Die Nachricht liegt unter: "
                                 "/tmp/fake/Nachricht.eml");
                Click(form, "SpeedButton1");
            },
            {Q(ziel)});
    meldungen.Verify();
    ASSERT_EQ(mail.nachrichten.size(), 2u);
    const std::string& eml = mail.nachrichten[0];
    EXPECT_EQ(mail.anfragen[0].An, "rechnung@stadt-ulm.example");
    // Position 0 means that the message begins with exactly these headers. X-Unsent: 1 makes mail
    // programs that know it open the message as a draft.
    EXPECT_EQ(
        eml.rfind("X-Unsent: 1\r\nTo: rechnung@stadt-ulm.example\r\nSubject: Rechnung\r\n", 0), 0u)
        << eml;
    // The "ä" of the file name is C3 A4 in UTF-8 and is written percent-encoded.
    EXPECT_NE(eml.find("filename*=UTF-8''Rechnung_%C3%A4.xml\r\n"), std::string::npos);
    // The text part and the attachment decode to what was given and saved.
    std::vector<std::string> teile;
    // Finds each part by the end of its headers. The search text is 10 characters long, so the
    // content starts at p + 10; it runs to the next "--", which can only be the boundary, as
    // base64 has no hyphen. Decoding passes over the line breaks.
    for (size_t p = eml.find("base64\r\n\r\n"); p != std::string::npos;
         p = eml.find("base64\r\n\r\n", p + 1)) {
        const size_t a = p + 10;
        teile.push_back(
            QByteArray::fromBase64(QByteArray::fromStdString(eml.substr(a, eml.find("--", a) - a)))
                .toStdString());
        // Takes the encoded lines one by one, moving 2 past each line break; MIME allows 76
        // characters in a line.
        for (size_t z = a; z < eml.find("--", a); z = eml.find("\r\n", z) + 2)
            EXPECT_LE(eml.find("\r\n", z) - z, 76u);
    }
    // Has to hold before the two parts are taken by index.
    ASSERT_EQ(teile.size(), 2u);
    EXPECT_EQ(teile[0], "Sehr geehrte Damen und Herren,");
    EXPECT_EQ(teile[1], Lesen(ziel));
}

// The customer's contact and delivery address come from their pickers over
// the form's query; a chosen delivery address is written as the delivery
// location.
TEST_F(XRechnungForm, CustomerContactAndDeliveryAddress) {
    xrtest::BelegLaden(*h_, Beleg::NurCode0);
    // Art 'D' with the customer's number marks a contact of the customer, where the client's own
    // has 'A' and 1.
    testsupport::Ausfuehren(
        *h_,
        "INSERT INTO Ansprechpartner (Art, Nummer, Name, Strasse, PLZ, Ort, EMail) VALUES "
        "('D', 10001, 'Frau Kurz', 'Ring 3', '89075', 'Ulm', 'kurz@ulm.example')");
    testsupport::Ausfuehren(*h_,
                            "INSERT INTO Lieferadressen (Kunde, Lieferort, Name1, Name2, ASP, "
                            "Strasse, PLZ, Ort, Telefon, "
                            "EMail) VALUES (10001, 1, 'Baustelle', '', 'Polier', 'Feldweg 9', "
                            "'89079', 'Ulm', '0731 9', "
                            "'bau@ulm.example')");
    int lieferPicker = 0;
    // The handler refers to a local counter, and TearDown resets only the contact picker. It
    // therefore has to be taken out again before the test ends.
    shell::EditorDienste().LieferadresseAuswaehlen = [&](shell::TFormHaupt&, dac::TZadQuery& q) {
        ++lieferPicker;
        q.First();
        return !q.Eof();
    };
    ScriptedMessages meldungen;
    ScriptedDialogs dialoge;
    Oeffnen(dialoge, [&](QDialog& form) {
        auto& c = static_cast<TFXMLzugferd&>(form).Controls();
        // Nothing is proposed on opening, although the customer has a delivery address.
        EXPECT_TRUE(c.EdLiefName->text().isEmpty());
        Click(form, "SBKndASPs");
        EXPECT_EQ(c.EdASPKundeName->text().toStdString(), "Frau Kurz");
        EXPECT_EQ(c.EdASPKundeEMail->text().toStdString(), "kurz@ulm.example");
        Click(form, "SBLieferAdrs");
        // Name1 and ASP are joined by a semicolon, and the empty Name2 leaves no gap between them.
        EXPECT_EQ(c.EdLiefName->text().toStdString(), "Baustelle;Polier");
        EXPECT_EQ(c.EdLiefTel->text().toStdString(), "0731 9");
        Click(form, "BBRefresh");
        const std::string x = c.Memo1->toPlainText().toStdString();
        // The memo's text has plain line feeds, so the expected text has "\n" here, where checks
        // on the saved file need "\r\n".
        EXPECT_NE(x.find("<cac:DeliveryLocation>\n         <cac:Address>\n            "
                         "<cbc:StreetName>Feldweg 9<"),
                  std::string::npos)
            << x;
        EXPECT_NE(x.find("<cbc:Name>Baustelle;Polier</cbc:Name>"), std::string::npos);
        // The contact chosen is the buyer's contact.
        EXPECT_NE(x.find("<cac:Contact>\n            <cbc:Name>Frau Kurz</cbc:Name>\n"
                         "            <cbc:ElectronicMail>kurz@ulm.example</cbc:ElectronicMail>",
                         x.find("<cac:AccountingCustomerParty>")),
                  std::string::npos)
            << x;
    });
    shell::EditorDienste().LieferadresseAuswaehlen = nullptr;
    EXPECT_EQ(lieferPicker, 1);
    EXPECT_EQ(picker_, 1);
    meldungen.Verify();
}

// The seller is the client: filled in from its own address when the form
// opens, and what the user changed there stays for the next invoice, while
// the buyer's fields follow the document.
TEST_F(XRechnungForm, SellerFromTheClientKeptForTheNextInvoice) {
    // Opens the form four times: fresh, again for the next buyer, as a new form after a restart,
    // and for another client. Each step depends on what the one before left in the form or the
    // database.
    xrtest::BelegLaden(*h_, Beleg::Prozentzuschlag);
    // A second contact of the client: none is taken without the user.
    testsupport::Ausfuehren(*h_,
                            "INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon, EMail) VALUES "
                            "('A', 1, 'Eva Huber', '0731 654321', 'eva@fliesen-huber.example')");
    ScriptedMessages meldungen;
    {
        ScriptedDialogs dialoge;
        Oeffnen(dialoge, [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            EXPECT_EQ(c.EdVerkName->text().toStdString(), "Fliesen Huber GmbH");
            EXPECT_EQ(c.EdVerkStrasse->text(), QString::fromUtf8("Bahnhofstraße 2"));
            EXPECT_EQ(c.EdVerkPLZ->text().toStdString(), "89231");
            EXPECT_EQ(c.EdVerkKtoIBAN->text().toStdString(), "DE02120300000000202051");
            EXPECT_EQ(c.EdVerkKtoBIC->text().toStdString(), "BYLADEM1001");
            EXPECT_EQ(c.EdVerkUStNr->text().toStdString(), "DE123456789");
            // With two contacts the field stays empty. The fixtures with only one find it filled.
            EXPECT_TRUE(c.EdVerkASPName->text().isEmpty());
            EXPECT_EQ(c.EdRechnungAnEMail->text().toStdString(), "rechnung@stadt-ulm.example");
            // Typed but not saved in this round, so in the next one these values can only come
            // from the form itself.
            testsupport::SetText(form, "EdVerkASPName", "Eva Huber");
            testsupport::SetText(form, "EdVerkASPTel", "0731 654321");
            testsupport::SetText(form, "EdVerkASPMail", "eva@fliesen-huber.example");
            testsupport::SetText(form, "EdVerkKtoName", "Volksbank Ulm");
        });
    }
    EXPECT_EQ(picker_, 0);
    // The next invoice: another buyer, the same seller as left.
    h_->Dokument.Kopf.Name1 = "Gemeinde Blaustein";
    // Without a contact in the header, "Bauamt" must not stay with the new buyer either.
    h_->Dokument.Kopf.Asp = "";
    {
        ScriptedDialogs dialoge;
        Oeffnen(dialoge, [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            EXPECT_EQ(c.EdName->text().toStdString(), "Gemeinde Blaustein");
            EXPECT_EQ(c.EdVerkName->text().toStdString(), "Fliesen Huber GmbH");
            EXPECT_EQ(c.EdVerkASPName->text().toStdString(), "Eva Huber");
            EXPECT_EQ(c.EdVerkKtoName->text().toStdString(), "Volksbank Ulm");
            const std::string x = c.Memo1->toPlainText().toStdString();
            // The XML made on opening already has the kept seller, with no refresh clicked.
            EXPECT_NE(x.find("<cbc:RegistrationName>Fliesen Huber GmbH</cbc:RegistrationName>"), std::string::npos)
                << x;
            EXPECT_NE(x.find("<cbc:ElectronicMail>eva@fliesen-huber.example</cbc:ElectronicMail>"),
                      std::string::npos);
            // This save is what the next block relies on: it stores the contact, which a new form
            // can then bring back.
            Click(form, "BBSpeichern");
        }, {Q(dir_.path() / "erste.xml")});
    }
    // The program started anew (a new form): the contact saved with the
    // last XRechnung comes back, the rest of the seller from the address.
    delete &Form();
    {
        ScriptedDialogs dialoge;
        Oeffnen(dialoge, [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            EXPECT_EQ(c.EdVerkName->text().toStdString(), "Fliesen Huber GmbH");
            EXPECT_EQ(c.EdVerkASPName->text().toStdString(), "Eva Huber");
            EXPECT_EQ(c.EdVerkASPTel->text().toStdString(), "0731 654321");
            EXPECT_EQ(c.EdVerkASPMail->text().toStdString(), "eva@fliesen-huber.example");
            // The bank name typed earlier is gone: it lived in the old form only, so the address's
            // own bank comes back.
            EXPECT_EQ(c.EdVerkKtoName->text().toStdString(), "Sparkasse Ulm");
        });
    }
    // Another client: nothing of this one's seller stays.
    const rtl::AnsiString ordner = h_->DBPfad;
    // The changed path is what tells the form that this is another client. The connection stays
    // the same, so the statements below rewrite its rows to look like the other one's.
    h_->DBPfad += "2";
    // Empties the contact stored by the save, which would otherwise come back as it did after the
    // restart.
    testsupport::Ausfuehren(*h_, "UPDATE Globals SET XRechnungASP='', XRechnungTelefon='', XRechnungEMail=''");
    testsupport::Ausfuehren(*h_, "UPDATE Adressen SET Name1='Huber Fliesen', Name2='GmbH', ASP='Max Huber', "
                                 "Telefon='0731 1', Konto1='DE89370400440532013000' WHERE Kurzbez='Mandant'");
    // Removes both contacts, so that the name, phone and e-mail of the address itself have to step
    // in.
    testsupport::Ausfuehren(*h_, "DELETE FROM Ansprechpartner WHERE Art='A'");
    {
        ScriptedDialogs dialoge;
        Oeffnen(dialoge, [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            // Name1 and Name2 are joined by a blank, unlike the semicolon in a delivery name.
            EXPECT_EQ(c.EdVerkName->text().toStdString(), "Huber Fliesen GmbH");
            EXPECT_EQ(c.EdVerkKtoIBAN->text().toStdString(), "DE89370400440532013000");
            // Without a contact on its page, the address's own.
            EXPECT_EQ(c.EdVerkASPName->text().toStdString(), "Max Huber");
            EXPECT_EQ(c.EdVerkASPTel->text().toStdString(), "0731 1");
            // The update above left EMail alone, so this is still the address of the fixture.
            EXPECT_EQ(c.EdVerkASPMail->text().toStdString(), "info@fliesen-huber.example");
        });
    }
    // Gives the main form its real path back before TearDown takes it down.
    h_->DBPfad = ordner;
    EXPECT_EQ(picker_, 0);
    meldungen.Verify();
}

// The recipient is the customer: his XRechnung e-mail where he has one,
// else his e-mail; a document without a customer proposes none.
TEST_F(XRechnungForm, RecipientFromTheCustomer) {
    xrtest::BelegLaden(*h_, Beleg::NurCode0);
    // In order: no XRechnung e-mail, so the ordinary one; one with blanks around it, which are cut
    // off; a number with no customer behind it; no number at all. The form is used again in each
    // round, so the empty results also prove that the recipient before does not stay.
    const struct {
        const char* kunde;
        const char* xrechnung;
        const char* vorschlag;
    } faelle[] = {{"10001", "", "rechnung@stadt-ulm.example"},
                  {"10001", " e-rechnung@ulm.example ", "e-rechnung@ulm.example"},
                  {"10002", "", ""},
                  {"", "", ""}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(f.kunde) + " " + f.xrechnung);
        // Before the opening, because the form looks the recipient up then. Only customer 10001 is
        // changed, also in the rounds that ask for another.
        testsupport::Ausfuehren(
            *h_, "UPDATE Kunden SET XRechnungEMail='" + std::string(f.xrechnung) + "' WHERE Nummer=10001");
        h_->Dokument.Kopf.Kundennummer = f.kunde;
        ScriptedDialogs dialoge;
        Oeffnen(dialoge, [&](QDialog& form) {
            EXPECT_EQ(static_cast<TFXMLzugferd&>(form).Controls().EdRechnungAnEMail->text().toStdString(),
                      f.vorschlag);
        });
    }
}

// The date of supply: the header's date, else its period, else the
// invoice's date, as the printed invoice states it.
TEST_F(XRechnungForm, DateOfSupply) {
    // The numbers are days, leistung in December and von and bis in November 2026, with 0 for a
    // date not set. A nullptr means that the element must be missing. In the first case date and
    // period are both written; in the second the period stands alone and the field stays empty; in
    // the third the invoice's 13.12.2026 steps in.
    const struct {
        int leistung, von, bis;
        const char* feld;
        const char* lieferung;
        const char* zeitraum;
    } faelle[] = {
        {15, 1, 30, "15.12.2026", "<cbc:ActualDeliveryDate>2026-12-15<", "<cbc:StartDate>2026-11-01<"},
        {0, 1, 30, "", nullptr, "<cbc:EndDate>2026-11-30<"},
        {0, 0, 0, "13.12.2026", "<cbc:ActualDeliveryDate>2026-12-13<", nullptr},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.feld);
        xrtest::BelegLaden(*h_, Beleg::NurCode0);
        shell::ThKnd& k = h_->Dokument.Kopf;
        // BelegLaden has set all three dates, so each is overwritten, with 0 where the case wants
        // none.
        k.Leistungsdatum = f.leistung == 0 ? 0 : rtl::EncodeDate(2026, 12, f.leistung);
        k.RechnungszeitraumVon = f.von == 0 ? 0 : rtl::EncodeDate(2026, 11, f.von);
        k.RechnungszeitraumBis = f.bis == 0 ? 0 : rtl::EncodeDate(2026, 11, f.bis);
        ScriptedDialogs dialoge;
        Oeffnen(dialoge, [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            EXPECT_EQ(c.EdLiefDat->text().toStdString(), f.feld);
            const std::string x = c.Memo1->toPlainText().toStdString();
            // First whether the element is there at all, in both directions; the value is looked
            // for only where one is expected.
            EXPECT_EQ(x.find("ActualDeliveryDate") != std::string::npos, f.lieferung != nullptr) << x;
            if (f.lieferung) {
                EXPECT_NE(x.find(f.lieferung), std::string::npos) << x;
            }
            EXPECT_EQ(x.find("InvoicePeriod") != std::string::npos, f.zeitraum != nullptr) << x;
            if (f.zeitraum) {
                EXPECT_NE(x.find(f.zeitraum), std::string::npos) << x;
            }
        });
    }
}

// "Speichern" writes the e-invoice the fields make when it is pressed: a
// Leitweg-ID and an order number typed after the preview are in the file,
// and the mail hands on only a file that is still what a save would write.
// An XML edited by hand is written as edited while the fields stand as it
// was made from; when they changed as well, the user chooses.
TEST_F(XRechnungForm, SavingWritesWhatTheFieldsSayWhenPressed) {
    // Follows three things that can drift apart: the fields, the XML in the memo and the file on
    // disk. Each step changes one of them and checks what save and mail make of it.
    xrtest::BelegLaden(*h_, Beleg::NurCode0);
    // Leaves a gap that the first save must refuse, while the order number is there to be replaced
    // later.
    h_->Dokument.Kopf.LeitwegID = "";
    h_->Dokument.Kopf.Bestellnummer = "B-4711";
    testsupport::FakeMailClient mail;
    ScriptedMessages meldungen;
    ScriptedDialogs dialoge;
    const fs::path ziel = dir_.path() / "1042.xml";
    const rtl::AnsiString geaendert(
        "Die XRechnung wurde nach dem Speichern geändert.\r\n"
        "Bitte die XRechnung zuerst speichern."_ansi);
    // Four answers for the four saves that get through: B-4712, B-4713, the edited XML and B-4714.
    // The save with the gap and the one answered No take none.
    Oeffnen(
        dialoge,
        [&](QDialog& form) {
            auto& c = static_cast<TFXMLzugferd&>(form).Controls();
            meldungen.Expect("Fehler...",
                             rtl::AnsiString("XRechnung unvollständig:\r\nLeitweg-ID fehlt"_ansi));
            Click(form, "BBSpeichern");
            EXPECT_FALSE(fs::exists(ziel));
            // No refresh is clicked after typing, so the save itself has to make the XML anew from
            // the fields.
            testsupport::SetText(form, "EdLeitwegID", "10001");
            testsupport::SetText(form, "EdBestellnummer", "B-4712");
            Click(form, "BBSpeichern");
            std::string x = Lesen(ziel);
            EXPECT_NE(x.find("<cbc:BuyerReference>10001</cbc:BuyerReference>"), std::string::npos)
                << x;
            EXPECT_NE(x.find("<cbc:ID>B-4712</cbc:ID>"), std::string::npos);
            // The number from the document must be gone, or the file would still be the preview
            // made on opening.
            EXPECT_EQ(x.find("B-4711"), std::string::npos);
            // The memo shows what was written.
            EXPECT_TRUE(c.Memo1->toPlainText().contains(QStringLiteral("<cbc:ID>B-4712<")));
            Click(form, "SpeedButton1");
            EXPECT_EQ(mail.nachrichten.size(), 1u);

            // Changed after the save: not mailed until saved again.
            testsupport::SetText(form, "EdBestellnummer", "B-4713");
            // The file from the last save still exists, yet it no longer matches the fields and is
            // held back.
            meldungen.Expect("Fehler...", geaendert);
            Click(form, "SpeedButton1");
            Click(form, "BBSpeichern");
            x = Lesen(ziel);
            EXPECT_NE(x.find("<cbc:ID>B-4713</cbc:ID>"), std::string::npos);
            Click(form, "SpeedButton1");
            // Two and not three: the refused click in between has sent nothing.
            EXPECT_EQ(mail.nachrichten.size(), 2u);

            // An edit of the XML alone is what a save writes.
            const std::string geprueft = "<!-- geprüft -->";
            // Puts an XML comment in front of the closing tag, so the document stays well-formed
            // and the edit is easy to find again.
            const QString kommentar = QString::fromStdString(geprueft + "\n</ubl:Invoice>");
            c.Memo1->setPlainText(
                c.Memo1->toPlainText().replace(QStringLiteral("</ubl:Invoice>"), kommentar));
            // An edit in the memo counts as a change just as one in a field does.
            meldungen.Expect("Fehler...", geaendert);
            Click(form, "SpeedButton1");
            // No question here: the fields have not changed since the XML was made, so nothing is
            // lost by writing the memo as it stands.
            Click(form, "BBSpeichern");
            x = Lesen(ziel);
            EXPECT_NE(x.find(geprueft), std::string::npos);
            // The edit and the fields' last number stand side by side, so the XML was not made
            // anew.
            EXPECT_NE(x.find("<cbc:ID>B-4713</cbc:ID>"), std::string::npos);
            Click(form, "SpeedButton1");
            EXPECT_EQ(mail.nachrichten.size(), 3u);

            // The XML and a field edited: asked; No writes nothing, Yes
            // the XML the fields make.
            testsupport::SetText(form, "EdBestellnummer", "B-4714");
            const rtl::AnsiString frage(
                "Die XML wurde von Hand geändert, die Felder seit dem Erzeugen ebenfalls.\r\n"
                "XRechnung aus den Feldern neu erzeugen und speichern? Die Änderungen an der "
                "XML gehen dabei verloren."_ansi);
            meldungen.Expect("Achtung...", frage, ui::mrNo);
            Click(form, "BBSpeichern");
            // After No the file still has the bytes read above, and the memo keeps the edit.
            EXPECT_EQ(Lesen(ziel), x);
            EXPECT_TRUE(c.Memo1->toPlainText().contains(kommentar));
            meldungen.Expect("Achtung...", frage, ui::mrYes);
            Click(form, "BBSpeichern");
            x = Lesen(ziel);
            // After Yes the new number is in and the edit is gone, from the file and from the
            // memo.
            EXPECT_NE(x.find("<cbc:ID>B-4714</cbc:ID>"), std::string::npos);
            EXPECT_EQ(x.find(geprueft), std::string::npos);
            EXPECT_FALSE(c.Memo1->toPlainText().contains(kommentar));
        },
        {Q(ziel), Q(ziel), Q(ziel), Q(ziel)});
    meldungen.Verify();
    // Validates the file of the last save, after everything else, because without the kit the test
    // ends here as skipped.
    std::string ausgabe;
    const int rc = Validieren(ziel, ausgabe);
    if (rc == -1) GTEST_SKIP() << ausgabe;
    EXPECT_EQ(rc, 0) << ausgabe;
}

}  // namespace
