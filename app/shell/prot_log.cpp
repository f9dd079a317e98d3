/*
 * Appends a line to a log through a raw file descriptor. Schreiben closes the file on success and
 * failure alike, so each line needs its own Oeffnen; a negative datei_ means that nothing is open.
 */
#include "app/shell/prot_log.h"

#include <unistd.h>

#include <cerrno>

#include "app/shell/program_paths.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/file_replace.h"

namespace shell {

TProtokoll::~TProtokoll() {
    if (datei_ >= 0) ::close(datei_);
}

bool TProtokoll::Oeffnen(const rtl::AnsiString& ordner) {
    if (datei_ >= 0) ::close(datei_);
    return rtl::OpenForAppend(Native(ordner + "/prot.log"), datei_) == 0;
}

bool TProtokoll::Schreiben(const rtl::AnsiString& zeile) {
    if (datei_ < 0) return false;
    const rtl::AnsiString text = zeile + "\r\n";
    bool ok = true;
    for (size_t fertig = 0; ok && fertig < text.size();) {
        const ssize_t n = ::write(datei_, text.data() + fertig, text.size() - fertig);
        if (n > 0) fertig += static_cast<size_t>(n);
        // An interrupted write is tried again from the same offset; any other error ends the loop.
        ok = n > 0 || (n < 0 && errno == EINTR);
    }
    ok = ::close(datei_) == 0 && ok;
    datei_ = -1;
    return ok;
}

rtl::AnsiString TProtokoll::Zeitstempel(rtl::TDateTime moment) {
    return rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", moment);
}

}  // namespace shell
