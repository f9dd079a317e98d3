#pragma once
// RichTextBlock: the formatted-text editor every text dialog carries (text
// modules, payment terms, document texts, long texts of positions and
// articles). A tool bar (cut, copy, paste, undo, font name, font size, bold,
// italic, underline, alignment, bullets, colour), a ruler with three
// markers (first line, left and right indent) and the editor itself. Texts
// come in and go out as RTF through rich_text.h.
//
// Indents follow the rich-edit control's paragraph model, in whole points:
// FirstIndent is where the first line starts, LeftIndent where the other
// lines start relative to it, RightIndent the distance from the right
// edge. On screen a point is 4/3 pixels, and the ruler's scale starts
// after a gutter of 6 pixels.
//
// Child objectNames (tests and forms reach them): "Editor", "Ruler",
// "FirstInd", "LeftInd", "RightInd", "CutButton", "CopyButton",
// "PasteButton", "UndoButton", "FontName", "FontSize", "BoldButton",
// "ItalicButton", "UnderlineButton", "LeftAlign", "CenterAlign",
// "RightAlign", "BulletsButton", "ColorButton".

#include <QColor>
#include <QList>
#include <QTextEdit>
#include <QWidget>

#include <utility>
#include <vector>

#include "platform/rtl/cp1252.h"

class QButtonGroup;
class QComboBox;
class QSpinBox;
class QToolButton;
class QTextCharFormat;

namespace ui {

// ---- Ruler geometry (pixels at 96 dpi, indents in points) -------------------
inline constexpr int kRulerGutter = 6;
// Left and right inset of the editor's formatting rectangle.
inline constexpr int kFormatInset = 6;

int FirstMarkerLeft(int firstIndent);
int LeftMarkerLeft(int firstIndent, int leftIndent);
int RightMarkerLeft(int rulerWidth, int rightIndent);
// The indents a marker released at markerLeft stands for; offset is where
// the marker was grabbed (half its width).
int FirstIndentAt(int markerLeft, int offset);
int LeftIndentAt(int markerLeft, int offset, int firstIndent);
int RightIndentAt(int rulerWidth, int markerLeft, int offset);

// A paragraph's indents in points, as the ruler shows them.
struct TParaIndents {
    int FirstIndent = 0;
    int LeftIndent = 0;
    int RightIndent = 0;
    bool operator==(const TParaIndents&) const = default;
};

// The editor: wants tabs, both scroll bars, its text inset 6 pixels left and
// right; tells when it loses the focus.
class TRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);

signals:
    void focusLost();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class RichTextBlock : public QWidget {
    Q_OBJECT
public:
    explicit RichTextBlock(QWidget* parent = nullptr);
    ~RichTextBlock() override;

    QTextEdit& Editor() const { return *editor_; }
    QWidget& Ruler() const { return *ruler_; }

    // ---- Text -----------------------------------------------------------------
    // Replaces the text by a stored one (RTF or plain); unchanged afterwards.
    void SetRtf(const rtl::AnsiString& rtf);
    // The text as RTF.
    rtl::AnsiString Rtf() const;
    // Empties the editor (unchanged afterwards).
    void Clear();
    bool Modified() const;
    void SetModified(bool modified);
    // The font of text without a format of its own (the dialogs' settings);
    // an empty family keeps Arial, a size below 1 keeps 10.
    void SetDefaultFont(const rtl::AnsiString& family, int pointSize);
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const;
    // Types text (Windows-1252) at the caret, replacing the selection.
    void InsertText(const rtl::AnsiString& text);
    // Replaces the selection by a stored text with its formats.
    void InsertRtf(const rtl::AnsiString& rtf);
    // Entries of the editor's context menu that type a text at the caret:
    // caption and text (Windows-1252).
    void SetInsertions(std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> entries);
    // The context menu's entries in order (captions), for the forms' tests.
    QStringList InsertionCaptions() const;
    void Insertion(int index);

    // ---- Paragraph ------------------------------------------------------------
    TParaIndents Indents() const;
    // Sets the indents of the selected paragraphs.
    void SetIndents(const TParaIndents& indents);

    // ---- Ruler markers (the mouse calls these; tests may too) -------------------
    void MarkerDown(QWidget& marker, int x);
    void MarkerMove(QWidget& marker, int x);
    void MarkerUp(QWidget& marker, int x);

    // Shows the selection's attributes in the tool bar and on the ruler.
    void SelectionChange();

    // The colour dialog's custom colours, shared by every block while the
    // program runs.
    static QList<QColor>& CustomColors();

signals:
    // The editor lost the focus (the dialogs save a changed text then).
    void editorFocusLost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* Button(const char* name, const QString& text, const QString& tip);
    void ApplyCharFormat(const QTextCharFormat& format);
    void FontSizeChange(int size);
    void FontNameChange(int index);
    void BoldClick();
    void ItalicClick();
    void UnderlineClick();
    void AlignClick(int tag);
    void BulletsClick();
    void ColorClick();
    void ClipboardState();
    void PlaceMarkers();
    void ContextMenu(const QPoint& pos);

    TRichEdit* editor_ = nullptr;
    QWidget* ruler_ = nullptr;
    QWidget* firstInd_ = nullptr;
    QWidget* leftInd_ = nullptr;
    QWidget* rightInd_ = nullptr;
    QComboBox* fontName_ = nullptr;
    QSpinBox* fontSize_ = nullptr;
    QToolButton* cut_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* paste_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* bold_ = nullptr;
    QToolButton* italic_ = nullptr;
    QToolButton* underline_ = nullptr;
    QToolButton* bullets_ = nullptr;
    QToolButton* color_ = nullptr;
    QButtonGroup* alignment_ = nullptr;
    std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> insertions_;
    // Set while the controls show the selection: their change signals then
    // format nothing.
    bool updating_ = false;
    int dragOffset_ = 0;
};

}  // namespace ui
