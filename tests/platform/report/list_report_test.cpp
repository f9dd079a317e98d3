// The banded list report: where bands fall on the pages, group and report
// sums, a memo over pages, skipped bands, a filtered dataset, and the
// outputs (PDF, image, preview through the dialog runner).

#include <QPrintDialog>
#include <QPrinter>

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include "platform/report/list_report.h"
#include "tests/support/mem_dataset.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;
using report::ListReport;

// Makes one element of a band. Lengths are in tenths of a millimetre, as the A4 page sums below
// show. The default width of 600 leaves room for a second element that starts at 700.
Element Text(ElementKind kind, const char* text, const std::string& field = "", const std::string& format = "",
             int64_t left = 0, int64_t width = 600) {
    Element e;
    e.kind = kind;
    e.text = QString::fromUtf8(text);
    e.field = field;
    e.format = format;
    e.left = left;
    e.width = width;
    e.height = 40;
    return e;
}

Band B(BandKind kind, int64_t height, std::vector<Element> elements, const std::string& group = "") {
    Band b;
    b.kind = kind;
    b.height = height;
    b.elements = std::move(elements);
    b.groupField = group;
    return b;
}

// Title 200, page header and footer 100, detail 50, summary 100 on A4 with
// margins of 100; no page header on page 1.
struct Liste {
    // NeedData steps n forward before a row is read, so the current row is zeilen[n - 1]. Both
    // callbacks hold this, so a Liste must not be copied or moved: the new object's report would
    // go on reading the old one.
    ListReport r;
    std::vector<std::pair<std::string, double>> zeilen;
    // Goes one past the row count when the data ends, so it must be set back to 0 before the same
    // report fetches its rows again.
    size_t n = 0;

    Liste() {
        r.Title = "Liste";
        // Two tests insert bands by index and rely on this order: 0 title, 1 page header, 2
        // detail, 3 summary, 4 page footer.
        r.Bands = {B(BandKind::Title, 200, {Text(ElementKind::Label, "Titel")}),
                   B(BandKind::PageHeader, 100, {Text(ElementKind::Label, "Kopf")}),
                   B(BandKind::Detail, 50, {Text(ElementKind::Field, "", "Name"),
                                               Text(ElementKind::Field, "", "Betrag", "#,##0.00", 700)}),
                   B(BandKind::Summary, 100, {Text(ElementKind::Sum, "", "Betrag"),
                                                 Text(ElementKind::Count, "", "", "", 700)}),
                   B(BandKind::PageFooter, 100, {Text(ElementKind::PageNumber, "Seite: ")})};
        r.NeedData = [this] { return n++ < zeilen.size(); };
        r.FieldValue = [this](const std::string& feld) -> db::TVariant {
            const auto& z = zeilen[n - 1];
            if (feld == "Betrag") return db::TVariant(z.second);
            return db::TVariant(rtl::AnsiString(z.first));
        };
    }
    // Each row has the amount 1.0, so the sum equals the row count and shows lost or doubled rows.
    void Zeilen(int anzahl) {
        for (int i = 1; i <= anzahl; ++i) zeilen.emplace_back("Zeile " + std::to_string(i), 1.0);
    }
};

// The texts of a page, in order.
std::vector<QString> Texte(const ListReport& r, int seite) {
    std::vector<QString> out;
    for (const report::PageOp& op : r.Pages().GetPage(seite).ops) {
        if (const auto* t = std::get_if<report::TextOp>(&op)) out.push_back(t->text);
    }
    return out;
}

// The first and last "Zeile n" of a page ("" when none).
std::string Zeilenbereich(const ListReport& r, int seite) {
    std::vector<QString> zeilen;
    for (const QString& t : Texte(r, seite)) {
        if (t.startsWith(QStringLiteral("Zeile "))) zeilen.push_back(t.mid(6));
    }
    if (zeilen.empty()) return "";
    // A single row gives 1-1. A gap in between does not show, which is why the test for a skipped
    // row also asks for its text.
    return (zeilen.front() + "-" + zeilen.back()).toStdString();
}

bool Enthaelt(const ListReport& r, int seite, const char* text) {
    for (const QString& t : Texte(r, seite)) {
        // The whole text must match, so a count of 1 is not confused with "Seite: 1".
        if (t == QString::fromUtf8(text)) return true;
    }
    return false;
}

