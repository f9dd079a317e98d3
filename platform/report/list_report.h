#pragma once
// A banded list report: bands of elements printed down the pages of A4 for
// the rows of a dataset (or rows a callback hands over), recorded into a
// PageSet and shown, printed or written from there.
//
// Bands per page: page header (page 1 only when asked), on page 1 the title,
// the column header, then per row its group headers (when the group's field
// changes), the detail and its child band; group footers when the group
// ends, the summary after the last row, and the page footer at the page's
// bottom (on the last page only when asked). A band that does not fit above
// the page footer goes to the next page; a memo or rich-text element
// stretches its band and goes on on the next page where the page ends.
//
// Units: 0.1 mm; element positions are within their band. Sums are money
// (rtl::Currency, added as the field's value rounded to four places); sums
// and counts of a group footer start again with each group, those of the
// summary run over the report. A band's BeforePrint may change its texts
// and colours; false skips the band (a skipped detail is neither printed
// nor summed).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include "platform/db/dataset.h"
#include "platform/db/variant.h"
#include "platform/report/page_set.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

class QPrinter;

namespace report {

enum class BandKind { Title, PageHeader, ColumnHeader, GroupHeader, Detail, Child, GroupFooter, Summary, PageFooter };

enum class ElementKind {
    Label,       // Text
    Field,       // the field's value in Format
    Date,        // today (Format, default "dd.mm.yyyy") after Text
    PageNumber,  // Text + the page's number
    Sum,         // the sum of Field (Format, default "#,##0.00")
    Count,       // the rows counted
    Memo,        // the field's text (plain or RTF), stretching its band
    Rule         // a line along the element's top
};

struct Element {
    ElementKind kind = ElementKind::Label;
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
    QString text;
    std::string field;
    // "0.00", "#,##0.00", "0" (whole number), a date pattern ("dd.mm.yyyy");
    // empty: the value as text.
    std::string format;
    TextFont font;
    TextAlign align = TextAlign::Left;
};

struct Band {
    BandKind kind = BandKind::Detail;
    int64_t height = 0;
    // Invalid: no background.
    QColor color;
    std::vector<Element> elements;
    // A group header's field: a new group starts where its value changes.
    std::string groupField;
    std::function<bool(Band&)> BeforePrint;
};

class ListReport {
public:
    ListReport();
    ~ListReport();

    // The job name of a print and the preview's caption.
    QString Title;
    int64_t Margin = 100;
    Orientation PageOrientation = Orientation::Portrait;
    bool PageHeaderOnFirstPage = false;
    bool PageFooterOnLastPage = true;
    std::vector<Band> Bands;

    // Rows: the dataset from its first row in its index and filter (its
    // row is restored afterwards) ...
    db::TDataSet* DataSet = nullptr;
    // ... or, without a dataset, NeedData until it returns false, the values
    // through FieldValue.
    std::function<bool()> NeedData;
    std::function<db::TVariant(const std::string& field)> FieldValue;

    // Today for Date elements; empty: the system's date.
    std::function<rtl::TDateTime()> Today;
    std::function<void()> BeforeRun;
    std::function<void()> AfterRun;

    // Records the pages.
    void Prepare();
    const PageSet& Pages() const { return *pages_; }
    int PageCount() const { return pages_->PageCount(); }

    // The preview (print allowed) through the dialog runner.
    void Preview();
    // The printer dialog first when asked; false when it was cancelled, or
    // when the printer or the PDF file refused the pages or there were none
    // (then the user is told why, caption "Fehler ...").
    bool Print(bool withDialog);
    // False, the user told, when the file could not be written.
    bool ExportPdf(const QString& path);
    QImage PageImage(int index, double dpi = 150) const;

    // The band of that kind (the first one); null without one.
    Band* FindBand(BandKind kind);

    // The value as an element of that format shows it.
    static QString FormatValue(const db::TVariant& value, const std::string& format);

protected:
    // The recorded pages onto a prepared printer; false when the printer
    // would not start, take a page or finish, or there are no pages.
    bool PrintPages(QPrinter& printer) const;
    // Tells the user that the job was not printed, and why (caption
    // "Fehler ...").
    void Misslungen(const QPrinter& printer) const;

private:
    struct Run;
    std::unique_ptr<PageSet> pages_;
};

}  // namespace report
