#pragma once
// TFRiched: the editor of a document's pre-text and end text and of a
// position's long text. The caller sets RichEditVorgabe (mode, size,
// caption), shows the dialog and, when it ends with OK, takes Text().
//
// By mode the dialog starts with the document's pre-text ("Vortext"), end
// text ("Endtext") or the long text of the current position ("Langtext"),
// which the document editor hands out through TextVorlage; any other mode
// starts empty. "Textbausteine einfügen" replaces the selection by a text
// module; Ctrl+N empties the editor.

#include <QDialog>

#include <functional>
#include <memory>

#include "platform/rtl/cp1252.h"
#include "platform/ui/rich_text_block.h"

namespace Ui {
class TFRiched;
}

namespace shell {

class TFormHaupt;

class TFRiched : public QDialog {
    Q_OBJECT
public:
    explicit TFRiched(TFormHaupt* haupt);
    ~TFRiched() override;
    Ui::TFRiched& Controls() { return *ui; }
    ui::RichTextBlock& Editor() const;

    // The stored text of a mode ("Vortext", "Endtext", "Langtext"); the
    // document editor installs it. Empty: every mode starts empty.
    std::function<rtl::AnsiString(const rtl::AnsiString& modus)> TextVorlage;

    // The edited text as RTF.
    rtl::AnsiString Text() const;

    void FormShow();
    void SpeedButton1Click();
    void FileNewCmd();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFRiched> ui;
};

}  // namespace shell
