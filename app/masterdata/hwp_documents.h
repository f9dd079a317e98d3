#pragma once
// The takeover's last two sections: projects of a period with all their
// documents, and documents from a date on (creating their projects when
// missing). Documents are read through the server's project object, their
// headers go to Dokumente and their positions to Positionen; every step is
// logged in TFProtokoll.
//
// Each document is one transaction (an earlier import of it deleted,
// header, positions), so a failing document leaves the earlier state
// whole. The period's deletion (or the emptying of the three tables) is
// one transaction committed before the copy; each project row is its own.

#include <QTextDocument>

#include <functional>

namespace Ui {
class TFHWP;
}

namespace shell {
class TFormHaupt;
}

namespace hwp {
class Object;
}

namespace masterdata {

// What a run hands the two sections.
struct HwpUmgebung {
    shell::TFormHaupt& haupt;
    Ui::TFHWP& controls;
    hwp::Object& app;
    QTextDocument& mkopie;
};

// The projects section: the question first (only when its box is ticked);
// false when the run ended with an error (the message was shown).
bool HwpProjekteUebernehmen(const HwpUmgebung& u);
// The documents section (the caller checks its box); false as above.
bool HwpDokumenteUebernehmen(const HwpUmgebung& u);

// The pause between two questions whether the server has closed a
// document or a project (1000 ms each). The program sleeps; tests count.
std::function<void(int ms)>& HwpSchlafen();

// Called after each position written, with the count of the run so far
// (empty in the program; the crash tests stop the process there).
std::function<void(int geschrieben)>& HwpNachPosition();

// Polls before the run gives up on a document or project that stays open.
inline constexpr int kHwpWarteGrenze = 60;

}  // namespace masterdata
