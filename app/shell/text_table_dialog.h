#pragma once
// The dialogs that keep named formatted texts in a table of the client
// (text modules, payment terms): a short-name edit and further field
// edits, a navigator, "new" and "delete" buttons and the formatted-text
// editor over the current row's "Text".
//
// While shown the dialog works on a table of its own (opened on show,
// closed on close). Editing needs the right at the table's rights index
// ("J"; administrators always): otherwise the edits and the editor are
// read-only, the buttons disabled and a changed text is discarded
// (rich_text_field.h). The editor's context menu types placeholders.
//
// A subclass calls setupUi and then Einrichten; its .ui file names the
// widgets "RichEdit1", "DBNavigator1", "SBNeu", "SBloeschen" and one
// QLineEdit per bound field, named after the field.

#include <QDialog>

#include <memory>
#include <utility>
#include <vector>

#include "app/shell/rich_text_field.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_navigator.h"

namespace shell {

class TFormHaupt;

struct TTextTabelle {
    const char* Tabelle;
    const char* Index;
    int Recht;
    // The fields bound to edits of the same name ("KurzBez" first).
    std::vector<const char*> Felder;
    // Context menu: caption and placeholder.
    std::vector<std::pair<const char*, const char*>> Platzhalter;
};

class TTextTabellenDialog : public QDialog {
    Q_OBJECT
public:
    TTextTabellenDialog(TFormHaupt* haupt, TTextTabelle art);
    ~TTextTabellenDialog() override;

    dac::TZadTable Tabelle{nullptr};
    db::TDataSource DataSource1{nullptr};

    ui::RichTextBlock& Editor() const { return *editor_; }
    // Whether the user may change the rows (set on show).
    bool DarfAendern() const { return darf_; }

    void FormShow();
    void FormClose();
    void SBNeuClick();
    void SBloeschenClick();

    void done(int result) override;

protected:
    void Einrichten();
    void showEvent(QShowEvent* event) override;
    TFormHaupt& haupt_;

private:
    TTextTabelle art_;
    ui::RichTextBlock* editor_ = nullptr;
    ui::TDBNavigator* navigator_ = nullptr;
    std::unique_ptr<TRichTextFeld> text_;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    bool offen_ = false;
    bool darf_ = false;
};

// The placeholders of payment terms, which the text modules offer too:
// caption and placeholder.
std::vector<std::pair<const char*, const char*>> Zahlungsplatzhalter();

// The dialog's caption and size from RichEditVorgabe: the editor's size
// plus the dialog's frame.
void NachVorgabeEinrichten(QDialog& dialog);

}  // namespace shell
