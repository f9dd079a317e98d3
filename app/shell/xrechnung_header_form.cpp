/*
 * Edits the XRechnung header template as plain text, converting between the file's line ends and
 * the memo's. One function picks the path to read and another the path to write, and both decide
 * anew on each call from what exists and is writable at that moment. Call Laden before showing the
 * dialog, since the constructor leaves the memo unfilled.
 */
#include "app/shell/xrechnung_header_form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>

#include "app/shell/program_paths.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFXRechKopf.h"

namespace shell {

namespace {

QString Benutzerkopie() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') +
           QLatin1String(kXRechnungKopf);
}

QString Programmkopie() {
    return ui::ToQt(ProgrammOrdner()) + QLatin1String(kXRechnungKopf);
}

}  // namespace

rtl::AnsiString XRechnungKopfLesen() {
    const QString eigene = Benutzerkopie();
    return ui::FromQt(QFileInfo::exists(eigene) ? eigene : Programmkopie());
}

rtl::AnsiString XRechnungKopfSchreiben() {
    const QFileInfo ordner(ui::ToQt(ProgrammOrdner()));
    const QFileInfo datei(Programmkopie());
    // Saving puts a new file beside the old one and renames it, so a writable file in a locked
    // folder is not enough. When the file does not exist yet, the folder alone decides.
    const bool beschreibbar = datei.exists() ? datei.isWritable() && ordner.isWritable()
                                             : ordner.isWritable();
    return ui::FromQt(beschreibbar ? Programmkopie() : Benutzerkopie());
}

TFXRechKopf::TFXRechKopf(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFXRechKopf>()) {
    ui->setupUi(this);
    connect(ui->BBSpeichern, &QPushButton::clicked, this, [this] {
        // A failed save leaves the dialog open, so the typed text is not lost and can be saved
        // again.
        if (BBSpeichernClick()) done(ui::mrOk);
    });
    connect(ui->BBAbbrechen, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFXRechKopf::~TFXRechKopf() = default;

bool TFXRechKopf::Laden() {
    QFile datei(ui::ToQt(XRechnungKopfLesen()));
    if (!datei.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = datei.readAll();
    // One memo line per line of the file (CR LF, LF or CR); the break after
    // the last line ends it and makes no empty line.
    QString text = ui::ToQt(rtl::AnsiString(bytes.constData(), bytes.size()));
    // CR LF has to go first: replacing CR alone beforehand would turn "a\r\nb" into "a\n\nb", with
    // an empty line between.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    ui->Memo1->setPlainText(text);
    return true;
}

bool TFXRechKopf::BBSpeichernClick() {
    const QString ziel = ui::ToQt(XRechnungKopfSchreiben());
    // The user's data folder may not exist before the first save. A failure here shows up as the
    // write error below.
    QDir().mkpath(QFileInfo(ziel).absolutePath());
    // The lines as the template holds them: Windows-1252, CR LF after each.
    rtl::AnsiString text = ui::FromQt(ui->Memo1->toPlainText());
    rtl::AnsiString zeilen;
    for (char c : text) {
        if (c == '\n') zeilen += "\r\n";
        else zeilen += c;
    }
    // Mirrors the single break that Laden cuts off: "a\nb" is stored as "a\r\nb\r\n" and loads as
    // "a\nb" again. An empty memo gives an empty file, not one blank line.
    if (!zeilen.empty()) zeilen += "\r\n";
    // Written beside and renamed over the old file once it is on disk.
    const std::string pfad = QFile::encodeName(ziel).toStdString();
    std::string link;
    const int fehler = rtl::ReplaceFile(pfad, zeilen, &link);
    if (fehler == 0) return true;
    ui::MessageDlg("Fehler ...",
                   kXRechnungKopf + rtl::AnsiString(" konnte nicht gespeichert werden!\r\n") +
                       rtl::WriteErrorText(fehler, pfad, link),
                   ui::mtError, ui::mbOK);
    return false;
}

}  // namespace shell
