/*
 * Hooks the editor to the table with three callbacks: a data change loads the text, a coming
 * scroll or a lost focus saves it. Sichern's own Edit, Append and Post can raise data changes too,
 * and busy_ keeps these from reloading the editor or entering Sichern again. The callbacks hold
 * this, so the destructor must take them off.
 */
#include "app/shell/rich_text_field.h"

#include <QObject>

#include "platform/db/field.h"

namespace shell {

namespace {
constexpr const char* kTextFeld = "Text";
}

TRichTextFeld::TRichTextFeld(ui::RichTextBlock& block, db::TDataSource& source)
    : block_(block), source_(source) {
    source_.OnDataChange = [this](db::TDataSource*, db::TField* field) {
        // A null field stands for a change of the whole row; a change to one named field leaves
        // the editor as it is.
        if (field == nullptr && !busy_) Laden();
    };
    DataSet().BeforeScroll = [this](db::TDataSet*) { Sichern(); };
    QObject::connect(&block_, &ui::RichTextBlock::editorFocusLost, &block_, [this] { Sichern(); });
}

TRichTextFeld::~TRichTextFeld() {
    source_.OnDataChange = nullptr;
    if (source_.DataSet() != nullptr) DataSet().BeforeScroll = nullptr;
    QObject::disconnect(&block_, &ui::RichTextBlock::editorFocusLost, &block_, nullptr);
}

void TRichTextFeld::Laden() {
    db::TDataSet& ds = DataSet();
    const bool hatZeile = ds.Active() && !ds.IsEmpty();
    block_.SetRtf(hatZeile ? ds.FieldByName(kTextFeld)->AsString() : rtl::AnsiString());
}

void TRichTextFeld::Sichern() {
    if (busy_ || !block_.Modified()) return;
    db::TDataSet& ds = DataSet();
    if (!ds.Active()) return;
    busy_ = true;
    // Resets busy_ also when Edit or Post raises; the text then still counts as modified, so the
    // next trigger tries again.
    struct Ende {
        bool& flag;
        ~Ende() { flag = false; }
    } ende{busy_};
    if (!darfAendern_) {
        if (ds.State() == db::dsEdit || ds.State() == db::dsInsert) ds.Cancel();
        busy_ = false;
        Laden();
        return;
    }
    const rtl::AnsiString rtf = block_.Rtf();
    if (ds.State() != db::dsEdit && ds.State() != db::dsInsert) {
        // An empty table has no row to edit, so the text starts a new one.
        if (ds.IsEmpty()) ds.Append();
        else ds.Edit();
    }
    ds.FieldByName(kTextFeld)->SetAsString(rtf);
    ds.Post();
    block_.SetModified(false);
}

void TRichTextFeld::Schliessen() {
    Sichern();
    db::TDataSet& ds = DataSet();
    if (!ds.Active()) return;
    if (ds.State() == db::dsEdit || ds.State() == db::dsInsert) {
        if (darfAendern_) ds.Post();
        else ds.Cancel();
    }
}

}  // namespace shell
