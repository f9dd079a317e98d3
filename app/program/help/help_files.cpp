// Makes the two files the program's help commands open beside the program,
// from the German user guide (docs/user_guide.md) and its screenshots, at
// every build:
//
//   "auftragsbearbeitung.pdf"  ("Hilfe" → "Kurzbeschreibung"): the guide
//                              as A4 pages with its pictures;
//   "AuftragUeb.jpg"           (the editor's "Hilfe"): the guide's section
//                              on entering positions as one picture.
//
//   belvora_help_files <user_guide.md> <output folder>
//
// Runs on Qt's offscreen platform; exits non-zero, saying why, when the
// guide, its section or an output file cannot be had.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>

#include <cstdio>

namespace {

// The heading of the guide's section the picture shows.
const QString kErfassung = QStringLiteral("## Positionen erfassen");

// The document's pictures, read from the guide's folder and made no
// wider than the text; false (said why) when one is missing.
bool BilderLaden(QTextDocument& dokument, const QString& ordner, int breite) {
    bool alle = true;
    for (QTextBlock block = dokument.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QString name = format.toImageFormat().name();
            QImage bild(ordner + u'/' + name);
            if (bild.isNull()) {
                std::fprintf(stderr, "belvora_help_files: picture %s not found\n", qPrintable(name));
                alle = false;
                continue;
            }
            if (bild.width() > breite) bild = bild.scaledToWidth(breite, Qt::SmoothTransformation);
            dokument.addResource(QTextDocument::ImageResource, QUrl(name), bild);
        }
    }
    return alle;
}

void Schrift(QTextDocument& dokument) {
    QFont schrift(QStringLiteral("DejaVu Sans"));
    schrift.setPointSize(10);
    dokument.setDefaultFont(schrift);
    dokument.setDocumentMargin(0);
}

// The lines from the heading to the next heading of its level.
QString Abschnitt(const QString& markdown, const QString& ueberschrift) {
    const QStringList zeilen = markdown.split(u'\n');
    QStringList abschnitt;
    bool darin = false;
    for (const QString& zeile : zeilen) {
        if (zeile.trimmed() == ueberschrift) {
            darin = true;
        } else if (darin && zeile.startsWith(QStringLiteral("## "))) {
            break;
        }
        if (darin) abschnitt << zeile;
    }
    return abschnitt.join(u'\n');
}

bool Pdf(const QString& markdown, const QString& ordner, const QString& datei) {
    QPdfWriter pdf(datei);
    pdf.setTitle(QStringLiteral("Belvora \u2013 Kurzbeschreibung"));
    pdf.setCreator(QStringLiteral("Belvora"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                  QPageLayout::Millimeter));
    // The text frame of the page in the document's pixels (96 dpi).
    const QSizeF seite = pdf.pageLayout().paintRect(QPageLayout::Point).size() * (96.0 / 72.0);
    QTextDocument dokument;
    Schrift(dokument);
    dokument.setMarkdown(markdown);
    if (!BilderLaden(dokument, ordner, static_cast<int>(seite.width()))) return false;
    dokument.setPageSize(seite);
    dokument.print(&pdf);
    return QFileInfo(datei).size() > 0;
}

// The picture fits a screen of 1024 x 768 with the window around it.
bool Bild(const QString& markdown, const QString& ordner, const QString& datei) {
    constexpr int kBreite = 860;
    constexpr int kBildBreite = 600;
    constexpr int kRand = 16;
    QTextDocument dokument;
    Schrift(dokument);
    dokument.setMarkdown(markdown);
    if (!BilderLaden(dokument, ordner, kBildBreite)) return false;
    dokument.setTextWidth(kBreite);
    const QSize groesse = dokument.size().toSize() + QSize(2 * kRand, 2 * kRand);
    QImage bild(groesse, QImage::Format_RGB32);
    bild.fill(Qt::white);
    QPainter maler(&bild);
    maler.translate(kRand, kRand);
    dokument.drawContents(&maler);
    maler.end();
    return bild.save(datei, "JPG", 90);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: belvora_help_files <user_guide.md> <output folder>\n");
        return 2;
    }
    const QString handbuch = QString::fromLocal8Bit(argv[1]);
    const QString ziel = QString::fromLocal8Bit(argv[2]);
    QFile datei(handbuch);
    if (!datei.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "belvora_help_files: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(datei.readAll());
    const QString ordner = QFileInfo(handbuch).absolutePath();
    const QString erfassung = Abschnitt(markdown, kErfassung);
    if (erfassung.isEmpty()) {
        std::fprintf(stderr, "belvora_help_files: %s has no section \"%s\"\n", argv[1], qPrintable(kErfassung));
        return 1;
    }
    if (!Pdf(markdown, ordner, ziel + QStringLiteral("/auftragsbearbeitung.pdf"))) {
        std::fprintf(stderr, "belvora_help_files: auftragsbearbeitung.pdf not written\n");
        return 1;
    }
    if (!Bild(erfassung, ordner, ziel + QStringLiteral("/AuftragUeb.jpg"))) {
        std::fprintf(stderr, "belvora_help_files: AuftragUeb.jpg not written\n");
        return 1;
    }
    return 0;
}
