#pragma once
// A formatted text kept in the "Text" field of a table's rows (text modules,
// payment terms), edited in a RichTextBlock.
//
// The editor shows the current row's text and counts as unchanged whenever
// the current row changes. A changed text is saved before the table
// scrolls (the navigator and the grid scroll it), when the editor loses the
// focus and when the dialog closes (Sichern): with the editing right the
// editor's RTF goes into the field and the row is posted; without it the
// row's changes are cancelled and the text shown again.

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/ui/rich_text_block.h"

namespace shell {

class TRichTextFeld {
public:
    // REQUIRES: source's dataset stays the same while this lives.
    TRichTextFeld(ui::RichTextBlock& block, db::TDataSource& source);
    ~TRichTextFeld();
    TRichTextFeld(const TRichTextFeld&) = delete;
    TRichTextFeld& operator=(const TRichTextFeld&) = delete;

    void SetDarfAendern(bool darf) { darfAendern_ = darf; }
    bool DarfAendern() const { return darfAendern_; }

    // Shows the current row's text, unchanged.
    void Laden();
    // Saves or discards a changed text (see above).
    void Sichern();
    // On close: a changed text saved, a row still in edit or insert state
    // posted (or cancelled without the right).
    void Schliessen();

private:
    db::TDataSet& DataSet() const { return *source_.DataSet(); }

    ui::RichTextBlock& block_;
    db::TDataSource& source_;
    bool darfAendern_ = false;
    bool busy_ = false;
};

}  // namespace shell
