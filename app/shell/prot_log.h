#pragma once
// The deletion log "prot.log" of a client folder: Windows-1252 lines ending
// in CR LF, appended. The file is opened before the change it records, so a
// log that cannot be written stops the change; the line is written once the
// change is committed. The client folder is shared: a symbolic link (or
// anything but a plain file) at the log's name is never written through.

#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

namespace shell {

class TProtokoll {
public:
    TProtokoll() = default;
    ~TProtokoll();
    TProtokoll(const TProtokoll&) = delete;
    TProtokoll& operator=(const TProtokoll&) = delete;

    // Opens (or creates) folder + "/prot.log" for appending; false when
    // neither works, or when the name is a link or no plain file.
    bool Oeffnen(const rtl::AnsiString& ordner);
    // Appends the line and CR LF, flushes and closes the file; false when
    // the write failed.
    bool Schreiben(const rtl::AnsiString& zeile);

    // "dd.MM.yyyy hh:mm:ss" of the moment.
    static rtl::AnsiString Zeitstempel(rtl::TDateTime moment);

private:
    int datei_ = -1;
};

}  // namespace shell
