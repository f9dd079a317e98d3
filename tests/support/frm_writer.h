#pragma once
// Binary ".frm" layout files for the import's tests, byte by byte as the
// older editor wrote them (app/print/frm_format.h draws the layout): the
// version with its length byte, the general block, then the object records.

#include <cstdint>
#include <string>
#include <vector>

#include "app/print/layout_model.h"

namespace testsupport {

struct FrmDatei {
    // "001" .. "004" or anything else; written with a length byte of
    // VersionLaenge (normally its length).
    std::string Version = "004";
    int VersionLaenge = -1;
    // The general block's slots; "002" writes the first 24, the others 27.
    print::TFormularAllgemein Allgemein;
    std::vector<print::TFormularObjekt> Objekte;
    // Records of 688 bytes with TabStop ("004") or 684 without.
    bool MitTabStop = true;
};

// The file's bytes.
std::string FrmBytes(const FrmDatei& datei);

// One record; strings longer than their field are cut to it.
std::string FrmRecord(const print::TFormularObjekt& objekt, bool mitTabStop);

}  // namespace testsupport
