/*
 * Saves the lines of the log window to a text file. Speichern asks for a name, turns the memo's
 * text into Windows-1252 lines and passes them to DateiSchreiben, which replaces the file and
 * returns a failure as text, an empty one meaning success.
 */
#include "app/shell/log_window.h"

#include <string>

#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFProtokoll.h"

namespace shell {

rtl::AnsiString DateiSchreiben(const rtl::AnsiString& file, const rtl::AnsiString& text) {
    // Replaced whole through a temporary file of its own: a process killed
    // meanwhile leaves the old file or the whole new one.
    const std::string pfad = Native(file);
    std::string link;
    const int fehler = rtl::ReplaceFile(pfad, text, &link);
    if (fehler != 0) return rtl::WriteErrorText(fehler, pfad, link);
    return {};
}

TFProtokoll::TFProtokoll(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFProtokoll>()) {
    ui->setupUi(this);
    // Not modal, so the main window stays usable while the log is open.
    setModal(false);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { Speichern(); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { close(); });
}

TFProtokoll::~TFProtokoll() = default;

bool TFProtokoll::Speichern() {
    QString name;
    if (!ui::Dialogs().SaveFileName(this, QStringLiteral("Protokoll speichern"), QStringLiteral("Textdateien (*.txt)"),
                                    name) ||
        name.isEmpty()) {
        return false;
    }
    rtl::AnsiString text;
    const QStringList zeilen = ui->Memo1->toPlainText().split(QLatin1Char('\n'));
    // Every piece gets its own CR LF, the last one too: "a\nb" becomes "a\r\nb\r\n", and an empty
    // memo, which splits into one empty piece, gives a single CR LF.
    for (const QString& z : zeilen) text += ui::FromQt(z) + "\r\n";
    const rtl::AnsiString datei = ui::FromQt(name);
    if (const rtl::AnsiString grund = DateiSchreiben(datei, text); !grund.empty()) {
        ui::MessageDlg("Fehler ...", "Die Datei " + datei + " kann nicht geschrieben werden: " + grund, ui::mtError,
                       ui::mbOK);
        return false;
    }
    return true;
}

}  // namespace shell