TEST(ListReportTest, BandsFallOnThePagesWhereTheyFit) {
    struct Fall {
        int zeilen;
        std::vector<std::string> bereiche;
        int summenseite;
    };
    // A4 is 2970 high, 2770 without the margins. Page 1 loses 200 for the title and 100 for the
    // footer: 2470 / 50 gives 49 rows. Later pages lose 100 each for header and footer: 2570 / 50
    // gives 51 rows, up to row 100. Then 20 are left, too few for the summary of 100, so a third
    // page follows. With 98 rows 120 are left and it stays on page 2. summenseite counts from 0.
    const Fall faelle[] = {{0, {""}, 0}, {100, {"1-49", "50-100", ""}, 2}, {98, {"1-49", "50-98"}, 1}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.zeilen);
        Liste l;
        l.Zeilen(f.zeilen);
        l.r.Prepare();
        ASSERT_EQ(l.r.PageCount(), static_cast<int>(f.bereiche.size()));
        for (int s = 0; s < l.r.PageCount(); ++s) {
            EXPECT_EQ(Zeilenbereich(l.r, s), f.bereiche[s]) << "Seite " << s + 1;
            EXPECT_EQ(Enthaelt(l.r, s, "Titel"), s == 0);
            EXPECT_EQ(Enthaelt(l.r, s, "Kopf"), s > 0);
            EXPECT_TRUE(Enthaelt(l.r, s, ("Seite: " + std::to_string(s + 1)).c_str()));
        }
        EXPECT_TRUE(Enthaelt(l.r, f.summenseite, std::to_string(f.zeilen).c_str()));
    }
}

TEST(ListReportTest, PageHeaderOnPageOneAndNoFooterOnTheLastPage) {
    Liste l;
    // With the page header on page 1 too, 2370 units remain there, enough for 47 rows, and the
    // other 13 go to page 2.
    l.Zeilen(60);
    l.r.PageHeaderOnFirstPage = true;
    l.r.PageFooterOnLastPage = false;
    l.r.Prepare();
    ASSERT_EQ(l.r.PageCount(), 2);
    const std::vector<QString> erste = Texte(l.r, 0);
    ASSERT_GE(erste.size(), 2u);
    EXPECT_EQ(erste[0], QStringLiteral("Kopf"));
    EXPECT_EQ(erste[1], QStringLiteral("Titel"));
    EXPECT_TRUE(Enthaelt(l.r, 0, "Seite: 1"));
    EXPECT_FALSE(Enthaelt(l.r, 1, "Seite: 2"));
}

TEST(ListReportTest, GroupSumsStartAgainAndTheSummaryRunsOver) {
    Liste l;
    l.zeilen = {{"A", 10.0}, {"A", 2.5}, {"B", 0.05}, {"B", 0.05}, {"B", 0.05}};
    Band kopf = B(BandKind::GroupHeader, 50, {Text(ElementKind::Field, "", "Name")}, "Name");
    Band fuss = B(BandKind::GroupFooter, 50, {Text(ElementKind::Sum, "", "Betrag"),
                                              Text(ElementKind::Count, "", "", "", 700)});
    l.r.Bands.insert(l.r.Bands.begin() + 2, kopf);
    // The first insert moved the detail band to index 3, so 4 is the place right behind it.
    l.r.Bands.insert(l.r.Bands.begin() + 4, fuss);
    l.r.Prepare();
    const std::vector<QString> t = Texte(l.r, 0);
    // Group A gives 10,00 + 2,50 = 12,50 over 2 rows, and B starts again at zero: 3 x 0,05 = 0,15.
    // The summary goes over both, 12,65 over 5 rows. "Kopf" is missing since page 1 has no page
    // header.
    const std::vector<QString> erwartet = {"Titel", "A", "A", "10,00", "A", "2,50", "12,50", "2", "B", "B", "0,05",
                                           "B", "0,05", "B", "0,05", "0,15", "3", "12,65", "5", "Seite: 1"};
    EXPECT_EQ(t, erwartet);
}

TEST(ListReportTest, ChildMemoGoesOnOverPagesEachLineOnce) {
    Liste l;
    l.Zeilen(1);
    std::string memo;
    for (int i = 1; i <= 120; ++i) {
        std::string zeile = "Zeile des Textes " + std::to_string(i) + " ";
        // Every line is 50 characters long, so with the 119 breaks the memo has 6119, the end the
        // last part must reach.
        zeile.resize(50, 'x');
        memo += zeile + (i < 120 ? "\n" : "");
    }
    Element e = Text(ElementKind::Memo, "", "Memo");
    e.width = 1800;
    // Index 3 puts the child band right behind the detail band.
    l.r.Bands.insert(l.r.Bands.begin() + 3, B(BandKind::Child, 50, {e}));
    // Copied, and captured by value, because FieldValue is replaced next; through a reference the
    // new callback would call itself without end.
    auto wert = l.r.FieldValue;
    l.r.FieldValue = [&, wert](const std::string& feld) {
        return feld == "Memo" ? db::TVariant(rtl::AnsiString(memo)) : wert(feld);
    };
    l.r.Prepare();
    ASSERT_GT(l.r.PageCount(), 2);
    int naechstes = 0;
    for (int s = 0; s < l.r.PageCount(); ++s) {
        for (const report::PageOp& op : l.r.Pages().GetPage(s).ops) {
            if (const auto* t = std::get_if<report::RichTextOp>(&op)) {
                // Parts follow each other; only a line break between them is left out.
                EXPECT_TRUE(t->firstChar == naechstes || t->firstChar == naechstes + 1)
                    << "Seite " << s + 1 << ": " << t->firstChar << " nach " << naechstes;
                naechstes = t->endChar;
            }
        }
    }
    EXPECT_EQ(naechstes, static_cast<int>(memo.size()));
    // The summary follows the memo's end.
    EXPECT_TRUE(Enthaelt(l.r, l.r.PageCount() - 1, "1,00"));
}

