// The layout editor on a full layout, offscreen at 1280 x 1024: 511
// objects, 255 of them (every type, a 400 x 200 picture among them) in
// "Kopf 1. Seite". Open to the first paint, a redraw at zoom 100 and 300,
// one drag step, an area switch, and a 2,000-object file refused with its
// message. There is no SQLite counterpart: nothing here touches a table.

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "app/print/layout_editor.h"
#include "app/print/layout_writer.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace print;

// Answers every file dialog with the file set, every message with OK.
class Antworten : public ui::IDialogRunner, public ui::IMessageService {
public:
    // Set by Oeffnen just before the click, because the editor asks for the path during that
    // click.
    QString Datei;
    // Runs on over the whole program, so a reader has to compare it with an earlier value.
    int Meldungen = 0;
    int ShowModal(QDialog&) override { return ui::mrOk; }
    bool OpenFileName(QWidget*, const QString&, const QString&, QString& name) override {
        name = Datei;
        return true;
    }
    bool SaveFileName(QWidget* p, const QString& c, const QString& f, QString& name) override {
        return OpenFileName(p, c, f, name);
    }
    bool ChooseColor(QWidget*, QColor&, QList<QColor>&) override { return false; }
    int Show(const ui::TMessage&) override {
        ++Meldungen;
        return ui::mrOk;
    }
};

// Builds a layout of anzahl objects: the first imKopf go into kKopf1, the rest are spread over
// other areas. An imKopf of 0 leaves the header without any.
TFormularModell Formular(int anzahl, int imKopf) {
    TFormularModell m;
    m.Allgemein = EditorVorgaben();
    m.Allgemein.Querformat = false;
    for (int i = 0; i < anzahl; ++i) {
        TFormularObjekt o;
        const bool kopf = i < imKopf;
        // The sum binds before the comparison, so the index is 1 + i % 13, with 5 replaced by 6.
        // For i = 3 it is 4, for i = 4 and i = 5 it is 6, for i = 12 it is 13. Index 6 thus gets
        // twice the share, and 0 and 5 get none.
        o.Bereich = AnsiString(kopf ? kKopf1 : kBereiche[static_cast<size_t>(1 + i % 13 == 5 ? 6 : 1 + i % 13)]);
        // Header objects go through types 1 to 5 in turn; all others have type 4.
        o.Typ = kopf ? 1 + i % 5 : 4;
        // The steps scatter the objects and wrap around: i = 100 lies at X = 3700 % 1900 = 1800
        // and Y = 5300 % 900 = 800.
        o.X = (i * 37) % 1900;
        o.Y = (i * 53) % 900;
        o.Width = 200;
        o.Height = 60;
        // The name has to match the picture that Umgebung saves in its folder.
        o.ImagePath = "Logo.bmp";
        o.FuellFarbe = 0xC0C0C0;
        o.Text = "Rechnung @Dokumentnummer@";
        o.FontName = "Arial";
        o.FontSize = 10;
        m.Objekte.push_back(o);
    }
    return m;
}

// The editor is declared last on purpose of lifetime: its callback reads dir, and members are
// destroyed in reverse order, so folder and answers outlive it.
struct Umgebung {
    testsupport::TempDir dir;
    Antworten antworten;
    TFFormulareditor editor;

    Umgebung()
        : editor(nullptr, TEditorUmgebung{[this] { return AnsiString(dir.path().string()); }, {}, {}}) {
        QImage logo(400, 200, QImage::Format_RGB32);
        logo.fill(Qt::red);
        logo.save(QString::fromStdString(dir.File("Logo.bmp")), "BMP");
        Schreiben("Voll.frmx", Formular(kMaxObjekte, kMaxObjekteJeBereich));
        TFormularModell gross = Formular(2000, 0);
        Schreiben("Gross.frmx", gross);
        ui::SetDialogRunner(&antworten);
        // One object serves both interfaces, and both are set before the editor is shown or a file
        // opened.
        ui::SetMessageService(&antworten);
        editor.setWindowState(Qt::WindowNoState);
        editor.resize(1280, 1024);
        editor.show();
        // Handles the events of the first showing here, so they do not fall into the first
        // measurement.
        QApplication::processEvents();
    }
    ~Umgebung() {
        editor.Geaendert = false;
        editor.LayoutGeaendert = false;
        ui::SetDialogRunner(nullptr);
        ui::SetMessageService(nullptr);
    }
    void Schreiben(const std::string& name, const TFormularModell& m) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the method returns. Binary mode keeps the bytes as LayoutText made them.
        std::ofstream(dir.File(name), std::ios::binary) << LayoutText(m, name);
    }
    void Oeffnen(const std::string& name) {
        antworten.Datei = QString::fromStdString(dir.File(name));
        editor.SBOeffnenClick();
    }
    // repaint() paints at once, while update() would only queue the painting and let it slip out
    // of the measured loop.
    void Malen() { editor.Seite().repaint(); }
};

