/*
 * Lays a report's bands out on pages, records them in a PageSet and replays that record to a
 * preview, a printer, a PDF file or an image. Prepare drives one recording: a Run opens the first
 * page, takes each row through Zeile, and Ende closes the groups, the summary and the document.
 * Preview, Print and ExportPdf call Prepare themselves, while PageImage reads pages already
 * recorded. A Run keeps pointers to bands and to their elements, also as keys of the sums, so
 * hooks must not add or remove either while it works.
 */
#include "platform/report/list_report.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>

#include "platform/db/field.h"
#include "platform/report/rich_text_pages.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/rtf_reader.h"

namespace report {

namespace {

// The match is exact; another non-empty format, even "0.000", is taken for a date pattern by
// FormatValue.
bool IstZahlformat(const std::string& format) { return format == "0.00" || format == "#,##0.00" || format == "0"; }

QString SummeText(rtl::Currency summe, const std::string& format) {
    if (format == "0.00") return ui::ToQt(summe.Format(2));
    if (format == "0") return ui::ToQt(summe.Format(0));
    return ui::ToQt(summe.Format(2, true));
}

}  // namespace

QString ListReport::FormatValue(const db::TVariant& value, const std::string& format) {
    // Null must leave first, or it would print as 0 or as the date of day 0.
    if (value.IsNull()) return {};
    if (format.empty()) return ui::ToQt(value.AsString());
    if (IstZahlformat(format)) {
        const double x = value.AsFloat();
        if (format == "0") return ui::ToQt(rtl::FloatToStrFixed(x, 0));
        return ui::ToQt(rtl::FloatToStrFixed(x, 2, format == "#,##0.00"));
    }
    // A date pattern; "MM" is the month as Qt writes it.
    return ui::ToQt(rtl::FormatDateTime(rtl::AnsiLowerCase(format), value.AsDateTime()));
}

// One recording: the page's free space, the groups, the sums.
struct ListReport::Run {
    ListReport& r;
    PageSet& p;
    // y is the top of the next band. Bands may reach down to fussOben, the page footer's top;
    // inhaltOben is y right after the page's opening bands and tells whether the page holds
    // content.
    int64_t oben = 0, unten = 0, fussOben = 0, y = 0, inhaltOben = 0;
    Band* seitenkopf = nullptr;
    Band* titel = nullptr;
    Band* spaltenkopf = nullptr;
    Band* detail = nullptr;
    Band* kind = nullptr;
    Band* zusammenfassung = nullptr;
    Band* seitenfuss = nullptr;
    // Outermost group first, in the order of Bands. The footer at an index closes the header at
    // that index, so footers are listed outermost first as well.
    std::vector<Band*> gruppenkoepfe, gruppenfuesse;
    std::vector<QString> gruppenwerte;
    std::map<const Element*, rtl::Currency> summen;
    std::map<const Element*, int64_t> zaehler;
    bool ersteZeile = true;

    Run(ListReport& report, PageSet& pages) : r(report), p(pages) {
        for (Band& b : r.Bands) {
            switch (b.kind) {
                case BandKind::PageHeader: seitenkopf = &b; break;
                case BandKind::Title: titel = &b; break;
                case BandKind::ColumnHeader: spaltenkopf = &b; break;
                case BandKind::Detail: detail = &b; break;
                case BandKind::Child: kind = &b; break;
                case BandKind::Summary: zusammenfassung = &b; break;
                case BandKind::PageFooter: seitenfuss = &b; break;
                case BandKind::GroupHeader: gruppenkoepfe.push_back(&b); break;
                case BandKind::GroupFooter: gruppenfuesse.push_back(&b); break;
            }
        }
        const Rect seite = p.PageRect();
        oben = seite.top + r.Margin;
        unten = seite.bottom - r.Margin;
        fussOben = unten - (seitenfuss != nullptr ? seitenfuss->height : 0);
    }

    db::TVariant Wert(const std::string& feld) const {
        // With a data set, FieldValue is not asked; with neither, the value is Null and prints
        // empty.
        if (r.DataSet != nullptr) return r.DataSet->FieldByName(feld)->AsVariant();
        return r.FieldValue ? r.FieldValue(feld) : db::TVariant();
    }

