#pragma once

#include <QColor>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QMenu;
class QPaintEvent;

// share × a + (1 − share) × b per red, green and blue channel in floating point, fully
// opaque: the blends of the editor's marks and of the Scripts window's muted text.
QColor scriptColourMix(const QColor &a, double share, const QColor &b);

// Colours Lua source one line at a time: keywords, the script API's names, strings,
// comments and numbers. Long strings and long comments carry over to the next lines through
// the block state (0 outside, 256 + n inside a long string and 512 + n inside a long comment
// of level n). The colours follow the palette's light or dark appearance and fall back to
// the text colour where they would not stand out from the background.
class LuaHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    static constexpr int kLongString = 256;
    static constexpr int kLongComment = 512;

    explicit LuaHighlighter(QTextDocument *document);

    // Recomputes the five formats for the palette and highlights the whole document again.
    void setPalette(const QPalette &palette);

    // The block state of a line that ends inside a long bracket of `level` (kLongString or
    // kLongComment as `kind`), and the level such a state carries.
    static int longBracketState(int kind, int level);
    static int longBracketLevel(int state);

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_keyword;
    QTextCharFormat m_api;
    QTextCharFormat m_string;
    QTextCharFormat m_comment;
    QTextCharFormat m_number;
};

// The Lua editor of the Scripts window: a plain-text editor with a line-number gutter, a
// mark on the cursor's line, a mark on the line of the last script error (cleared by the
// first edit), go-to-line, a Tab key that inserts four blanks and its own context menu.
// It knows nothing of scripts or runs; the window sets the error line.
class ScriptEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ScriptEditor(QWidget *parent = nullptr);

    // Moves the cursor to the start of 1-based `line` (below 1: line 1; past the end:
    // nothing), centres it and takes the keyboard focus.
    void goToLine(int line);
    // Marks 1-based `line`; a line below 1 or past the last clears the mark.
    void setErrorLine(int line);
    int errorLine() const { return m_errorLine; }

    int lineNumberAreaWidth() const;
    void paintLineNumbers(QPaintEvent *event);
    void updateGutter(const QRect &rect, int dy);
    void updateGutterWidth();
    void highlightLines();

    LuaHighlighter *highlighter() const { return m_highlighter; }
    QWidget *gutter() const { return m_gutter; }
    // The context menu as it stands now (the caller owns it).
    QMenu *createContextMenu();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *m_gutter = nullptr;
    LuaHighlighter *m_highlighter = nullptr;
    int m_errorLine = -1;
};
