/*
 * Colours Lua source as it is typed and provides the text editor around it, with line numbers, a
 * current-line band and a marked error line. The highlighter scans one line at a time and carries
 * an open long string or comment to the next line in the block state. The editor paints the gutter
 * on behalf of a small child widget, and the gutter's width follows the line count. The error line
 * is shared state: setting it or editing the text changes it, and the bands and gutter are then
 * redrawn from it. Colours are computed from the palette, so a palette change has to rebuild them.
 */
#include "scripting/script_editor.h"

#include "scripting/script_engine.h"
#include "ui/text_colours.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QTextBlock>

#include <algorithm>
#include <memory>

QColor scriptColourMix(const QColor &a, double share, const QColor &b)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const double rest = 1.0 - share;
    return QColor::fromRgbF(float(share * x.redF() + rest * y.redF()),
                            float(share * x.greenF() + rest * y.greenF()),
                            float(share * x.blueF() + rest * y.blueF()), 1.0f);
}

// ---------------------------------------------------------------------------
// Highlighter
// ---------------------------------------------------------------------------

namespace {

const QSet<QString> &luaKeywords()
{
    // Built on the first call and kept, since the lookup runs for each name on each highlighted
    // line.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *word :
             {"and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
              "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
              "repeat",   "return", "then", "true", "until",  "while"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// The sandbox's own list, so the colours can never disagree with what a script can call.
const QSet<QString> &luaApiNames()
{
    static const QSet<QString> words = [] {
        // The list is held in a local so that begin() and end() come from the same container; two
        // calls to apiNames() would give iterators of two different lists.
        const QStringList names = ScriptEngine::apiNames();
        return QSet<QString>(names.begin(), names.end());
    }();
    return words;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Works on single UTF-16 units. A character stored as a surrogate pair is not a letter here, so it
// ends a name.
bool isWideLetterOrNumber(QChar c)
{
    return c.unicode() >= 0x80 && (c.isLetter() || c.isNumber());
}

// The end of a number (extra ".") or a name (extra "_") going on at `from`: ASCII letters
// and digits, the extra character, and non-ASCII letters and numbers.
int wordEnd(const QString &text, int from, QChar extra)
{
    int j = from;
    while (j < text.size()) {
        const QChar d = text.at(j);
        if (!isAsciiLetter(d) && !isAsciiDigit(d) && d != extra && !isWideLetterOrNumber(d))
            break;
        ++j;
    }
    return j;
}

// Position of the closing bracket of `level` ("]", level "=", "]") at or after `from`,
// and the index just past it; -1 when the line holds none.
int closingBracketEnd(const QString &text, int from, int level)
{
    // The level must match exactly: for level 2 the needle is "]==]", so a "]]" inside the text
    // does not close the bracket.
    QString needle;
    needle.reserve(level + 2);
    needle.append(u']');
    needle.append(QString(level, u'='));
    needle.append(u']');
    const qsizetype at = text.indexOf(needle, from);
    return at < 0 ? -1 : int(at + needle.size());
}

// Returns `from` itself when no "=" stands there, which callers read as level 0.
int equalsRunEnd(const QString &text, int from)
{
    int j = from;
    while (j < text.size() && text.at(j) == u'=')
        ++j;
    return j;
}

} // namespace

LuaHighlighter::LuaHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    // Fills the formats from the default palette, so they are usable before the owner passes its
    // own.
    setPalette(QPalette());
}

// Levels 0 to 255 sit in the low 8 bits above the kind; higher levels keep their upper
// bits above the two kind bits, so a long bracket of any level is found again on the next
// line and never mistaken for the other kind.
int LuaHighlighter::longBracketState(int kind, int level)
{
    // Level 300 splits into 300 & 0xFF = 44 and 300 >> 8 = 1, giving kind + 44 + 1024. Decoding
    // joins 44 with 1 << 8 and gets 300 back.
    return kind + (level & 0xFF) + ((level >> 8) << 10);
}

int LuaHighlighter::longBracketLevel(int state)
{
    return (state & 0xFF) | ((state >> 10) << 8);
}

// Rebuilds the five formats and recolours the document. Each colour passes through the readability
// helper together with the base and text colours.
void LuaHighlighter::setPalette(const QPalette &palette)
{
    const bool dark = TextColours::isDark(palette);
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const auto readable = [&](const QColor &colour) {
        return TextColours::readableTextColor(colour, base, text, 3.0);
    };
    // Assigning a fresh format wipes the old one, so bold and italic have to be set after this
    // call.
    const auto make = [&](QTextCharFormat *format, const QColor &darkColour,
                          const QColor &lightColour) {
        *format = QTextCharFormat();
        format->setForeground(readable(dark ? darkColour : lightColour));
    };
    make(&m_keyword, QColor(130, 170, 255), QColor(0, 51, 179));
    m_keyword.setFontWeight(700);
    make(&m_api, QColor(78, 201, 176), QColor(0, 122, 110));
    make(&m_string, QColor(206, 145, 120), QColor(163, 21, 21));
    // Already a blend of the palette's own text and base, so the same colour serves for dark and
    // light.
    const QColor comment = scriptColourMix(text, 0.55, base);
    make(&m_comment, comment, comment);
    m_comment.setFontItalic(true);
    make(&m_number, QColor(181, 206, 168), QColor(9, 134, 88));
    // Blocks already coloured keep their old formats until they are highlighted again.
    rehighlight();
}

// Scans left to right, with i at the first character not yet handled. A change in the state left
// for this line makes Qt highlight the following line too, which is how opening or closing a long
// bracket spreads downwards.
void LuaHighlighter::highlightBlock(const QString &text)
{
    const int length = int(text.size());
    int i = 0;
    // State 0 means nothing is left open; it is replaced below when a long bracket runs past the
    // end of the line.
    setCurrentBlockState(0);

    const int previous = previousBlockState();
    // Qt gives -1 when there is no previous line or it has no state, so a positive value alone
    // means an open bracket.
    if (previous > 0) {
        const int level = longBracketLevel(previous);
        const QTextCharFormat &format = (previous & kLongComment) ? m_comment : m_string;
        const int end = closingBracketEnd(text, 0, level);
        if (end < 0) {
            setFormat(0, length, format);
            // The unchanged state is passed on, keeping kind and level for the next line.
            setCurrentBlockState(previous);
            return;
        }
        setFormat(0, end, format);
        i = end;
    }

    // A long bracket that opens at `start` with its second "[" at `open`: formatted through
    // its closing bracket, or to the end of the line with the state set. True when the scan
    // goes on after it.
    const auto longBracket = [&](int start, int open, int level, int kind,
                                 const QTextCharFormat &format) {
        // The search starts after the second "[". For "[[]]", open is 1, the "]]" is found at 2
        // and the end is 4.
        const int end = closingBracketEnd(text, open + 1, level);
        if (end < 0) {
            setFormat(start, length - start, format);
            setCurrentBlockState(longBracketState(kind, level));
            return false;
        }
        setFormat(start, end - start, format);
        i = end;
        return true;
    };

    while (i < length) {
        const QChar c = text.at(i);
        // Comments are tested first, since "--[[" would otherwise lose its dashes and be taken for
        // a long string.
        if (c == u'-' && i + 1 < length && text.at(i + 1) == u'-') {
            if (i + 3 < length && text.at(i + 2) == u'[') {
                // For "--[==[" the run starts at i + 3 and ends at i + 5, so the level is 2.
                // Without a second "[", as in "--[ note", it is an ordinary comment to the end of
                // the line.
                const int equalsEnd = equalsRunEnd(text, i + 3);
                if (equalsEnd < length && text.at(equalsEnd) == u'[') {
                    if (!longBracket(i, equalsEnd, equalsEnd - (i + 3), kLongComment, m_comment))
                        return;
                    continue;
                }
            }
            setFormat(i, length - i, m_comment);
            return;
        }
        if (c == u'[') {
            const int equalsEnd = equalsRunEnd(text, i + 1);
            if (equalsEnd < length && text.at(equalsEnd) == u'[') {
                if (!longBracket(i, equalsEnd, equalsEnd - (i + 1), kLongString, m_string))
                    return;
                continue;
            }
            // A plain index bracket, as in t[1]: step over it alone so that its contents are
            // scanned normally.
            ++i;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            int j = i + 1;
            while (j < length) {
                const QChar d = text.at(j);
                if (d == u'\\') {
                    // Skips the escaped character too, so \" does not end the string. A backslash
                    // at the end of the line puts j one past the length, which the std::min below
                    // corrects.
                    j += 2;
                    continue;
                }
                ++j;
                if (d == c)
                    break;
            }
            j = std::min(j, length);
            setFormat(i, j - i, m_string);
            i = j;
            continue;
        }
        if (c.isDigit()) {
            // Letters and dots belong to the run, so 0xFF and 3.14 are each coloured as one piece.
            const int j = wordEnd(text, i + 1, u'.');
            setFormat(i, j - i, m_number);
            i = j;
            continue;
        }
        if (isAsciiLetter(c) || c == u'_' || (c.unicode() >= 0x80 && c.isLetter())) {
            const int j = wordEnd(text, i + 1, u'_');
            const QString name = text.mid(i, j - i);
            // A name after a single dot is a field, so print in t.print is not coloured as an API
            // function. Two dots are concatenation, so in x..print it is.
            const bool field = i > 0 && text.at(i - 1) == u'.' && (i < 2 || text.at(i - 2) != u'.');
            if (luaKeywords().contains(name))
                setFormat(i, j - i, m_keyword);
            else if (!field && luaApiNames().contains(name))
                setFormat(i, j - i, m_api);
            i = j;
            continue;
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Editor
// ---------------------------------------------------------------------------

namespace {

// The strip left of the text that shows the line numbers; the editor paints it.
class LineNumberGutter : public QWidget
{
public:
    explicit LineNumberGutter(ScriptEditor *editor) : QWidget(editor), m_editor(editor) {}

    QSize sizeHint() const override { return QSize(m_editor->lineNumberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent *event) override { m_editor->paintLineNumbers(event); }

private:
    ScriptEditor *m_editor;
};

// One red for dark and light palettes, unlike the error band, which has a colour for each.
const QColor kErrorNumber(208, 48, 48);

} // namespace

ScriptEditor::ScriptEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("scriptEditor"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Also catches a font sized in pixels, whose point size reads as -1.
    if (font.pointSizeF() < 10.0)
        font.setPointSizeF(10.0);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab characters already in a text appear four columns wide, matching the four spaces the Tab
    // key inserts.
    setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(u' '));

    // The gutter and highlighter must exist before the first width update and line highlighting
    // below, which use the gutter.
    m_gutter = new LineNumberGutter(this);
    m_highlighter = new LuaHighlighter(document());
    m_highlighter->setPalette(palette());

    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &ScriptEditor::updateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ScriptEditor::highlightLines);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        // Editing may move or repair the failing line, so the mark is dropped. Once it is -1,
        // further typing queues no more refreshes.
        if ((removed != 0 || added != 0) && m_errorLine != -1) {
            m_errorLine = -1;
            // The marks are rebuilt after the document has finished its change.
            QMetaObject::invokeMethod(this, &ScriptEditor::highlightLines, Qt::QueuedConnection);
        }
    });

    updateGutterWidth();
    highlightLines();
}

// Lines count from 1. Zero and negative numbers go to the first line; a number past the end leaves
// cursor and focus alone.
void ScriptEditor::goToLine(int line)
{
    const QTextBlock block = document()->findBlockByNumber(std::max(line, 1) - 1);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    setTextCursor(cursor);
    centerCursor();
    setFocus();
}

// Checked against the current text, so the text must be set first; a line outside it clears the
// mark.
void ScriptEditor::setErrorLine(int line)
{
    m_errorLine = (line >= 1 && line <= blockCount()) ? line : -1;
    highlightLines();
}

int ScriptEditor::lineNumberAreaWidth() const
{
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    return std::max(digits, 3) * fontMetrics().horizontalAdvance(u'9') + 12;
}

void ScriptEditor::updateGutterWidth()
{
    const int width = lineNumberAreaWidth();
    // Reserves the room the gutter covers; without it the gutter would lie over the text.
    setViewportMargins(width, 0, 0, 0);
    // The gutter follows at once: a fourth digit would otherwise be cut off until the
    // editor is next resized.
    const QRect area = contentsRect();
    m_gutter->setGeometry(QRect(area.left(), area.top(), width, area.height()));
}

// Keeps the gutter in step with the viewport: scrolled by the same distance, or repainted over the
// same rows.
void ScriptEditor::updateGutter(const QRect &rect, int dy)
{
    if (dy != 0)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateGutterWidth();
}

void ScriptEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // The gutter is in no layout, so its height has to be set by hand on each resize.
    m_gutter->setGeometry(QRect(area.left(), area.top(), lineNumberAreaWidth(), area.height()));
}

void ScriptEditor::paintLineNumbers(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    const QPalette &pal = palette();
    painter.fillRect(event->rect(), pal.color(QPalette::Window));
    // Uses the editor's font, so the numbers share the height of the text lines.
    painter.setFont(font());
    const int numberWidth = m_gutter->width() - 6;
    const int lineHeight = fontMetrics().height();

    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; the content offset turns it into viewport
    // coordinates, which the gutter shares vertically. From there each top is the previous bottom,
    // and the walk ends below the area to repaint.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const int number = block.blockNumber() + 1;
            painter.setPen(number == m_errorLine ? kErrorNumber
                                                 : pal.color(QPalette::PlaceholderText));
            painter.drawText(0, top, numberWidth, lineHeight, Qt::AlignRight,
                             QString::number(number));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

// Rebuilds the whole list, because setExtraSelections replaces the earlier one. A mark left out
// here disappears.
void ScriptEditor::highlightLines()
{
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette &pal = palette();
    const bool dark = TextColours::isDark(pal);
    const QColor base = pal.color(QPalette::Base);
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection current;
        current.format.setBackground(
            scriptColourMix(pal.color(QPalette::Highlight), dark ? 0.18 : 0.10, base));
        current.format.setProperty(QTextFormat::FullWidthSelection, true);
        current.cursor = textCursor();
        // Drops the anchor so that the band marks the cursor's own line, not the extent of a
        // selection.
        current.cursor.clearSelection();
        selections.append(current);
    }
    if (m_errorLine > 0) {
        const QTextBlock block = document()->findBlockByNumber(m_errorLine - 1);
        if (block.isValid()) {
            QTextEdit::ExtraSelection error;
            error.format.setBackground(dark ? QColor(90, 30, 30) : QColor(255, 214, 214));
            error.format.setProperty(QTextFormat::FullWidthSelection, true);
            error.cursor = QTextCursor(block);
            selections.append(error);
        }
    }
    setExtraSelections(selections);
    // The red line number depends on the error line too.
    m_gutter->update();
}

void ScriptEditor::keyPressEvent(QKeyEvent *event)
{
    // Inserts four spaces at whatever column the cursor is in, replacing a selection. Tab with a
    // modifier goes to the base class.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        insertPlainText(QStringLiteral("    "));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The entries are enabled for the state at the moment of the call, so a menu is built for each
// use. The editor is its parent and would delete it if the caller did not.
QMenu *ScriptEditor::createContextMenu()
{
    auto *menu = new QMenu(this);
    const bool selected = textCursor().hasSelection();
    const auto add = [&](const QString &text, bool enabled, void (ScriptEditor::*slot)()) {
        QAction *action = menu->addAction(text, this, slot);
        action->setEnabled(enabled);
    };
    add(tr("Undo"), document()->isUndoAvailable(), &ScriptEditor::undo);
    add(tr("Redo"), document()->isRedoAvailable(), &ScriptEditor::redo);
    menu->addSeparator();
    add(tr("Cut"), selected && !isReadOnly(), &ScriptEditor::cut);
    add(tr("Copy"), selected, &ScriptEditor::copy);
    add(tr("Paste"), canPaste(), &ScriptEditor::paste);
    menu->addSeparator();
    add(tr("Select All"), true, &ScriptEditor::selectAll);
    return menu;
}

void ScriptEditor::contextMenuEvent(QContextMenuEvent *event)
{
    // Frees the menu once exec() returns; otherwise one menu per right click would stay with the
    // editor until it closed.
    std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

void ScriptEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // The formats and bands hold finished colours, not palette roles, so they do not follow a new
    // palette by themselves.
    if (event->type() == QEvent::PaletteChange) {
        m_highlighter->setPalette(palette());
        highlightLines();
    }
}