    void SeiteBeginnen(bool erste) {
        if (erste) p.BeginDoc();
        else p.NewPage();
        y = oben;
        // Breaking is switched off for these bands, because Umbruch would call SeiteBeginnen again
        // from within itself.
        if (seitenkopf != nullptr && (!erste || r.PageHeaderOnFirstPage)) Drucken(*seitenkopf, false);
        if (erste && titel != nullptr) Drucken(*titel, false);
        if (spaltenkopf != nullptr) Drucken(*spaltenkopf, false);
        inhaltOben = y;
    }

    void SeiteBeenden(bool letzte) {
        if (seitenfuss == nullptr || (letzte && !r.PageFooterOnLastPage)) return;
        // The footer sits at a fixed place, wherever the rows ended. Its hook is run here because
        // Drucken would find no room below fussOben and break the page.
        y = fussOben;
        if (!seitenfuss->BeforePrint || seitenfuss->BeforePrint(*seitenfuss)) Zeichnen(*seitenfuss);
    }

    // A break repeats the page and column headers, but not the headers of open groups.
    void Umbruch() {
        SeiteBeenden(false);
        SeiteBeginnen(false);
    }

    // Prints the band where it fits (a new page when it does not, unless the
    // page holds nothing yet); false when its hook skipped it.
    bool Drucken(Band& b, bool umbrechen = true) {
        // The hook comes before the height is read, so a skipped band causes no page break and a
        // height set in the hook counts.
        if (b.BeforePrint && !b.BeforePrint(b)) return false;
        // With fussOben at 2700 and y at 2680, a band 45 high would end at 2725 and moves to a new
        // page. The test against inhaltOben keeps a band taller than the page from leaving an
        // empty page before it.
        if (umbrechen && y + b.height > fussOben && y > inhaltOben) Umbruch();
        Zeichnen(b);
        return true;
    }

    QString Text(const Element& e) const {
        switch (e.kind) {
            case ElementKind::Label: return e.text;
            case ElementKind::Field: return FormatValue(Wert(e.field), e.format);
            case ElementKind::Date:
                return e.text + ui::ToQt(rtl::FormatDateTime(e.format.empty() ? "dd.mm.yyyy" : rtl::AnsiLowerCase(e.format),
                                                             r.Today ? r.Today() : rtl::Date()));
            case ElementKind::PageNumber: return e.text + QString::number(p.PageCount());
            case ElementKind::Sum: {
                // No entry means nothing was added since the last reset, which shows as zero.
                // Summieren feeds group footers and the summary only, so a Sum in another band
                // stays at zero.
                auto it = summen.find(&e);
                return SummeText(it != summen.end() ? it->second : rtl::Currency(), e.format);
            }
            case ElementKind::Count: {
                auto it = zaehler.find(&e);
                return QString::number(it != zaehler.end() ? it->second : 0);
            }
            default: return {};
        }
    }

    void Zeichnen(Band& b) {
        const int64_t x = p.PageRect().left + r.Margin;
        const int64_t breite = p.PageRect().Width() - 2 * r.Margin;
        if (b.color.isValid()) {
            p.DrawRectangle(Rect{x, y, x + breite, y + b.height}, Pen{b.color, 0, Qt::NoPen},
                            Brush{b.color, Qt::SolidPattern});
        }
        int64_t ende = y + b.height;
        // Memos wait until the other elements are drawn, since a long memo starts new pages and
        // moves y, which the rest of the band still needs.
        std::vector<const Element*> memos;
        for (const Element& e : b.elements) {
            const Rect feld{x + e.left, y + e.top, x + e.left + e.width, y + e.top + e.height};
            if (e.kind == ElementKind::Memo) {
                memos.push_back(&e);
            } else if (e.kind == ElementKind::Rule) {
                p.DrawLine(feld.left, feld.top, feld.right, feld.top, Pen{e.font.color, 3});
            } else {
                p.DrawTextInRect(feld, Text(e), e.font, e.align, true);
            }
        }
        for (const Element* e : memos) ende = std::max(ende, MemoZeichnen(*e, x));
        y = ende;
    }

