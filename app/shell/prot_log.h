#pragma once
// The deletion log "prot.log" of a client folder: Windows-1252 lines ending
// in CR LF, appended. The file is opened before the change it records, so a
// log that cannot be written stops the change; the line is written once the
// change is committed.

#include <cstdio>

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
    // neither works.
    bool Oeffnen(const rtl::AnsiString& ordner);
    // Appends the line and CR LF, flushes and closes the file; false when
    // the write failed.
    bool Schreiben(const rtl::AnsiString& zeile);

    // "dd.MM.yyyy hh:mm:ss" of the moment.
    static rtl::AnsiString Zeitstempel(rtl::TDateTime moment);

private:
    std::FILE* datei_ = nullptr;
};

}  // namespace shell
