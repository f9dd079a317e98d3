#pragma once
// Writing rich texts as RTF in the shape the rich-edit control wrote, so
// that the stored texts read back unchanged wherever they are read:
//
//   {\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}}CRLF
//   {\colortbl ;\red255\green0\blue0;}CRLF          (only when colours are used)
//   \viewkind4\uc1\pard\lang1031\f0\fs20 Text\parCRLF
//   }CRLF
//
// Only what the reader knows is written: fonts and colours numbered in the
// order of first use, a control word only where a format changes (so text of
// one format, "@Skontodatum@" say, stays one piece of source), \pard with the
// paragraph's formats where they change, bullets and numbering as
// {\pntext ...}{\*\pn ...}, characters above 0x7F as \'hh and characters
// outside Windows-1252 as \uN? (with \uc1). Every paragraph ends in \par.
//
// Reading the result back gives the same RtfDocument for every document the
// reader produced, up to fonts or colours no run uses.

#include "platform/rtl/cp1252.h"
#include "platform/ui/rtf_document.h"

namespace ui {

rtl::AnsiString WriteRtf(const RtfDocument& document);

}  // namespace ui
