#pragma once
// The main menu and the commands of the main window: one table gives each
// command its menu, caption, shortcut, checks and the opener it runs.
//
// A command is an action (or a tool button) whose objectName is the
// command's name ("Projekte2"). Running it (TFormHaupt::Kommando) does the
// one pattern: refused while a document is edited, the rights check, the
// opener, then the tree node is selected again. An opener is a form or a
// routine registered by name (RegisterForm in main_form.h); a command whose
// opener is not registered stays disabled, and so does its tree node.

#include <QString>

#include <vector>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

class QAction;
class QMenu;

namespace shell {

class TFormHaupt;

enum class TRechtPruefung {
    Keine,
    // Refused when the user is no administrator and has "N" at the index.
    NGesperrt,
    // Refused unless the user is an administrator or has "J" at the index.
    JNoetig,
    // Administrators only ("Ausführung nur mit Administratorrecht möglich!").
    Admin,
    // Only the user named "Admin".
    AdminName,
};

enum class TBeimBearbeiten {
    Erlaubt,
    // Refused with the rights message (silently when there is none).
    Verweigert,
    // Refused without a message.
    Still,
};

struct TKommando {
    // objectName of the action or button, the handler's member name.
    const char* Name;
    // objectName of the menu (empty: a tool button or a hidden routine).
    const char* Menue;
    // UTF-8, with the "&" mark.
    const char* Caption;
    const char* Shortcut;
    TBeimBearbeiten Bearbeiten;
    TRechtPruefung Pruefung;
    int Recht;
    // The registered form or routine the command opens; empty: the command
    // runs logic of its own (or none).
    const char* Oeffner;
    bool Versteckt = false;
};

// Every command of the main window in menu order.
const std::vector<TKommando>& Kommandos();
// The command of that name; null for none.
const TKommando* KommandoNamens(const QString& name);
// Whether the command can run: its opener is registered or it has logic of
// its own. Unknown names (buttons of the editor panels) are available.
bool KommandoVerfuegbar(const QString& name);

// The tooltip of a menu item whose opener this program does not have.
inline constexpr const char* kNichtVerfuegbar = "In diesem Programm nicht verfügbar.";

// Builds the menus and actions of the table on the main form and connects
// them, the tool buttons and the tree to the commands.
void MenueAufbauen(TFormHaupt& haupt);
// Connects the buttons of that objectName that exist now (the editor panels
// call it after they make theirs).
void KnoepfeVerbinden(TFormHaupt& haupt);

// The calendar's exchange with the follow-up buttons: the caller sets the
// day shown first; the calendar sets the day chosen and how it closed
// (mrOk "Speichern", mrNo "Löschen", else nothing).
struct TKalenderWahl {
    rtl::TDateTime Datum = 0;
    int Ergebnis = 0;
};
TKalenderWahl& Kalender();

// The tree's node texts and the command each runs.
const char* BaumKommando(const QString& nodeText);

}  // namespace shell