    // A memo from the element's top down, over as many pages as it needs;
    // the bottom it reached.
    int64_t MemoZeichnen(const Element& e, int64_t x) {
        const rtl::AnsiString inhalt = Wert(e.field).AsString();
        if (inhalt.empty()) return y + e.top;
        QTextDocument doc;
        doc.setDefaultFont(e.font.ToQFont());
        if (ui::IsRtf(inhalt)) ui::RtfToDocument(inhalt, doc);
        else doc.setPlainText(ui::ToQt(inhalt));
        RichTextFlow fluss(doc, e.width);
        Rect rahmen{x + e.left, y + e.top, x + e.left + e.width, fussOben};
        RichTextPart teil = fluss.Paint(p, 0, rahmen);
        // next is where the following part begins, -1 when the text is done. Umbruch sets y below
        // the new page's headers, so the frame's top is taken from it again, while its sides and
        // bottom stay.
        while (teil.next != -1) {
            Umbruch();
            rahmen.top = y;
            teil = fluss.Paint(p, teil.next, rahmen);
        }
        return teil.bottom;
    }

    void Summieren() {
        auto addieren = [this](Band* b) {
            for (const Element& e : b->elements) {
                if (e.kind == ElementKind::Sum) {
                    const db::TVariant v = Wert(e.field);
                    // Null adds nothing to a sum, yet the row still counts: 10, Null and 5 give a
                    // sum of 15 and a count of 3.
                    if (!v.IsNull()) summen[&e] += rtl::Currency::FromDouble(v.AsFloat());
                } else if (e.kind == ElementKind::Count) {
                    ++zaehler[&e];
                }
            }
        };
        for (Band* b : gruppenfuesse) addieren(b);
        if (zusammenfassung != nullptr) addieren(zusammenfassung);
    }

    void GruppenfussDrucken(size_t ebene) {
        if (ebene >= gruppenfuesse.size()) return;
        Band& b = *gruppenfuesse[ebene];
        Drucken(b);
        // Cleared even when the hook skipped the footer, so the next group starts from zero.
        for (const Element& e : b.elements) {
            summen.erase(&e);
            zaehler.erase(&e);
        }
    }

    void Zeile() {
        // The first group whose value changed closes the groups from there in
        // and opens them again.
        size_t ab = gruppenkoepfe.size();
        std::vector<QString> werte;
        for (size_t i = 0; i < gruppenkoepfe.size(); ++i) {
            werte.push_back(ui::ToQt(Wert(gruppenkoepfe[i]->groupField).AsString()));
            // With values A, X before and A, Y now, ab becomes 1 and only the inner group changes;
            // with B, X it becomes 0 and both do, though X is the same. On the first row
            // ersteZeile decides, so the still empty gruppenwerte is not indexed.
            if (ab == gruppenkoepfe.size() && (ersteZeile || werte[i] != gruppenwerte[i])) ab = i;
        }
        if (!ersteZeile) {
            // Innermost first. The new row is not summed yet, so the sums in the footers cover the
            // closed groups alone.
            for (size_t i = gruppenkoepfe.size(); i > ab; --i) GruppenfussDrucken(i - 1);
        }
        gruppenwerte = werte;
        for (size_t i = ab; i < gruppenkoepfe.size(); ++i) Drucken(*gruppenkoepfe[i]);
        ersteZeile = false;
        // A row whose detail band is missing or skipped by its hook is neither summed nor followed
        // by the child band.
        if (detail != nullptr && Drucken(*detail)) {
            Summieren();
            if (kind != nullptr) Drucken(*kind);
        }
    }

