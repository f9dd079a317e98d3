/*
 * Builds a formatted-text editor widget: a tool bar, a ruler with draggable markers and a text
 * edit loaded from and saved as RTF. Control runs both ways. A button or marker turns its state
 * into a format and applies it to the selection; a moved caret makes SelectionChange read the
 * formats back into the controls, while updating_ keeps that display from being taken for user
 * input. Marker positions go from pixels to whole points and through SetIndents into block
 * margins, and PlaceMarkers goes the other way. Reading and writing indents must both count a list
 * item's hanging first line, which Hanging supplies.
 */
#include "platform/ui/rich_text_block.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/ui/dialog_runner.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"

namespace ui {
namespace {

constexpr const char* kDefaultFamily = "Arial";
constexpr int kDefaultSize = 10;
// The width is even, so the triangle's tip and the drag offset both sit exactly 5 pixels from the
// marker's left edge; the geometry functions below count on that.
constexpr int kMarkerWidth = 10;
constexpr int kMarkerHeight = 8;
// Room for one marker at the top and one at the bottom, 8 pixels each, with 4 pixels between them,
// so the first-line marker never covers the left one.
constexpr int kRulerHeight = 20;
// A new bullet hangs its marker this far left of the text (18 pt, the
// control's 360 twips).
constexpr double kBulletHanging = 24.0;

// Points to pixels and back (96 dpi).
double Pixels(int points) { return points * 4.0 / 3.0; }
// Rounds to the nearest point, so a whole number of points survives the way through pixels: 10
// points are 13.33 pixels and come back as 10.
int Points(double pixels) { return static_cast<int>(std::lround(pixels * 3.0 / 4.0)); }
// Cuts toward zero, so a negative indent moves toward zero as well: -1.33 becomes -1.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// The hanging first line of the block's list in pixels, negative where the marker stands left of
// the text. It is 0 for a block outside a list and for a list without the property, so callers can
// add or subtract it without a check.
double Hanging(const QTextBlock& block) {
    const QTextList* list = block.textList();
    if (list == nullptr) return 0;
    const QTextListFormat f = list->format();
    return f.hasProperty(kListHangingProperty) ? f.doubleProperty(kListHangingProperty) : 0;
}

// The ruler: a tick at every tab stop of the editor, the markers above.
class TRulerBar : public QWidget {
public:
    // Keeps a reference to the editor and reads its tab distance at each paint, so the editor must
    // exist before the ruler is built.
    TRulerBar(QWidget* parent, const QTextEdit& editor) : QWidget(parent), editor_(editor) {
        setFixedHeight(kRulerHeight);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, height() - 1, width(), height() - 1);
        p.setPen(palette().color(QPalette::ButtonText));
        // The lower bound of 8 pixels keeps the loop advancing even if the tab distance is 0, and
        // keeps ticks from running into each other.
        const double step = std::max(8.0, editor_.tabStopDistance());
        // The scale starts after the gutter, so tab stops 80 pixels apart give ticks at 6, 86 and
        // 166. The position is summed as a double and cut only for drawing, so fractional
        // distances do not drift.
        for (double x = kRulerGutter; x < width(); x += step) {
            const int xi = static_cast<int>(x);
            p.drawLine(xi, height() - 7, xi, height() - 2);
        }
    }

private:
    const QTextEdit& editor_;
};

// A marker: a small triangle pointing at the text.
class TMarker : public QFrame {
public:
    TMarker(QWidget* parent, const char* name, bool pointsDown) : QFrame(parent), down_(pointsDown) {
        setObjectName(QString::fromLatin1(name));
        setFixedSize(kMarkerWidth, kMarkerHeight);
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(palette().color(QPalette::Dark));
        p.setPen(Qt::NoPen);
        const int w = width(), h = height();
        const QPoint down[3] = {QPoint(0, 0), QPoint(w, 0), QPoint(w / 2, h)};
        const QPoint up[3] = {QPoint(0, h), QPoint(w, h), QPoint(w / 2, 0)};
        p.drawPolygon(down_ ? down : up, 3);
    }

private:
    bool down_;
};

}  // namespace

