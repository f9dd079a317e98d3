/*
 * Runs a table of named texts through one dialog: field bindings carry the short edits, and a
 * TRichTextFeld carries the formatted text between the editor and the current row. The order is
 * the constructor, then Einrichten once the subclass has built its widgets, then FormShow from the
 * show event and FormClose from done. The right read on show is kept in darf_ and governs the
 * edits, the editor, the buttons and both click handlers.
 */
#include "app/shell/text_table_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/shell/main_form.h"
#include "app/shell/rich_edit_defaults.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace shell {

using namespace rtl::literals;

TTextTabellenDialog::TTextTabellenDialog(TFormHaupt* haupt, TTextTabelle art)
    : QDialog(haupt), haupt_(*haupt), art_(std::move(art)) {
    Tabelle.SetDatabaseName("Datenbank");
    Tabelle.SetTableName(art_.Tabelle);
    DataSource1.SetDataSet(&Tabelle);
}

TTextTabellenDialog::~TTextTabellenDialog() {
    // The text helper and the bindings were built on the editor, the edits and DataSource1, so
    // they are released while those still exist.
    text_.reset();
    bindungen_.clear();
}

// Runs once per dialog and after setupUi: findChild would find nothing earlier, and a second call
// would connect the buttons twice.
void TTextTabellenDialog::Einrichten() {
    editor_ = findChild<ui::RichTextBlock*>(QStringLiteral("RichEdit1"));
    navigator_ = findChild<ui::TDBNavigator*>(QStringLiteral("DBNavigator1"));
    navigator_->SetDataSource(&DataSource1);
    navigator_->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
    for (const char* feld : art_.Felder) {
        auto* edit = findChild<QLineEdit*>(QString::fromLatin1(feld));
        bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DataSource1, feld));
    }
    std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> eintraege;
    for (const auto& [titel, text] : art_.Platzhalter) eintraege.emplace_back(titel, text);
    editor_->SetInsertions(std::move(eintraege));
    text_ = std::make_unique<TRichTextFeld>(*editor_, DataSource1);
    connect(findChild<QPushButton*>(QStringLiteral("SBNeu")), &QPushButton::clicked, this,
            [this] { SBNeuClick(); });
    connect(findChild<QPushButton*>(QStringLiteral("SBloeschen")), &QPushButton::clicked, this,
            [this] { SBloeschenClick(); });
}

std::vector<std::pair<const char*, const char*>> Zahlungsplatzhalter() {
    return {{"Skonto", "@Skonto@"},
            {"Skontotage", "@Skontotage@"},
            {"Skontodatum", "@Skontodatum@"},
            {"Skontobetrag", "@Skontobetrag@"},
            {"TageNetto", "@TageNetto@"},
            {"DatumNetto", "@DatumNetto@"},
            {"Summe Mahnung", "@SummeMahnung@"},
            {"Mahnziel", "@Mahnziel@"},
            {"Letzte Mahnung", "@LetzteMahnung@"}};
}

void NachVorgabeEinrichten(QDialog& dialog) {
    dialog.setWindowTitle(ui::ToQt(RichEditVorgabe.Titel));
    dialog.resize(RichEditVorgabe.Breite + kDialogZusatzBreite,
                  RichEditVorgabe.Hoehe + kDialogZusatzHoehe);
}

void TTextTabellenDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events that arrive while the dialog is already open must not repeat the setup.
    if (!offen_) FormShow();
}

void TTextTabellenDialog::FormShow() {
    offen_ = true;
    editor_->SetDefaultFont(haupt_.GlobEinst.RichtextSchrift, haupt_.GlobEinst.RichtextGroesse);
    if (!Tabelle.Active()) {
        Tabelle.SetIndexName(art_.Index);
        Tabelle.Open();
    }
    NachVorgabeEinrichten(*this);
    darf_ = haupt_.Recht(art_.Recht) == 'J';
    text_->SetDarfAendern(darf_);
    editor_->SetReadOnly(!darf_);
    for (const char* feld : art_.Felder) {
        findChild<QLineEdit*>(QString::fromLatin1(feld))->setReadOnly(!darf_);
    }
    for (const char* knopf : {"SBNeu", "SBloeschen"}) {
        findChild<QPushButton*>(QString::fromLatin1(knopf))->setEnabled(darf_);
    }
    text_->Laden();
}

void TTextTabellenDialog::SBNeuClick() {
    // The handler is public and so can run without the button, whose disabled state alone would
    // not stop it.
    if (!darf_) return;
    // The old row's text is saved before Append leaves that row.
    text_->Sichern();
    Tabelle.Append();
    // Marks the new row's text as changed even if nobody types in the editor.
    editor_->SetModified(true);
    findChild<QLineEdit*>(QString::fromLatin1(art_.Felder.front()))->setFocus();
}

void TTextTabellenDialog::SBloeschenClick() {
    if (!darf_ || Tabelle.IsEmpty()) return;
    if (ui::MessageDlg("Frage", rtl::AnsiString("Textaustein wirklich löschen?"_ansi), ui::mtConfirmation,
                       ui::mbYes | ui::mbNo) != ui::mrYes) {
        return;
    }
    // With the mark cleared, the deleted row's text no longer counts as an unsaved change.
    editor_->SetModified(false);
    Tabelle.Delete();
    text_->Laden();
}

void TTextTabellenDialog::FormClose() {
    if (!offen_) return;
    offen_ = false;
    if (!Tabelle.Active()) return;
    // The text is settled while the table is still open, since it belongs to the current row.
    text_->Schliessen();
    Tabelle.Close();
}

void TTextTabellenDialog::done(int result) {
    // A save that fails keeps the dialog open with its error shown.
    FormClose();
    QDialog::done(result);
}

}  // namespace shell