    void Ende() {
        // Without a single row no group was opened, so no footer is due; the summary still prints.
        if (!ersteZeile) {
            for (size_t i = gruppenkoepfe.size(); i > 0; --i) GruppenfussDrucken(i - 1);
        }
        if (zusammenfassung != nullptr) Drucken(*zusammenfassung);
        SeiteBeenden(true);
        p.EndDoc();
    }
};

ListReport::ListReport() : pages_(std::make_unique<PageSet>()) {}

ListReport::~ListReport() = default;

Band* ListReport::FindBand(BandKind kind) {
    for (Band& b : Bands) {
        if (b.kind == kind) return &b;
    }
    return nullptr;
}

void ListReport::Prepare() {
    // BeforeRun may still change bands, data set and orientation, because they are read only
    // afterwards.
    if (BeforeRun) BeforeRun();
    pages_->SetOrientation(PageOrientation);
    Run run(*this, *pages_);
    run.SeiteBeginnen(true);
    if (DataSet != nullptr) {
        db::TDataSet& ds = *DataSet;
        const bool zeichen = ds.Active() && !ds.IsEmpty();
        const db::TBookmark merker = zeichen ? ds.GetBookmark() : db::TBookmark{};
        ds.DisableControls();
        // Runs on both ways out of the loop, so that the caller's row and the bound controls come
        // back even after an exception.
        auto zurueck = [&] {
            if (zeichen && ds.BookmarkValid(merker)) ds.GotoBookmark(merker);
            ds.EnableControls();
        };
        try {
            if (ds.Active()) {
                for (ds.First(); !ds.Eof(); ds.Next()) run.Zeile();
            }
        } catch (...) {
            zurueck();
            // Ends the recording that SeiteBeginnen opened; AfterRun is not called on this way.
            pages_->EndDoc();
            throw;
        }
        zurueck();
    } else if (NeedData) {
        while (NeedData()) run.Zeile();
    }
    run.Ende();
    if (AfterRun) AfterRun();
}

bool ListReport::PrintPages(QPrinter& printer) const {
    QPainter painter;
    if (pages_->PageCount() == 0 || !painter.begin(&printer)) return false;
    for (int i = 0; i < pages_->PageCount(); ++i) {
        if (i > 0 && !printer.newPage()) return false;
        pages_->Replay(painter, i);
    }
    return painter.end();
}

void ListReport::Misslungen(const QPrinter& printer) const {
    const QString grund = pages_->PageCount() == 0
                              ? QStringLiteral("Es gibt keine Seite zu drucken.")
                              : printer.outputFormat() == QPrinter::PdfFormat
                                    ? QStringLiteral("Die PDF-Datei ") + printer.outputFileName() +
                                          QStringLiteral(" kann nicht geschrieben werden.")
                                    : QStringLiteral("Der Drucker ") + printer.printerName() +
                                          QStringLiteral(" hat den Druckauftrag nicht angenommen.");
    ui::MessageDlg("Fehler ...",
                   ui::FromQt(QStringLiteral("Der Druckauftrag ") + Title + QStringLiteral(" wurde nicht gedruckt.\r\n") +
                              grund),
                   ui::mtError, ui::mbOK);
}

void ListReport::Preview() {
    Prepare();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(PageOrientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintPreviewDialog vorschau(&printer);
    vorschau.setObjectName(QStringLiteral("Vorschau"));
    vorschau.setWindowTitle(Title);
    // A page at a readable size from the start.
    if (const QScreen* bildschirm = vorschau.screen()) {
        const QRect platz = bildschirm->availableGeometry();
        vorschau.resize(std::max(800, platz.width() * 3 / 4), std::max(600, platz.height() * 9 / 10));
    }
    // The signal can come several times; each time the recorded pages are replayed, and the
    // report's hooks do not run again. A report without pages stays silent here.
    QObject::connect(&vorschau, &QPrintPreviewDialog::paintRequested, &vorschau, [this](QPrinter* p) {
        // The preview's own pages never fail; a printer or PDF file chosen
        // in the preview may.
        if (!PrintPages(*p) && pages_->PageCount() > 0) Misslungen(*p);
    });
    ui::Dialogs().ShowModal(vorschau);
}

bool ListReport::Print(bool withDialog) {
    Prepare();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(PageOrientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (withDialog) {
        QPrintDialog dialog(&printer);
        dialog.setObjectName(QStringLiteral("Druckerauswahl"));
        // Cancelling gives false without a message; the recording has already run by then.
        if (ui::Dialogs().ShowModal(dialog) != ui::mrOk) return false;
    }
    if (PrintPages(printer)) return true;
    Misslungen(printer);
    return false;
}

bool ListReport::ExportPdf(const QString& path) {
    Prepare();
    if (pages_->WritePdf(path, 300)) return true;
    ui::MessageDlg("Fehler ...",
                   ui::FromQt(QStringLiteral("Die PDF-Datei ") + path + QStringLiteral(" kann nicht geschrieben werden.")),
                   ui::mtError, ui::mbOK);
    return false;
}

// Needs an earlier Prepare, Preview, Print or ExportPdf, since it records nothing itself.
QImage ListReport::PageImage(int index, double dpi) const { return pages_->RenderImage(index, dpi); }

}  // namespace report