// At indent 0 the marker's left edge is 2 and its tip 7, one pixel past the gutter. That extra
// pixel makes up for the cut fraction when FirstIndentAt reads the position back: 1 point gives 1
// + 2 = 3, and (3 + 5 - 6) * 3/4 = 1.5 is cut to 1 again.
int FirstMarkerLeft(int firstIndent) { return Trunc(firstIndent * 4.0 / 3.0) + 2; }

// The left indent counts from the first line, so both are added to get the distance from the
// margin: first 18 and left 18 give 48 + 2 = 50.
int LeftMarkerLeft(int firstIndent, int leftIndent) {
    return Trunc((leftIndent + firstIndent) * 4.0 / 3.0) + 2;
}

// Measured from the ruler's right end. With a width of 400 and an indent of 18 points, (18 + 6) *
// 4/3 is 32 pixels and the marker's left edge is 400 - 6 - 32 = 362.
int RightMarkerLeft(int rulerWidth, int rightIndent) {
    return rulerWidth - kRulerGutter - Trunc((rightIndent + kRulerGutter) * 4.0 / 3.0);
}

// Inverse of FirstMarkerLeft for an offset of 5: position 26 gives 25 pixels past the gutter,
// 18.75 points, cut to 18.
int FirstIndentAt(int markerLeft, int offset) {
    return Trunc((markerLeft + offset - kRulerGutter) / (4.0 / 3.0));
}

// Inverse of LeftMarkerLeft: the position gives the distance from the margin, and taking off the
// first indent makes it relative again. Position 50 with a first indent of 18 gives 36 - 18 = 18.
int LeftIndentAt(int markerLeft, int offset, int firstIndent) {
    return Trunc((markerLeft + offset - kRulerGutter) / (4.0 / 3.0)) - firstIndent;
}

// Inverse of RightMarkerLeft, whose constants it must match. Width 400, position 362 and offset 5
// give 41 pixels, 30.75 points, cut to 30, and less 12 that is 18.
int RightIndentAt(int rulerWidth, int markerLeft, int offset) {
    return Trunc((rulerWidth - markerLeft + offset - 2) / (4.0 / 3.0)) - 12;
}

// ---- TRichEdit -------------------------------------------------------------------

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
    // With the scroll bars permanently shown, the width at which the text wraps does not jump when
    // the text grows past the visible height.
    setObjectName(QStringLiteral("Editor"));
    setTabChangesFocus(false);
    setAcceptRichText(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setViewportMargins(kFormatInset, 0, kFormatInset, 0);
}

// The base class finishes its own focus handling before the signal goes out, since a slot may read
// or save the text. The reason for the focus change is not looked at, so the signal comes for each
// of them.
void TRichEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    emit focusLost();
}

// The insets are set before the base handler, which lays out the text for the viewport's width.
void TRichEdit::resizeEvent(QResizeEvent* event) {
    setViewportMargins(kFormatInset, 0, kFormatInset, 0);
    QTextEdit::resizeEvent(event);
}

// ---- RichTextBlock ---------------------------------------------------------------

QList<QColor>& RichTextBlock::CustomColors() {
    // Created at the first call and handed out by reference, so what one block's colour dialog
    // changes the next one finds.
    static QList<QColor> colors;
    return colors;
}