TEST(ListReportTest, SkippedDetailIsNeitherPrintedNorSummed) {
    Liste l;
    l.zeilen = {{"Zeile 1", 1.0}, {"Zeile 2", 2.0}, {"Zeile 3", 4.0}};
    // NeedData has already counted the row, so n is 2 while row 2 is being handled; false skips
    // the band.
    l.r.FindBand(BandKind::Detail)->BeforePrint = [&l](Band&) { return l.n != 2; };
    l.r.Prepare();
    EXPECT_EQ(Zeilenbereich(l.r, 0), "1-3");
    EXPECT_FALSE(Enthaelt(l.r, 0, "Zeile 2"));
    EXPECT_TRUE(Enthaelt(l.r, 0, "5,00"));
    EXPECT_TRUE(Enthaelt(l.r, 0, "2"));
}

TEST(ListReportTest, FilteredDatasetFromItsFirstRowAndItsRowRestored) {
    testsupport::MemDataSet ds;
    ds.AddColumn("Name", db::ftString, 20);
    ds.AddColumn("Betrag", db::ftFloat);
    for (int i = 1; i <= 12; ++i) ds.AddRow({db::TVariant(rtl::AnsiString("Zeile " + std::to_string(i))), db::TVariant(1.0)});
    ds.SetOnFilterRecord([](db::TDataSet* d, bool& accept) {
        accept = d->FieldByName("Name")->AsString().size() == 7;  // rows 1 to 9
    });
    ds.SetFiltered(true);
    ds.Open();
    // Starting on row 7 shows two things: the report goes back to the first row by itself, and
    // returns here afterwards.
    ASSERT_TRUE(ds.Locate("Name", db::TVariant(rtl::AnsiString("Zeile 7")), {}));
    Liste l;
    l.r.DataSet = &ds;
    l.r.Prepare();
    EXPECT_EQ(Zeilenbereich(l.r, 0), "1-9");
    EXPECT_TRUE(Enthaelt(l.r, 0, "9,00"));
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Zeile 7");
}

TEST(ListReportTest, PdfImageAndPreview) {
    testsupport::TempDir dir;
    Liste l;
    l.Zeilen(60);
    const QString pdf = QString::fromStdString((dir.path() / "liste.pdf").string());
    ASSERT_TRUE(l.r.ExportPdf(pdf));
    QFile datei(pdf);
    ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
    const QByteArray inhalt = datei.readAll();
    EXPECT_TRUE(inhalt.startsWith("%PDF"));
    // 60 rows make 49 on page 1 and 11 on page 2. No Prepare was called: the export lays out the
    // pages itself.
    EXPECT_TRUE(inhalt.contains("/Count 2"));
    const QImage bild = l.r.PageImage(0, 50);
    EXPECT_FALSE(bild.isNull());
    EXPECT_GT(bild.height(), bild.width());

    testsupport::ScriptedDialogs dialoge;
    // The printer dialog cancelled: nothing printed.
    dialoge.Expect("Druckerauswahl", {}, ui::mrCancel);
    // The export left n behind the last row, and another run would find no data without this.
    l.n = 0;
    EXPECT_FALSE(l.r.Print(true));
    dialoge.Expect("Vorschau", [](QDialog& form) { EXPECT_EQ(form.windowTitle(), QStringLiteral("Liste")); });
    l.n = 0;
    l.r.Preview();
    dialoge.Verify();
    EXPECT_EQ(l.r.PageCount(), 2);
}

TEST(ListReportTest, APrintOrPdfThatIsNotWrittenIsTold) {
    Liste l;
    l.Zeilen(3);
    testsupport::ScriptedMessages meldungen;
    meldungen.Expect("Fehler ...", "Die PDF-Datei /proc/self/liste.pdf kann nicht geschrieben werden.");
    // The proc file system lets no process create files in it, so the write fails whatever rights
    // the test runs with.
    EXPECT_FALSE(l.r.ExportPdf(QStringLiteral("/proc/self/liste.pdf")));
    // The printer chosen in the dialog is a file nobody may write.
    testsupport::ScriptedDialogs dialoge;
    // The handler takes the user's part and redirects the printer to a PDF file before the job
    // starts.
    dialoge.Expect("Druckerauswahl", [](QDialog& form) {
        QPrinter& drucker = *static_cast<QPrintDialog&>(form).printer();
        drucker.setOutputFormat(QPrinter::PdfFormat);
        drucker.setOutputFileName(QStringLiteral("/proc/self/druck.pdf"));
    });
    meldungen.Expect("Fehler ...", "Der Druckauftrag Liste wurde nicht gedruckt.\r\nDie PDF-Datei "
                                   "/proc/self/druck.pdf kann nicht geschrieben werden.");
    l.n = 0;
    EXPECT_FALSE(l.r.Print(true));
    dialoge.Verify();
    meldungen.Verify();
}

}  // namespace