// Made on first use, gone before the application object.
std::unique_ptr<Umgebung> umgebung;
// The first call has to come after the QApplication is made, since the editor is a widget.
Umgebung& U() {
    if (!umgebung) umgebung = std::make_unique<Umgebung>();
    return *umgebung;
}

void BM_OeffnenBisZumBild(benchmark::State& state) {
    Umgebung& u = U();
    for (auto _ : state) {
        u.Oeffnen("Voll.frmx");
        u.Malen();
    }
    // Checked once after the loop: the area shown has to hold the full number of objects that
    // Formular put into the header.
    if (u.editor.Bereichsobjekte.size() != kMaxObjekteJeBereich) state.SkipWithError("nicht geladen");
}
BENCHMARK(BM_OeffnenBisZumBild)->Unit(benchmark::kMillisecond);

void BM_Neuzeichnen(benchmark::State& state) {
    Umgebung& u = U();
    // The benchmarks share one editor, so each loads the layout itself and does not rely on what
    // ran before.
    u.Oeffnen("Voll.frmx");
    u.editor.Zoom = static_cast<int>(state.range(0));
    // Draws once at the new zoom, so the change of zoom is not part of the first iteration.
    u.editor.SeiteZeichnen();
    for (auto _ : state) {
        u.editor.SeiteZeichnen();
        u.Malen();
    }
    // Sets the shared editor back to 100 for the benchmarks that follow.
    u.editor.Zoom = 100;
    u.editor.SeiteZeichnen();
}
BENCHMARK(BM_Neuzeichnen)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Ziehschritt(benchmark::State& state) {
    Umgebung& u = U();
    u.Oeffnen("Voll.frmx");
    u.editor.SeiteMouseDown(QPoint(100, 100));
    int x = 100;
    for (auto _ : state) {
        // The pointer swings between 100 and 101, so every iteration is a real move of one pixel
        // and the drag never wanders off.
        x = x == 100 ? 101 : 100;
        u.editor.SeiteMouseMove(QPoint(x, 100));
        u.Malen();
    }
    u.editor.SeiteMouseUp(QPoint(x, 100), {});
}
BENCHMARK(BM_Ziehschritt)->Unit(benchmark::kMillisecond);

void BM_Bereichswechsel(benchmark::State& state) {
    Umgebung& u = U();
    u.Oeffnen("Voll.frmx");
    bool kopf = true;
    for (auto _ : state) {
        // Switched before the click, so the first iteration goes to area 12 and the following ones
        // alternate between 0 and 12.
        kopf = !kopf;
        u.editor.SB0Click(kopf ? 0 : 12);
        u.Malen();
    }
}
BENCHMARK(BM_Bereichswechsel)->Unit(benchmark::kMillisecond);

void BM_ZuGrossMitMeldung(benchmark::State& state) {
    Umgebung& u = U();
    const int vorher = u.antworten.Meldungen;
    for (auto _ : state) u.Oeffnen("Gross.frmx");
    // Each refused file has to bring exactly one message; the difference is used because the
    // library may call this function several times.
    if (u.antworten.Meldungen - vorher != static_cast<int>(state.iterations())) state.SkipWithError("keine Meldung");
}
BENCHMARK(BM_ZuGrossMitMeldung)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The editor has to go while the QApplication still exists; left to static destruction, it
    // would outlive it.
    umgebung.reset();
    benchmark::Shutdown();
    return 0;
}