RichTextBlock::RichTextBlock(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(2);
    layout->addWidget(bar);

    editor_ = new TRichEdit(this);
    // Button makes this block the parent; adding the button to the bar's layout then moves it to
    // the bar, which owns it from there on.
    cut_ = Button("CutButton", QStringLiteral("✂"), QStringLiteral("Ausschneiden (Strg+X)"));
    copy_ = Button("CopyButton", QStringLiteral("⎘"), QStringLiteral("Kopieren (Strg+C)"));
    paste_ = Button("PasteButton", QStringLiteral("⇲"), QStringLiteral("Einfügen (Strg+V)"));
    undo_ = Button("UndoButton", QStringLiteral("↶"), QStringLiteral("Rückgängig (Strg+Z)"));
    for (QToolButton* b : {cut_, copy_, paste_, undo_}) barLayout->addWidget(b);

    fontName_ = new QComboBox(bar);
    fontName_->setObjectName(QStringLiteral("FontName"));
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    fontName_->addItems(families);
    // Editable only to show a font this machine lacks; a list entry applies.
    fontName_->setEditable(true);
    fontName_->setInsertPolicy(QComboBox::NoInsert);
    fontName_->setMinimumWidth(150);
    barLayout->addWidget(fontName_);

    fontSize_ = new QSpinBox(bar);
    fontSize_->setObjectName(QStringLiteral("FontSize"));
    fontSize_->setRange(1, 1638);
    barLayout->addWidget(fontSize_);

    bold_ = Button("BoldButton", QStringLiteral("F"), QStringLiteral("Fett"));
    italic_ = Button("ItalicButton", QStringLiteral("K"), QStringLiteral("Kursiv"));
    underline_ = Button("UnderlineButton", QStringLiteral("U"), QStringLiteral("Unterstrichen"));
    QFont f = bold_->font();
    f.setBold(true);
    bold_->setFont(f);
    f = italic_->font();
    f.setItalic(true);
    italic_->setFont(f);
    f = underline_->font();
    f.setUnderline(true);
    underline_->setFont(f);
    for (QToolButton* b : {bold_, italic_, underline_}) {
        b->setCheckable(true);
        barLayout->addWidget(b);
    }

    // The group's ids are the alignment values of the paragraph model:
    // 0 left, 1 right, 2 centred.
    alignment_ = new QButtonGroup(this);
    alignment_->setExclusive(true);
    const struct {
        const char* name;
        const char* text;
        const char* tip;
        int tag;
    } aligns[] = {{"LeftAlign", "⇤", "Linksbündig", 0},
                  {"CenterAlign", "≡", "Zentriert", 2},
                  {"RightAlign", "⇥", "Rechtsbündig", 1}};
    // The buttons stand in the order left, centre, right while their ids run 0, 2, 1, so a button
    // has to be looked up by id and not by its place.
    for (const auto& a : aligns) {
        QToolButton* b = Button(a.name, QString::fromUtf8(a.text), QString::fromUtf8(a.tip));
        b->setCheckable(true);
        alignment_->addButton(b, a.tag);
        barLayout->addWidget(b);
    }
    bullets_ = Button("BulletsButton", QStringLiteral("•"), QStringLiteral("Aufzählung"));
    bullets_->setCheckable(true);
    color_ = Button("ColorButton", QStringLiteral("A"), QStringLiteral("Schriftfarbe"));
    barLayout->addWidget(bullets_);
    barLayout->addWidget(color_);
    barLayout->addStretch(1);

    ruler_ = new TRulerBar(this, *editor_);
    ruler_->setObjectName(QStringLiteral("Ruler"));
    firstInd_ = new TMarker(ruler_, "FirstInd", true);
    leftInd_ = new TMarker(ruler_, "LeftInd", false);
    rightInd_ = new TMarker(ruler_, "RightInd", false);
    // The vertical positions are fixed here for good; dragging and PlaceMarkers change x alone.
    firstInd_->move(0, 0);
    leftInd_->move(0, kRulerHeight - kMarkerHeight);
    rightInd_->move(0, kRulerHeight - kMarkerHeight);
    for (QWidget* m : {firstInd_, leftInd_, rightInd_}) m->installEventFilter(this);
    // The ruler is watched for its resizing, because the right marker's position depends on the
    // ruler's width.
    ruler_->installEventFilter(this);
    layout->addWidget(ruler_);
    layout->addWidget(editor_, 1);

    connect(cut_, &QToolButton::clicked, editor_, &QTextEdit::cut);
    connect(copy_, &QToolButton::clicked, editor_, &QTextEdit::copy);
    connect(paste_, &QToolButton::clicked, editor_, &QTextEdit::paste);
    connect(undo_, &QToolButton::clicked, editor_, &QTextEdit::undo);
    connect(fontSize_, &QSpinBox::valueChanged, this, &RichTextBlock::FontSizeChange);
    // The activated signal comes for a choice by the user and not for setCurrentIndex, so showing
    // the caret's font does not apply it. The spin box's valueChanged makes no such difference,
    // which is why updating_ is needed.
    connect(fontName_, &QComboBox::activated, this, &RichTextBlock::FontNameChange);
    connect(bold_, &QToolButton::clicked, this, &RichTextBlock::BoldClick);
    connect(italic_, &QToolButton::clicked, this, &RichTextBlock::ItalicClick);
    connect(underline_, &QToolButton::clicked, this, &RichTextBlock::UnderlineClick);
    connect(alignment_, &QButtonGroup::idClicked, this, &RichTextBlock::AlignClick);
    connect(bullets_, &QToolButton::clicked, this, &RichTextBlock::BulletsClick);
    connect(color_, &QToolButton::clicked, this, &RichTextBlock::ColorClick);

    // The signal's flag is left aside: ClipboardState asks the editor again, because the buttons
    // also depend on the read-only state.
    connect(editor_, &QTextEdit::copyAvailable, this, [this](bool) { ClipboardState(); });
    connect(editor_, &QTextEdit::undoAvailable, this, [this](bool) { ClipboardState(); });
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &RichTextBlock::SelectionChange);
    connect(editor_, &QTextEdit::selectionChanged, this, &RichTextBlock::SelectionChange);
    connect(editor_, &TRichEdit::focusLost, this, &RichTextBlock::editorFocusLost);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, &RichTextBlock::ClipboardState);
    }
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this, &RichTextBlock::ContextMenu);

    // Must come after all controls are built, since it ends in SelectionChange, which touches the
    // tool bar, the ruler and its markers. The empty arguments select Arial 10.
    SetDefaultFont({}, 0);
    SelectionChange();
}

