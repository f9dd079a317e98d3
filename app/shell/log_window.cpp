#include "app/shell/log_window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFProtokoll.h"

namespace shell {

rtl::AnsiString DateiSchreiben(const rtl::AnsiString& file, const rtl::AnsiString& text) {
    // Written beside the target, flushed to the disk and renamed over it: a
    // process killed meanwhile leaves the old file or the whole new one.
    const std::string target = Native(file);
    const std::string temporary = target + ".neu";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return FromNative(std::strerror(errno));
    int fehler = 0;
    for (size_t done = 0; done < text.size() && fehler == 0;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) fehler = errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    if (fehler == 0 && ::fsync(fd) != 0) fehler = errno;
    if (::close(fd) != 0 && fehler == 0) fehler = errno;
    if (fehler == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) fehler = errno;
    if (fehler != 0) {
        ::unlink(temporary.c_str());
        return FromNative(std::strerror(fehler));
    }
    return {};
}

TFProtokoll::TFProtokoll(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFProtokoll>()) {
    ui->setupUi(this);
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
