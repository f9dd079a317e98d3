// Seeded mutations of layout files and ".frm" files through every reader and
// the import: each gives a model or a German message, never a crash, a leak
// or a hang (run under the sanitizers). BELVORA_FUZZ_ITERATIONS runs longer
// by hand.

#include <random>

#include <gtest/gtest.h>

#include "app/print/frm_import.h"
#include "app/print/layout_reader.h"
#include "app/print/layout_writer.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/frm_writer.h"
#include "tests/support/fuzz_run.h"

namespace {

using namespace print;
using namespace printtest;

// Applies one to four random edits to its own copy of the bytes. The generator comes in by
// reference and moves on with each draw, so one seed reproduces the whole run.
std::string Mutiert(std::string bytes, std::mt19937& rng) {
    static const char* const kStuecke[] = {
        "<Objekte>", "</Objekte>", "<Allgemein>", "&#0;", "&#x110000;", "&amp;", "&#8364;", "&lt;", "&",
        "<!DOCTYPE a [<!ENTITY b SYSTEM \"file:///etc/passwd\">]>", "&b;", "<a><a><a><a>", "99999999999",
        "-2147483648", "\"", "=", "\xFF\xFE", "\x80\x81\x9F", "<![CDATA[x]]>", "<?pi x?>"};
    const int schritte = 1 + static_cast<int>(rng() % 4);
    // A cut at position 0 or an erase can empty the text; the loop then ends, since the modulo by
    // size() below would divide by zero.
    for (int i = 0; i < schritte && !bytes.empty(); ++i) {
        const size_t pos = rng() % bytes.size();
        switch (rng() % 6) {
            case 0: bytes[pos] = static_cast<char>(rng()); break;
            case 1: bytes.resize(pos); break;
            case 2: bytes.insert(pos, kStuecke[rng() % std::size(kStuecke)]); break;
            // erase() stops at the end of the string, so a length beyond it does no harm.
            case 3: bytes.erase(pos, 1 + rng() % 64); break;
            case 4: {
                // A block repeated: more objects, deeper nesting.
                const size_t laenge = std::min<size_t>(1 + rng() % 400, bytes.size() - pos);
                const std::string block = bytes.substr(pos, laenge);
                // The block was copied out first, so inserting cannot change what is repeated.
                // Zero to seven copies are added, at most 7 * 400 = 2800 bytes.
                for (unsigned k = rng() % 8; k > 0; --k) bytes.insert(pos, block);
                break;
            }
            default:
                // A length byte or integer of a binary file at its extreme.
                bytes[pos] = static_cast<char>((rng() & 1) ? 0xFF : 0x7F);
                break;
        }
    }
    return bytes;
}

TEST(LayoutFuzz, MutatedFilesGiveAModelOrAMessage) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(300, 20261213);
    std::mt19937 rng(run.Seed);
    const std::string xml = LayoutText(AlleTypen(), "Fuzz.frmx");
    testsupport::FrmDatei frm;
    frm.Objekte = AlleTypen().Objekte;
    const std::string binaer004 = testsupport::FrmBytes(frm);
    // The same objects are written again; apart from the version, just the tab stop flag differs
    // between the two binary files.
    frm.Version = "003";
    frm.MitTabStop = false;
    const std::string binaer003 = testsupport::FrmBytes(frm);
    // The first callback checks that a message has text; the second returns true, so the import
    // goes on past its question.
    const TFrmDialoge dialoge{[](const TLayoutMeldung& m) { EXPECT_FALSE(m.Text.empty()); },
                              [](const TLayoutMeldung&) { return true; }};
    for (int i = 0; i < run.Count; ++i) {
        const std::string bytes = Mutiert(xml, rng);
        for (TLeseArt art : {TLeseArt::Editor, TLeseArt::Dokument, TLeseArt::Vorschau}) {
            const TLeseErgebnis e = LayoutLesen(bytes, "Fuzz.frmx", art);
            // A read layout must stay within the capacity limits; with another status there must
            // be a message to show.
            if (e.Status == TLeseStatus::Gelesen) {
                EXPECT_TRUE(ObjekteInKapazitaet(e.Modell.Objekte));
            } else {
                EXPECT_FALSE(e.Meldung.Text.empty());
            }
        }
        // Odd rounds use the 004 file, even ones the 003 file. Mutiert works on a copy, so damage
        // does not add up over the rounds.
        const TFrmErgebnis f = FrmImportieren(Mutiert(i % 2 ? binaer004 : binaer003, rng), "Fuzz.frm", dialoge);
        // Checked without looking at the status: a refused import must leave a model within the
        // limits too.
        EXPECT_TRUE(ObjekteInKapazitaet(f.Modell.Objekte));
        for (const TFormularObjekt& o : f.Modell.Objekte) EXPECT_LE(o.Text.size(), kTextMax);
    }
}

}  // namespace