RichTextBlock::~RichTextBlock() {
    // The children go after this object's part is gone: their last signals
    // (focus, cursor) must not reach it.
    QObject::disconnect(editor_, nullptr, this, nullptr);
    // The clipboard belongs to the application and lives on. A change reported while the children
    // are being destroyed would make ClipboardState use the editor.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        QObject::disconnect(clipboard, nullptr, this, nullptr);
    }
}

QToolButton* RichTextBlock::Button(const char* name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFixedSize(24, 24);
    return b;
}

// ---- Text -------------------------------------------------------------------------

void RichTextBlock::SetRtf(const rtl::AnsiString& rtf) {
    // Loading counts as a change of the document, so the modified flag is cleared after it; the
    // other way round, a freshly loaded text would look edited.
    RtfToDocument(rtf, *editor_->document());
    editor_->moveCursor(QTextCursor::Start);
    editor_->document()->setModified(false);
    SelectionChange();
}

rtl::AnsiString RichTextBlock::Rtf() const { return DocumentToRtf(*editor_->document()); }

void RichTextBlock::Clear() { SetRtf({}); }

bool RichTextBlock::Modified() const { return editor_->document()->isModified(); }

void RichTextBlock::SetModified(bool modified) { editor_->document()->setModified(modified); }

// This reaches into the saved text too: DocumentToRtf writes runs without a font of their own in
// the document's default font.
void RichTextBlock::SetDefaultFont(const rtl::AnsiString& family, int pointSize) {
    QFont font(family.empty() ? QString::fromLatin1(kDefaultFamily) : ToQt(family));
    font.setPointSize(pointSize > 0 ? pointSize : kDefaultSize);
    editor_->document()->setDefaultFont(font);
    editor_->setFont(font);
    QFont rulerFont = ruler_->font();
    rulerFont.setPointSize(font.pointSize());
    ruler_->setFont(rulerFont);
    SelectionChange();
}

// Copying stays possible in a read-only text, so its button is not in the list. The ruler markers
// are not disabled either; eventFilter ignores the mouse on them instead.
void RichTextBlock::SetReadOnly(bool readOnly) {
    editor_->setReadOnly(readOnly);
    for (QWidget* w : std::initializer_list<QWidget*>{cut_, paste_, undo_, fontName_, fontSize_,
                                                      bold_, italic_, underline_, bullets_,
                                                      color_}) {
        w->setEnabled(!readOnly);
    }
    for (QAbstractButton* b : alignment_->buttons()) b->setEnabled(!readOnly);
    // Must follow the loop, which enables cut, paste and undo outright; this call turns them off
    // again where there is no selection, nothing to paste or nothing to undo.
    ClipboardState();
}

bool RichTextBlock::ReadOnly() const { return editor_->isReadOnly(); }

void RichTextBlock::InsertText(const rtl::AnsiString& text) {
    editor_->textCursor().insertText(ToQt(text));
}

