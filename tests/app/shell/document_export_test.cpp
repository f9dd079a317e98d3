// The export of the list's current document to a text file.

#include "app/shell/document_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/admin_client.h"

namespace {

using namespace rtl::literals;
namespace fs = std::filesystem;

// Answers the save dialog with a file and keeps what it was offered.
class SaveAnswer : public ui::IDialogRunner {
public:
    // Installs itself as the program-wide dialog runner, and the destructor sets the runner back
    // to null rather than to an earlier one. Keep only one alive at a time, which is why the tests
    // below give each its own block.
    explicit SaveAnswer(QString answer) : answer_(std::move(answer)) { ui::SetDialogRunner(this); }
    ~SaveAnswer() override { ui::SetDialogRunner(nullptr); }
    int ShowModal(QDialog&) override {
        ADD_FAILURE() << "no form expected";
        return ui::mrCancel;
    }
    bool OpenFileName(QWidget*, const QString&, const QString&, QString&) override {
        ADD_FAILURE() << "no open dialog expected";
        return false;
    }
    // fileName goes both ways: it arrives with the proposed path, which is kept first, and leaves
    // with the scripted answer. An empty answer returns false and so plays the cancelled dialog.
    bool SaveFileName(QWidget*, const QString& caption, const QString& filter, QString& fileName) override {
        ++asked;
        this->caption = caption;
        this->filter = filter;
        proposal = fileName;
        fileName = answer_;
        return !answer_.isEmpty();
    }
    bool ChooseColor(QWidget*, QColor&, QList<QColor>&) override { return false; }

    int asked = 0;
    QString caption, filter, proposal;

private:
    QString answer_;
};

// Splits at LF and strips the CR before it; nurCrLf turns false at an LF without CR or at text
// after the last LF. "a\r\n\r\n" gives {"a", ""} and true. The binary mode matters, as a text mode
// could translate the CRs away before they are checked.
std::vector<std::string> Zeilen(const fs::path& file, bool& nurCrLf) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    nurCrLf = true;
    size_t von = 0;
    for (size_t lf; (lf = text.find('\n', von)) != std::string::npos; von = lf + 1) {
        if (lf == von || text[lf - 1] != '\r') nurCrLf = false;
        out.push_back(text.substr(von, lf == von ? 0 : lf - von - 1));
    }
    if (von != text.size()) nurCrLf = false;
    return out;
}

