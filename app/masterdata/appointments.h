#pragma once
// "Startfenster": each user's hourly appointment book with a month overview,
// and the user's free notes.
//
// The window is made once and keeps its state until the program ends: the
// 24 hour notes of the day shown, the hour last clicked, the internal
// clipboard of the entry dialog. It is inert until its first showing; from
// then on Timer1 reloads the day and the month every 10 seconds, also while
// the window is closed, except while the entry dialog is open or a reload or
// save runs. A reload or save that fails leaves the timer stopped until a
// reload the user starts (tab, calendar or page change) completes.
//
// Rows of Termine: one per user ("Alle" for the common calendar), day and
// hour; saving an hour replaces its row in one transaction. The free notes
// are read from the user's row when the window opens and go into it when
// the window closes with them changed (TFormHaupt::NotizenSpeichern; a
// failed save is tried again at the next close and when the program ends).

#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

#include "engine/access/zad_query.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

class QTabBar;

namespace Ui {
class TFNotizen;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFTermineingabe;

class TFNotizen : public QDialog {
    Q_OBJECT
public:
    explicit TFNotizen(shell::TFormHaupt* haupt);
    ~TFNotizen() override;

    Ui::TFNotizen& Controls() { return *ui; }
    QTabBar& TabControl1() { return *TabControl1_; }
    QTimer& Timer1() { return Timer1_; }
    TFTermineingabe& Termineingabe() { return *eingabe_; }

    void FormShow();
    void FormClose();
    void TabControl1Change();
    void PageControl1Change();
    void Timer1Timer();
    void SGClick(int row);

    // Reloads the day and the month of the chosen tab and date.
    void TermineLaden();
    // Replaces the selected hour's row by its text and note.
    void TerminSpeichern();
    void TerminLoeschen();

    // The text and the note of an hour of the day shown.
    rtl::AnsiString Stundentext(int stunde) const;
    const rtl::AnsiString& Stundennotiz(int stunde) const { return notizen_[static_cast<size_t>(stunde)]; }
    int GewaehlteStunde() const { return stunde_; }
    // The 42 cells of the month grid: the day, + 100 when it has a row.
    int Uebersicht(int row, int column) const { return ueber_[static_cast<size_t>(row * 7 + column)]; }
    // The entry dialog's text clipboard (its note goes to MZwischenablage).
    rtl::AnsiString Zwischenablage;

    static rtl::AnsiString StundenText(int stunde);
    // The note icon drawn at the right end of a noted hour.
    const QPixmap& Notizbild() const { return notizbild_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class TagMaler;
    class MonatMaler;
    static void Melden(const std::function<void()>& handler);
    rtl::AnsiString Benutzer() const;
    rtl::TDateTime Tag() const;
    void Tageszeile(int stunde, const rtl::AnsiString& text);

    std::unique_ptr<Ui::TFNotizen> ui;
    shell::TFormHaupt& haupt_;
    QTabBar* TabControl1_ = nullptr;
    TFTermineingabe* eingabe_ = nullptr;
    QTimer Timer1_;
    dac::TZadQuery q1{nullptr};
    std::array<rtl::AnsiString, 24> notizen_;
    std::array<int, 42> ueber_{};
    QPixmap notizbild_;
    int stunde_ = 0;
    bool gezeigt_ = false;
    bool offen_ = false;
};

}  // namespace masterdata