void RichTextBlock::InsertRtf(const rtl::AnsiString& rtf) {
    // The cursor is a copy of the editor's. The edit block makes removal and insertion one undo
    // step, and setTextCursor hands the copy back so that the caret follows it.
    QTextCursor cursor = editor_->textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // The qualifier is needed because the member function of the same name hides the free one.
    ui::InsertRtf(rtf, cursor);
    cursor.endEditBlock();
    editor_->setTextCursor(cursor);
}

void RichTextBlock::SetInsertions(std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> entries) {
    insertions_ = std::move(entries);
}

QStringList RichTextBlock::InsertionCaptions() const {
    QStringList captions;
    for (const auto& [caption, text] : insertions_) captions << ToQt(caption);
    return captions;
}

// Checks the index and the read-only state again although the menu entry was enabled: the menu is
// open without blocking, so both may have changed by the time an entry is chosen. A negative index
// is sorted out before the cast to an unsigned type.
void RichTextBlock::Insertion(int index) {
    if (index < 0 || static_cast<size_t>(index) >= insertions_.size()) return;
    if (editor_->isReadOnly()) return;
    InsertText(insertions_[index].second);
}

void RichTextBlock::ContextMenu(const QPoint& pos) {
    // The caller owns the standard menu. Since popup returns at once, the menu cannot be deleted
    // here and deletes itself when it closes.
    QMenu* menu = editor_->createStandardContextMenu(pos);
    if (!insertions_.empty()) {
        menu->addSeparator();
        for (size_t i = 0; i < insertions_.size(); ++i) {
            QAction* a = menu->addAction(ToQt(insertions_[i].first));
            a->setEnabled(!editor_->isReadOnly());
            // The entry captures its index, not the text, so it types what the list holds at the
            // moment of the click.
            connect(a, &QAction::triggered, this, [this, i] { Insertion(static_cast<int>(i)); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(editor_->viewport()->mapToGlobal(pos));
}

// ---- Formatting -------------------------------------------------------------------

void RichTextBlock::ApplyCharFormat(const QTextCharFormat& format) {
    if (updating_) return;
    // With a selection the selection changes; without one, the format of
    // what is typed next.
    editor_->mergeCurrentCharFormat(format);
    editor_->setFocus();
}

void RichTextBlock::FontSizeChange(int size) {
    QTextCharFormat f;
    f.setFontPointSize(size);
    ApplyCharFormat(f);
}

void RichTextBlock::FontNameChange(int index) {
    QTextCharFormat f;
    f.setFontFamilies({fontName_->itemText(index)});
    ApplyCharFormat(f);
}

void RichTextBlock::BoldClick() {
    QTextCharFormat f;
    // A checkable button has already switched when clicked arrives, so isChecked is the wanted new
    // state.
    f.setFontWeight(bold_->isChecked() ? QFont::Bold : QFont::Normal);
    ApplyCharFormat(f);
}

void RichTextBlock::ItalicClick() {
    QTextCharFormat f;
    f.setFontItalic(italic_->isChecked());
    ApplyCharFormat(f);
}

void RichTextBlock::UnderlineClick() {
    QTextCharFormat f;
    f.setFontUnderline(underline_->isChecked());
    ApplyCharFormat(f);
}

void RichTextBlock::AlignClick(int tag) {
    if (updating_) return;
    switch (tag) {
        case 1:
            // The absolute flag keeps left and right from being swapped in right-to-left
            // paragraphs.
            editor_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
            break;
        case 2:
            editor_->setAlignment(Qt::AlignHCenter);
            break;
        default:
            editor_->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
            break;
    }
}

// The edit block spans the whole change, SetIndents' own nested block included, so one undo takes
// it back.
void RichTextBlock::BulletsClick() {
    if (updating_) return;
    QTextCursor cursor = editor_->textCursor();
    cursor.beginEditBlock();
    if (!bullets_->isChecked()) {
        // Each selected paragraph leaves its list and keeps its indents.
        const TParaIndents keep = Indents();
        QTextDocument* doc = editor_->document();
        QTextBlock block = doc->findBlock(cursor.selectionStart());
        const QTextBlock last = doc->findBlock(cursor.selectionEnd());
        while (block.isValid()) {
            if (QTextList* list = block.textList()) list->remove(block);
            if (block == last) break;
            block = block.next();
        }
        SetIndents(keep);
    } else {
        QTextBlockFormat bf = cursor.blockFormat();
        // A paragraph already indented further keeps its margin: 40 pixels stay 40, and the marker
        // then hangs at 16.
        bf.setLeftMargin(std::max(bf.leftMargin(), kBulletHanging));
        bf.setTextIndent(0);
        cursor.mergeBlockFormat(bf);
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        // A Qt list format starts at indent level 1, which would push the text further right; at
        // level 0 the left margin alone decides where it stands.
        lf.setIndent(0);
        lf.setProperty(kListHangingProperty, -kBulletHanging);
        cursor.createList(lf);
    }
    cursor.endEditBlock();
    SelectionChange();
}

void RichTextBlock::ColorClick() {
    if (updating_) return;
    // Text without a colour of its own offers black here, the colour of an empty brush. A
    // cancelled dialog leaves the text as it is.
    QColor color = editor_->currentCharFormat().foreground().color();
    if (!Dialogs().ChooseColor(this, color, CustomColors())) return;
    QTextCharFormat f;
    f.setForeground(color);
    ApplyCharFormat(f);
}

// ---- Paragraph indents ------------------------------------------------------------

TParaIndents RichTextBlock::Indents() const {
    const QTextCursor cursor = editor_->textCursor();
    const QTextBlock block = cursor.block();
    const QTextBlockFormat f = block.blockFormat();
    // First line: left margin plus the first line's own indent (a list
    // item's hanging marker included); the other lines: the left margin.
    const double first = f.leftMargin() + f.textIndent() + Hanging(block);
    TParaIndents i;
    i.FirstIndent = Points(first);
    // Taken from the rounded first indent, so the two always add up to the left margin in whole
    // points. A bullet with margin 24, text indent 0 and hanging -24 gives first 0 and left 18.
    i.LeftIndent = Points(f.leftMargin()) - i.FirstIndent;
    i.RightIndent = Points(f.rightMargin());
    return i;
}

// Walks from the block at the selection's start to the one at its end, both included; without a
// selection these are the same block.
void RichTextBlock::SetIndents(const TParaIndents& indents) {
    QTextCursor cursor = editor_->textCursor();
    QTextDocument* doc = editor_->document();
    QTextBlock block = doc->findBlock(cursor.selectionStart());
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    cursor.beginEditBlock();
    while (block.isValid()) {
        const QTextBlockFormat old = block.blockFormat();
        QTextBlockFormat f = old;
        const double left = Pixels(indents.FirstIndent + indents.LeftIndent);
        f.setLeftMargin(left);
        // What the list's hanging already covers is taken off, or the first line would hang twice:
        // first 0 and left 18 give 0 - 24 + 24 = 0 for a bullet and -24 for a plain paragraph.
        f.setTextIndent(Pixels(indents.FirstIndent) - left - Hanging(block));
        f.setRightMargin(Pixels(indents.RightIndent));
        // Dropping a marker where it stood changes nothing.
        const auto same = [](double a, double b) { return std::abs(a - b) < 0.01; };
        // A block with unchanged values is not written, so the document does not become modified.
        // The tolerance absorbs the rounding of lengths in thirds of a pixel.
        if (!same(f.leftMargin(), old.leftMargin()) || !same(f.textIndent(), old.textIndent()) ||
            !same(f.rightMargin(), old.rightMargin())) {
            // The format is replaced as a whole, but it began as a copy of the old one, so
            // alignment and list membership stay.
            QTextCursor(block).setBlockFormat(f);
        }
        if (block == last) break;
        block = block.next();
    }
    cursor.endEditBlock();
    PlaceMarkers();
}

void RichTextBlock::PlaceMarkers() {
    const TParaIndents i = Indents();
    firstInd_->move(FirstMarkerLeft(i.FirstIndent), firstInd_->y());
    leftInd_->move(LeftMarkerLeft(i.FirstIndent, i.LeftIndent), leftInd_->y());
    rightInd_->move(RightMarkerLeft(ruler_->width(), i.RightIndent), rightInd_->y());
}

// The x is relative to the marker, so the move puts the marker's middle under the pointer: pressed
// at 8 with the marker at 26, it goes to 29 and its middle to 34, where the pointer is.
void RichTextBlock::MarkerDown(QWidget& marker, int x) {
    dragOffset_ = marker.width() / 2;
    marker.move(marker.x() + x - dragOffset_, marker.y());
}

void RichTextBlock::MarkerMove(QWidget& marker, int x) {
    // The marker moves along under the pointer, so the next x counts from the new position and
    // each event adds just the remaining difference. The text is not touched until the release.
    marker.move(marker.x() + x - dragOffset_, marker.y());
}

void RichTextBlock::MarkerUp(QWidget& marker, int) {
    // Starts from the present indents, so the ones whose markers were not dragged keep their
    // values.
    TParaIndents i = Indents();
    if (&marker == firstInd_) {
        i.FirstIndent = FirstIndentAt(firstInd_->x(), dragOffset_);
        // The left marker has not moved, so its relative indent is computed anew to leave the
        // other lines in place. With first 0 and left 18, dropping the first marker at 14 gives
        // first 9 and left 18 - 9 = 9.
        i.LeftIndent = LeftIndentAt(leftInd_->x(), dragOffset_, i.FirstIndent);
    } else if (&marker == leftInd_) {
        i.LeftIndent = LeftIndentAt(leftInd_->x(), dragOffset_, i.FirstIndent);
    } else if (&marker == rightInd_) {
        i.RightIndent = RightIndentAt(ruler_->width(), rightInd_->x(), dragOffset_);
    }
    // Ends in PlaceMarkers, which snaps the dropped marker to the whole point that was stored.
    SetIndents(i);
    SelectionChange();
}

bool RichTextBlock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ruler_ && event->type() == QEvent::Resize) {
        PlaceMarkers();
        // The event is only observed, and the ruler still handles its resizing itself.
        return false;
    }
    auto* marker = qobject_cast<QWidget*>(watched);
    if (marker != firstInd_ && marker != leftInd_ && marker != rightInd_) return false;
    if (editor_->isReadOnly()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            MarkerDown(*marker, e->position().toPoint().x());
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A move event has no button of its own, so the held buttons are tested; without the
            // left one there is no drag.
            if (!(e->buttons() & Qt::LeftButton)) return false;
            MarkerMove(*marker, e->position().toPoint().x());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            MarkerUp(*marker, e->position().toPoint().x());
            return true;
        }
        default:
            return false;
    }
}

// ---- Showing the selection ----------------------------------------------------------

void RichTextBlock::SelectionChange() {
    // Setting the spin box below emits valueChanged. Without the flag, merely moving the caret
    // would write that size into the text and pull the focus to the editor.
    updating_ = true;
    const QTextCharFormat f = editor_->currentCharFormat();
    const QFont font = f.font();
    bold_->setChecked(font.bold());
    italic_->setChecked(font.italic());
    underline_->setChecked(font.underline());
    const QTextCursor cursor = editor_->textCursor();
    bullets_->setChecked(cursor.block().textList() != nullptr);
    // A font sized in pixels reports -1 points, so the document's default size is shown for it.
    const int size = font.pointSize() > 0 ? font.pointSize()
                                          : editor_->document()->defaultFont().pointSize();
    fontSize_->setValue(size);
    const QStringList families = font.families();
    const QString family =
        families.isEmpty() ? editor_->document()->defaultFont().family() : families.front();
    const int index = fontName_->findText(family, Qt::MatchFixedString);
    // The index is -1 for a font missing from the list. The name is set afterwards, because
    // changing the index replaces the text in the edit field.
    fontName_->setCurrentIndex(index);
    fontName_->setEditText(family);
    const Qt::Alignment a = editor_->alignment() & Qt::AlignHorizontal_Mask;
    // Justified text matches neither test and is shown as left-aligned. The group is exclusive, so
    // checking one button releases the others.
    const int tag = (a & Qt::AlignHCenter) ? 2 : (a & Qt::AlignRight) ? 1 : 0;
    alignment_->button(tag)->setChecked(true);
    PlaceMarkers();
    ClipboardState();
    updating_ = false;
}

// Works from the editor's present state alone, so it may be called at any time and in any order
// after the controls exist.
void RichTextBlock::ClipboardState() {
    const bool writable = !editor_->isReadOnly();
    const bool selected = editor_->textCursor().hasSelection();
    cut_->setEnabled(writable && selected);
    copy_->setEnabled(selected);
    undo_->setEnabled(writable && editor_->document()->isUndoAvailable());
    paste_->setEnabled(writable && editor_->canPaste());
}

}  // namespace ui
