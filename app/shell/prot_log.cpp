#include "app/shell/prot_log.h"

#include "app/shell/program_paths.h"
#include "platform/rtl/date_format.h"

namespace shell {

TProtokoll::~TProtokoll() {
    if (datei_ != nullptr) std::fclose(datei_);
}

bool TProtokoll::Oeffnen(const rtl::AnsiString& ordner) {
    if (datei_ != nullptr) std::fclose(datei_);
    datei_ = std::fopen(Native(ordner + "/prot.log").c_str(), "ab");
    return datei_ != nullptr;
}

bool TProtokoll::Schreiben(const rtl::AnsiString& zeile) {
    if (datei_ == nullptr) return false;
    const rtl::AnsiString text = zeile + "\r\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), datei_) == text.size();
    ok = std::fflush(datei_) == 0 && ok;
    ok = std::fclose(datei_) == 0 && ok;
    datei_ = nullptr;
    return ok;
}

rtl::AnsiString TProtokoll::Zeitstempel(rtl::TDateTime moment) {
    return rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", moment);
}

}  // namespace shell