// Turns each pair of hex digits into one byte, so "4142" gives "AB". A single digit left at the
// end is ignored, and a pair that starts with no hex digit makes std::stoi throw.
std::string HexLesen(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class DocumentExportTest : public testsupport::AdminClientTest {
protected:
    void SetUp() override {
        AdminClientTest::SetUp();
        const std::string heute = "'" + rtl::DateToStr(rtl::Date()) + "'";
        Run("INSERT INTO Dokumente (DokArt, Nummer, Datum, Kundennummer, Name1, PLZ, GesBrutto, Netto1, Ust1, "
            "GesNetto, Steuer1, IstDauerrechnung, Steuerfrei, ZuschlagAbsolut, Skonto, SkontoTage, NettoTage, "
            "Zahlungsbedingungen, RichVortext) VALUES ('R', 1001, " +
            heute + ", '10001', " + std::string("'Müller'"_ansi) +
            ", '12345', 119, 100, 19, 100, 19, TRUE, FALSE, TRUE, 2.5, 14, 30, 'zb', " +
            std::string("'{\\rtf1 Grüße}'"_ansi) + ")");
        // Stored out of order: the file lists them by Pos.
        for (const std::string& werte :
             {std::string("2, 'Zweite', 1.5, 'Stück', 'lang 2'"_ansi), std::string("1, 'Erste', 2, 'm', 'lang 1'")}) {
            Run("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung, Menge, ME, Langtext) VALUES (1001, "
                "'R', " +
                werte + ")");
        }
        // A position of another kind under the same number stays out.
        Run("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung) VALUES (1001, 'A', 1, 'fremd')");
        // The rows were inserted through SQL, so the list is reopened to pick them up. Locate then
        // makes invoice 1001 the current record, which is the one the export command takes.
        haupt_->Rechnungen.Close();
        haupt_->Rechnungen.Open();
        ASSERT_TRUE(haupt_->Rechnungen.Locate("Nummer", db::TVariant(1001), {}));
    }
};

TEST_F(DocumentExportTest, WritesTheHeaderAndThePositions) {
    const fs::path datei = dir_.path() / "export.txt";
    SaveAnswer antwort(QString::fromStdString(datei.string()));
    messages_.Expect(ui::ApplicationTitle(), datei.string() + " wurde exportiert.");
    haupt_->Kommando("Dokumentexportieren1");
    messages_.Verify();
    EXPECT_EQ(antwort.caption, QStringLiteral("Auftragsdokument exportieren ..."));
    EXPECT_EQ(antwort.proposal, ui::ToQt(haupt_->Datenpfad + "/R1001.txt"));

    bool nurCrLf = false;
    const std::vector<std::string> z = Zeilen(datei, nurCrLf);
    EXPECT_TRUE(nurCrLf);
    ASSERT_EQ(z.size(), 46u + 2 * 16u);
    const std::pair<int, std::string> kopf[] = {
        {1, "0132R1001"}, {2, rtl::DateToStr(rtl::Date())}, {3, "10001"}, {7, ""},
        {11, "119"}, {12, "j"}, {14, "100"}, {17, "19"}, {19, "100"}, {20, std::string("Müller"_ansi)},
        {24, "12345"}, {26, "Standard"}, {28, ""}, {32, "j"}, {35, "19"}, {37, "2,5"}, {38, "14"}, {39, "30"},
        {40, "zb"}, {46, "F"}, {47, "[Position]-1"}, {48, "Erste"}, {50, "m"}, {62, "R"}, {63, "[Position]-2"},
        {64, "Zweite"}, {65, "1,5"}, {66, std::string("Stück"_ansi)},
    };
    for (const auto& [nr, wert] : kopf) EXPECT_EQ(z[nr - 1], wert) << "Zeile " << nr;
    EXPECT_EQ(HexLesen(z[26]), std::string("{\\rtf1 Grüße}"_ansi));
    EXPECT_EQ(z[26], shell::HexKodieren(std::string("{\\rtf1 Grüße}"_ansi)));
    EXPECT_EQ(HexLesen(z[54]), "lang 1");
    // Covers the leading zero and bytes above 7F, which are negative where char is signed and must
    // still give exactly two digits.
    EXPECT_EQ(shell::HexKodieren("\x01\xAB\xFF"), "01ABFF");
}

TEST_F(DocumentExportTest, RefusedOrFailedExportsSayNoSuccess) {
    haupt_->IstAdmin = false;
    haupt_->Rechte = std::string(80, 'N');
    {
        SaveAnswer antwort(QStringLiteral("egal.txt"));
        messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
        haupt_->Kommando("Dokumentexportieren1");
        messages_.Verify();
        // Zero questions show that the right is checked before the save dialog opens.
        EXPECT_EQ(antwort.asked, 0);
    }

    // With the right, to a file below a regular file.
    haupt_->Rechte[1] = 'J';
    // The temporary stream closes at the end of the statement, leaving a regular file. Nothing can
    // be created below it, whatever rights the test runs with.
    std::ofstream(dir_.path() / "datei") << "x";
    const std::string ziel = (dir_.path() / "datei" / "R1001.txt").string();
    {
        SaveAnswer antwort(QString::fromStdString(ziel));
        // Only the start is compared, because the reason after the colon is not fixed here.
        messages_.ExpectStart("Fehler ...", "Die Datei " + ziel + " kann nicht geschrieben werden: ");
        haupt_->Kommando("Dokumentexportieren1");
        messages_.Verify();
    }

    // Cancelled: nothing written, nothing said.
    {
        SaveAnswer antwort(QString{});
        haupt_->Kommando("Dokumentexportieren1");
        messages_.Verify();
        EXPECT_EQ(antwort.asked, 1);
    }

    // No current document.
    Run("DELETE FROM Dokumente");
    // Reopened after the deletion so that the list is empty and has no current record. No
    // SaveAnswer is installed any more, so the message has to come without a dialog.
    haupt_->Rechnungen.Close();
    haupt_->Rechnungen.Open();
    messages_.Expect("Fehler...", "Dokument nicht gefunden!");
    haupt_->Kommando("Dokumentexportieren1");
    messages_.Verify();
}

}  // namespace
