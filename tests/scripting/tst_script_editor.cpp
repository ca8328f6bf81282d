/*
 * Drives ScriptEditor and its LuaHighlighter through their public calls and through simulated
 * keys, and reads the results back from the widgets. The editor tests follow one chain: a text, a
 * palette and an error line go in, and the extra selections, the gutter and the cursor show what
 * came of them. The highlighter tests turn the colours of each block back into letters with
 * maskOf() and compare these with expected masks, along with the block states that carry an open
 * string or comment to the next line. Expected restates the colours on its own, so it has to be
 * changed together with the highlighter's table.
 */
#include "scripting/script_editor.h"

#include "scripting/script_engine.h"
#include "ui/text_colours.h"

#include "support/test_support.h"

#include <QFontDatabase>
#include <QMenu>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Palettes given in full, so the test does not depend on the platform's own colours.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(239, 239, 239));
    p.setColor(QPalette::Base, QColor(255, 255, 255));
    p.setColor(QPalette::Text, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    return p;
}

// Window and Base are both dark here, as both are light in lightPalette(). The third palette in
// formats_data() mixes the two, so that the choice of a colour set and the check against the base
// can be told apart.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(220, 220, 220));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    return p;
}

QColor mix(const QColor &a, double share, const QColor &b)
{
    return QColor::fromRgbF(float(share * a.redF() + (1 - share) * b.redF()),
                            float(share * a.greenF() + (1 - share) * b.greenF()),
                            float(share * a.blueF() + (1 - share) * b.blueF()));
}

// The colours the highlighter must use for a palette, restated from the colour table.
struct Expected
{
    QColor keyword, api, string, comment, number;

    // The palette as a whole decides between the dark and the light set. After that each colour is
    // checked against the base and can end up as the plain text colour, so two fields of one
    // Expected may be equal.
    explicit Expected(const QPalette &p)
    {
        const bool dark = TextColours::isDark(p);
        const QColor base = p.color(QPalette::Base);
        const QColor text = p.color(QPalette::Text);
        const auto readable = [&](const QColor &c) {
            return TextColours::readableTextColor(c, base, text, 3.0);
        };
        keyword = readable(dark ? QColor(130, 170, 255) : QColor(0, 51, 179));
        api = readable(dark ? QColor(78, 201, 176) : QColor(0, 122, 110));
        string = readable(dark ? QColor(206, 145, 120) : QColor(163, 21, 21));
        // Comments have no fixed colour: 55 % of the text colour over the base, so they follow the
        // palette without a light and a dark variant.
        comment = readable(mix(text, 0.55, base));
        number = readable(dark ? QColor(181, 206, 168) : QColor(9, 134, 88));
    }
};

// One letter per character for the format the highlighter gave it: K keyword (bold),
// A API name, S string, C comment (italic), N number, '.' none, '?' anything else.
QString maskOf(const QTextBlock &block, const Expected &colours)
{
    // Characters that no format range covers keep the dot they start with.
    QString mask(block.text().size(), u'.');
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        const QColor c = range.format.foreground().color();
        QChar kind = u'?';
        // Colour alone is not enough. When keyword and string colours both fall back to the text
        // colour, only the weight of 700 tells K from S, so this test has to come before the one
        // for strings.
        if (c == colours.keyword && range.format.fontWeight() == 700)
            kind = u'K';
        else if (c == colours.api && !range.format.fontItalic())
            kind = u'A';
        else if (c == colours.string)
            kind = u'S';
        else if (c == colours.comment && range.format.fontItalic())
            kind = u'C';
        else if (c == colours.number)
            kind = u'N';
        // The second bound keeps a range that reaches past the block's text from writing outside
        // the mask.
        for (int i = range.start; i < range.start + range.length && i < mask.size(); ++i)
            mask[i] = kind;
    }
    return mask;
}

QString repeated(QChar c, int n)
{
    return QString(n, c);
}

// Meant for the red digits in the gutter. The pale background of the light error mark,
// 255/214/214, does not count because its green and blue are above 110, and black digits fail on
// red.
bool reddish(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110;
}

int reddishPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += reddish(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Joins with line breaks but ends without one, so n lines give n blocks. For n = 0 the text is
// empty, which a document still holds as one block.
QString lines(int n)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("x = %1").arg(i);
    return l.join(u'\n');
}

// A document laid out as the editor's is: only then does it report its changes, which is
// what the highlighter follows.
struct PlainDocument
{
    // The document owns the layout it is given and deletes it, so the struct needs no destructor.
    QTextDocument document;
    PlainDocument() { document.setDocumentLayout(new QPlainTextDocumentLayout(&document)); }
};

// Keeps the order of the selections, since marks() checks which mark is drawn last and not only
// which ones exist.
QList<QColor> selectionBackgrounds(const ScriptEditor &editor)
{
    QList<QColor> out;
    for (const QTextEdit::ExtraSelection &s : editor.extraSelections())
        out << s.format.background().color();
    return out;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration; a slot ending in _data fills
// the table, and its partner then runs once for each row. Each run builds its own editor or
// document, so rows do not depend on one another. What they share is process-wide state such as
// the clipboard, which contextMenu() therefore sets itself.
class TestScriptEditor : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void gutterWidth_data();
    void gutterWidth();
    void errorLine_data();
    void errorLine();
    void typingClearsTheMark();
    void marks_data();
    void marks();
    void goToLine_data();
    void goToLine();
    void tabKeys_data();
    void tabKeys();
    void contextMenu_data();
    void contextMenu();

    void scanner_data();
    void scanner();
    void wordLists();
    void formats_data();
    void formats();
    void paletteChangeRehighlights();
    void randomTextEnds();
};

void TestScriptEditor::construction()
{
    ScriptEditor editor;
    QCOMPARE(editor.objectName(), QStringLiteral("scriptEditor"));
    // The system's fixed-pitch font, raised to 10 points when smaller. What that font
    // resolves to, and whether fontconfig marks the face as monospaced, is the machine's.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(editor.font().family(), fixed.family());
    QCOMPARE(editor.font().families(), fixed.families());
    QCOMPARE(editor.font().styleHint(), fixed.styleHint());
    QCOMPARE(editor.font().fixedPitch(), fixed.fixedPitch());
    QCOMPARE(editor.font().pointSizeF(), qMax(fixed.pointSizeF(), 10.0));
    QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::NoWrap);
    // Measured in the editor's own font, so the font has to be in place before the tab distance is
    // worked out. Four blanks are also what the Tab key inserts, which keeps both kinds of
    // indentation aligned.
    QCOMPARE(editor.tabStopDistance(), 4 * QFontMetricsF(editor.font()).horizontalAdvance(u' '));
    QVERIFY(editor.highlighter());
    QCOMPARE(editor.highlighter()->document(), editor.document());
    // -1 stands for no marked line throughout the editor; valid lines count from 1.
    QCOMPARE(editor.errorLine(), -1);
    QCOMPARE(editor.gutter()->sizeHint().width(), editor.lineNumberAreaWidth());
}

// The gutter reserves room for at least three digits, so its width stays the same up to 999 lines
// and grows with the fourth digit at 1000.
void TestScriptEditor::gutterWidth_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("digits");
    QTest::newRow("empty") << 0 << 3;
    QTest::newRow("9 lines") << 9 << 3;
    QTest::newRow("999 lines") << 999 << 3;
    QTest::newRow("1000 lines") << 1000 << 4;
    QTest::newRow("10000 lines") << 10000 << 5;
}

void TestScriptEditor::gutterWidth()
{
    QFETCH(int, lineCount);
    QFETCH(int, digits);
    ScriptEditor editor;
    editor.resize(500, 300);
    editor.show();
    // The text is set after show() and no events are processed before the checks, so the gutter
    // and the viewport margin have to follow the new line count within this call.
    editor.setPlainText(lines(lineCount));
    // Width of the widest line number in nines plus a fixed 12: 1000 lines need 4 times the width
    // of a 9, plus 12.
    const int expected = digits * QFontMetrics(editor.font()).horizontalAdvance(u'9') + 12;
    QCOMPARE(editor.lineNumberAreaWidth(), expected);
    // The viewport starts after the gutter, and the gutter is as wide at once.
    QCOMPARE(editor.viewport()->geometry().left() - editor.contentsRect().left(), expected);
    QCOMPARE(editor.gutter()->width(), expected);
}

// The document has five lines, so 1 and 5 are the outermost valid values and 0 and 6 their nearest
// invalid neighbours. The invalid ones must leave no mark at all, not the previous one.
void TestScriptEditor::errorLine_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("marked");
    QTest::newRow("first") << 1 << 1;
    QTest::newRow("last") << 5 << 5;
    QTest::newRow("zero") << 0 << -1;
    QTest::newRow("minus one") << -1 << -1;
    QTest::newRow("past the end") << 6 << -1;
}

void TestScriptEditor::errorLine()
{
    QFETCH(int, line);
    QFETCH(int, marked);
    ScriptEditor editor;
    editor.setPalette(lightPalette());
    editor.setPlainText(lines(5));
    editor.setErrorLine(3); // a mark that an out-of-range value must clear
    editor.setErrorLine(line);
    QCOMPARE(editor.errorLine(), marked);
    const QList<QTextEdit::ExtraSelection> selections = editor.extraSelections();
    // The current line always has its selection in a writable editor; a valid error line adds a
    // second one.
    QCOMPARE(selections.size(), marked > 0 ? 2 : 1);
    if (marked > 0) {
        QCOMPARE(selections.last().cursor.blockNumber(), marked - 1);
        QCOMPARE(selections.last().format.background().color(), QColor(255, 214, 214));
        QVERIFY(selections.last().format.property(QTextFormat::FullWidthSelection).toBool());
    }
}

void TestScriptEditor::typingClearsTheMark()
{
    ScriptEditor editor;
    editor.setPalette(lightPalette());
    editor.resize(400, 300);
    editor.show();
    editor.setPlainText(lines(5));
    editor.setErrorLine(2);
    // Lets the pending updates run before the gutter is painted into an image.
    QCoreApplication::processEvents();
    QVERIFY2(reddishPixels(editor.gutter()->grab().toImage()) > 0, "the red number of line 2");

    // Neither moving the cursor nor re-colouring is an edit.
    editor.moveCursor(QTextCursor::End);
    // Colouring the text again touches the document without changing its characters. An editor
    // that took any change of the document for an edit would lose the mark here.
    editor.highlighter()->setPalette(lightPalette());
    QCoreApplication::processEvents();
    QCOMPARE(editor.errorLine(), 2);

    QTest::keyClick(&editor, Qt::Key_A);
    QCOMPARE(editor.errorLine(), -1);
    QCoreApplication::processEvents();
    QCOMPARE(selectionBackgrounds(editor).size(), 1);
    QCOMPARE(reddishPixels(editor.gutter()->grab().toImage()), 0);

    // An edit away from the cursor: the marks are rebuilt through the event queue, not
    // inside the document's change.
    editor.moveCursor(QTextCursor::Start);
    editor.setErrorLine(4);
    // A cursor of the document, not the editor's own, which stays at the start. No cursor movement
    // in the editor can therefore cause the marks to be rebuilt.
    QTextCursor elsewhere(editor.document());
    elsewhere.movePosition(QTextCursor::End);
    elsewhere.insertText(QStringLiteral("\nmore"));
    // Two steps are told apart here: the line number is gone at once, while the old red selection
    // is still in the list until the event queue has run. Code that needs the current state has to
    // ask errorLine(), not the selections.
    QCOMPARE(editor.errorLine(), -1);
    QCOMPARE(selectionBackgrounds(editor).size(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(selectionBackgrounds(editor).size(), 1);
}

void TestScriptEditor::marks_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QList<QColor>>("backgrounds");
    const QPalette light = lightPalette();
    const QPalette dark = darkPalette();
    // The current line is a faint highlight over the base: 10 % in the light palette gives about
    // 234/244/249, and 18 % in the dark one about 32/48/64.
    const QColor lightCurrent =
        mix(light.color(QPalette::Highlight), 0.10, light.color(QPalette::Base));
    const QColor darkCurrent =
        mix(dark.color(QPalette::Highlight), 0.18, dark.color(QPalette::Base));
    QTest::newRow("light") << light << false << QList<QColor>{lightCurrent, QColor(255, 214, 214)};
    QTest::newRow("dark") << dark << false << QList<QColor>{darkCurrent, QColor(90, 30, 30)};
    // A read-only editor does not mark the current line, so only the error mark remains.
    QTest::newRow("light, read-only") << light << true << QList<QColor>{QColor(255, 214, 214)};
    QTest::newRow("dark, read-only") << dark << true << QList<QColor>{QColor(90, 30, 30)};
}

void TestScriptEditor::marks()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, readOnly);
    QFETCH(QList<QColor>, backgrounds);
    ScriptEditor editor;
    editor.setPlainText(lines(4));
    editor.setReadOnly(readOnly);
    // The palette changes after the text and the read-only flag are set, so the colours have to be
    // taken from the palette in force when the mark is made.
    editor.setPalette(palette);
    editor.setErrorLine(3);
    QCOMPARE(selectionBackgrounds(editor), backgrounds);
    // The error mark comes last, so it is drawn over the current line's.
    QCOMPARE(editor.extraSelections().last().cursor.blockNumber(), 2);
}

// The cursor starts in block 4 of ten lines. Values below 1 go to the first line, but a line past
// the end leaves the cursor alone instead of going to the last one.
void TestScriptEditor::goToLine_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("block");
    QTest::newRow("zero is the first") << 0 << 0;
    QTest::newRow("negative is the first") << -3 << 0;
    QTest::newRow("third") << 3 << 2;
    QTest::newRow("last") << 10 << 9;
    QTest::newRow("past the end stays") << 11 << 4;
}

void TestScriptEditor::goToLine()
{
    QFETCH(int, line);
    QFETCH(int, block);
    ScriptEditor editor;
    editor.show();
    editor.setPlainText(lines(10));
    QTextCursor cursor(editor.document()->findBlockByNumber(4));
    // The end of the line, not its start, so that staying put and jumping to column 0 give
    // different results. Each line holds five characters and a break, so the position is 4 * 6 + 5
    // = 29.
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    const int positionBefore = editor.textCursor().position();
    editor.goToLine(line);
    QCOMPARE(editor.textCursor().blockNumber(), block);
    if (line <= 10)
        QCOMPARE(editor.textCursor().positionInBlock(), 0);
    else
        QCOMPARE(editor.textCursor().position(), positionBefore);
}

// Qt reports Shift+Tab as Key_Backtab, hence the separate key code. Key and modifiers travel
// through the table as int and are cast back in the test.
void TestScriptEditor::tabKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("blanks");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << false;
}

// A plain QPlainTextEdit gets the same keys as a yardstick. Only an unmodified Tab is special; for
// the other combinations the editor must end with whatever text the base class produces.
void TestScriptEditor::tabKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, blanks);
    ScriptEditor editor;
    QPlainTextEdit plain;
    for (QPlainTextEdit *e : {static_cast<QPlainTextEdit *>(&editor), &plain}) {
        e->setPlainText(QStringLiteral("ab"));
        e->moveCursor(QTextCursor::End);
        QTest::keyClick(e, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    // Tab inserts four blanks wherever the cursor is. After "ab" that makes column 6; filling up
    // to the next multiple of four would add only two.
    if (blanks)
        QCOMPARE(editor.toPlainText(), QStringLiteral("ab    "));
    else
        QCOMPARE(editor.toPlainText(), plain.toPlainText());
}

void TestScriptEditor::contextMenu_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("enabled"); // Undo Redo Cut Copy Paste SelectAll, 1 enabled
    QTest::newRow("fresh") << false << false << false << QStringLiteral("00001-1");
    QTest::newRow("after an edit") << false << false << true << QStringLiteral("10001-1");
    QTest::newRow("selection") << false << true << false << QStringLiteral("00111-1");
    QTest::newRow("read-only selection") << true << true << false << QStringLiteral("00010-1");
}

void TestScriptEditor::contextMenu()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, select);
    QFETCH(bool, edit);
    QFETCH(QString, enabled);
    // Whether Paste is enabled depends on the clipboard, so it gets a text of its own.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    ScriptEditor editor;
    editor.setPlainText(QStringLiteral("print(1)"));
    // setPlainText() leaves nothing to undo, so Undo becomes available only through the typed key.
    if (edit) {
        editor.moveCursor(QTextCursor::End);
        QTest::keyClick(&editor, Qt::Key_X);
    }
    if (select)
        editor.selectAll();
    // Has to follow the typing, because a read-only editor would ignore the key.
    editor.setReadOnly(readOnly);
    // The caller owns the menu that createContextMenu() returns.
    std::unique_ptr<QMenu> menu(editor.createContextMenu());
    QStringList texts;
    QString states;
    // Builds one character per entry, separators included. A fresh editor gives "00-001-1"; the
    // first separator is then cut out, which leaves the "00001-1" of the table.
    for (QAction *a : menu->actions()) {
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        states += a->isSeparator() ? QStringLiteral("-") : QString(a->isEnabled() ? u'1' : u'0');
    }
    QCOMPARE(texts, (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All"}));
    states.remove(2, 1); // one separator between Redo and Cut
    QCOMPARE(states, enabled);
}

// ---- highlighter ----

void TestScriptEditor::scanner_data()
{
    // Each row holds one entry per line in all three columns. A state of 0 means nothing is open
    // at the end of the line; 256 plus the level marks an open long string and 512 plus the level
    // an open long comment, the level being the number of equals signs. So [==[ leaves 258 and
    // --[==[ leaves 514.
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QList<int>>("states");

    const auto row = [](const char *name, QStringList text, QStringList masks, QList<int> states) {
        QTest::newRow(name) << text << masks << states;
    };
    row("keywords, API names and numbers", {"local x = send(1) -- go"}, {"KKKKK.....AAAA.N..CCCCC"},
        {0});
    // A name after a single dot is a field and does not get the API colour, yet a keyword such as
    // end keeps its own there. Two dots join texts, so print after them is an API name again.
    row("names after a single dot", {"port.name string.format a.end x..print"},
        {"AAAA" + QString(22, u'.') + "KKK....AAAAA"}, {0});
    row("API name that is a field stays plain", {"t.send"}, {"......"}, {0});
    // The minus in 1e-5 is not part of the number, which splits it into 1e and 5. Letters right
    // after a digit are coloured with it, as in 9z.
    row("numbers", {"0x1F 3.14 1e10 1e-5 9z"}, {"NNNN.NNNN.NNNN.NN.N.NN"}, {0});
    // The escaped quote does not end the first string, which makes it six characters long, and a
    // string left open is coloured up to the end of its line.
    row("short strings", {"a = \"x\\\"y\" .. 'z' .. \"open"}, {"....SSSSSS....SSS....SSSSS"}, {0});
    row("short string never continues", {"s = 'abc", "end"}, {"....SSSS", "KKK"}, {0, 0});
    row("long string on one line", {"x = [==[ a ]] b ]==] y"}, {"....SSSSSSSSSSSSSSSS.."}, {0});
    row("long string over lines", {"s = [[", "abc", "]] .. n"}, {"....SS", "SSS", "SS....."},
        {256, 256, 0});
    row("long string with level 2", {"[==[", "]] ]=] still", "]==]x"},
        {"SSSS", "SSSSSSSSSSSS", "SSSS."}, {258, 258, 0});
    row("long comment over lines", {"--[==[ a ]] b", "c ]==] end"}, {"CCCCCCCCCCCCC", "CCCCCC.KKK"},
        {514, 0});
    row("long comment on one line", {"--[[ a ]] local"}, {"CCCCCCCCC.KKKKK"}, {0});
    row("dash bracket at the end is a line comment", {"x --[", "y"}, {"..CCC", "."}, {0, 0});
    // After --[ a second bracket, with only equals signs between, is needed to open a long
    // comment. Without it the comment ends with the line and the state stays 0, so the following
    // end is a keyword again.
    row("dash bracket letter is a line comment", {"--[x ]]", "--[=x", "--[==", "end"},
        {"CCCCCCC", "CCCCC", "CCCCC", "KKK"}, {0, 0, 0, 0});
    row("brackets that open nothing", {"t[1] = u[=x [=", "end"}, {"..N...........", "KKK"}, {0, 0});
    row("a comment in a string and quotes in a comment", {"'--' [[ -- ]] -- 'a' \"b\""},
        {"SSSS.SSSSSSSS.CCCCCCCCCC"}, {0});
    row("a string left open by a comment's end", {"--[[", "x]] 'y'"}, {"CCCC", "CCC.SSS"},
        {512, 0});
    row("non-ASCII names and digits", {"名前 = 1 .. \u0663x"}, {".....N....NN"}, {0});
    // An empty line has no characters to colour, but its state still has to be passed on, or the
    // closing brackets on the third line would be read as code.
    row("an empty line keeps the state", {"[[", "", "]]"}, {"SS", "", "SS"}, {256, 256, 0});

    // Levels beyond the low 8 bits still find their own closing bracket, as a string.
    const QString open300 = u'[' + repeated(u'=', 300) + u'[';
    const QString close300 = u']' + repeated(u'=', 300) + u']';
    // The level has to be packed with care: plain addition would give 256 + 300 = 556, which is
    // also 512 + 44, a comment of level 44. The opening and closing brackets are 300 equals signs
    // plus two brackets long, hence 302.
    row("level 300", {open300, "x ]] ]=] end", close300 + " end"},
        {repeated(u'S', 302), repeated(u'S', 12), repeated(u'S', 302) + ".KKK"},
        {LuaHighlighter::longBracketState(256, 300), LuaHighlighter::longBracketState(256, 300),
         0});
    // Plain addition would give 768 here, the string and the comment bit at once. The mask has 260
    // characters: two dashes, two brackets and 256 equals signs.
    row("comment of level 256", {"--[" + repeated(u'=', 256) + "[", "]]"},
        {repeated(u'C', 260), "CC"},
        {LuaHighlighter::longBracketState(512, 256), LuaHighlighter::longBracketState(512, 256)});
}

void TestScriptEditor::scanner()
{
    QFETCH(QStringList, text);
    QFETCH(QStringList, masks);
    QFETCH(QList<int>, states);
    PlainDocument plain;
    QTextDocument &document = plain.document;
    LuaHighlighter highlighter(&document);
    const QPalette palette = lightPalette();
    highlighter.setPalette(palette);
    // The formats are read right after this call without running the event loop, so the
    // highlighter has to colour the blocks while the text is being set.
    document.setPlainText(text.join(u'\n'));
    const Expected colours(palette);
    QStringList gotMasks;
    QList<int> gotStates;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        gotMasks << maskOf(b, colours);
        gotStates << b.userState();
    }
    QCOMPARE(gotMasks, masks);
    QCOMPARE(gotStates, states);
}

void TestScriptEditor::wordLists()
{
    // The 22 keywords, restated; the API names are the sandbox's own list.
    const QStringList keywords = {"and",   "break", "do",       "else", "elseif", "end",
                                  "false", "for",   "function", "goto", "if",     "in",
                                  "local", "nil",   "not",      "or",   "repeat", "return",
                                  "then",  "true",  "until",    "while"};
    const QStringList api = ScriptEngine::apiNames();
    // A new API function changes this count and the one in the engine's apiNames() test.
    QCOMPARE(api.size(), 35);
    QVERIFY(api.contains(QStringLiteral("port")));
    PlainDocument plain;
    QTextDocument &document = plain.document;
    LuaHighlighter highlighter(&document);
    const QPalette palette = lightPalette();
    highlighter.setPalette(palette);
    // One word per line, so each block holds a single token and its mask is one letter repeated.
    // The checks below walk the blocks in the same order as the joined lists.
    document.setPlainText(
        (keywords + api + QStringList{"End", "Print", "ports", "_send"}).join(u'\n'));
    const Expected colours(palette);
    QTextBlock b = document.begin();
    for (const QString &word : keywords) {
        QCOMPARE(maskOf(b, colours), repeated(u'K', word.size()));
        b = b.next();
    }
    for (const QString &word : api) {
        QCOMPARE(maskOf(b, colours), repeated(u'A', word.size()));
        b = b.next();
    }
    // Exact and case-sensitive.
    for (; b.isValid(); b = b.next())
        QCOMPARE(maskOf(b, colours), repeated(u'.', b.text().size()));
}

void TestScriptEditor::formats_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("textFallback"); // keyword and string fall back to the text
    QTest::newRow("light") << lightPalette() << false;
    QTest::newRow("dark") << darkPalette() << false;
    // A light window around a dark base: the light keyword and string colours do not stand
    // out from the base, so they fall back to the text colour.
    QPalette odd = lightPalette();
    // Only Base and Text change; Window stays light, so the light colour set is chosen although
    // the text sits on a nearly black base.
    odd.setColor(QPalette::Base, QColor(20, 20, 20));
    odd.setColor(QPalette::Text, QColor(250, 250, 250));
    QTest::newRow("light window, dark base") << odd << true;
}

void TestScriptEditor::formats()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, textFallback);
    PlainDocument plain;
    QTextDocument &document = plain.document;
    LuaHighlighter highlighter(&document);
    highlighter.setPalette(palette);
    document.setPlainText(QStringLiteral("if send 's' -- c\n12"));
    const Expected colours(palette);
    // In the fallback row keyword and string share one colour, and the mask still shows K and S
    // because keywords are bold.
    QCOMPARE(maskOf(document.begin(), colours), QStringLiteral("KK.AAAA.SSS.CCCC"));
    QCOMPARE(maskOf(document.lastBlock(), colours), QStringLiteral("NN"));
    if (textFallback) {
        const QColor text = palette.color(QPalette::Text);
        QCOMPARE(colours.keyword, text);
        QCOMPARE(colours.string, text);
    } else {
        QVERIFY(colours.keyword != palette.color(QPalette::Text));
        QVERIFY(colours.string != palette.color(QPalette::Text));
    }
}

void TestScriptEditor::paletteChangeRehighlights()
{
    ScriptEditor editor;
    editor.setPalette(lightPalette());
    editor.setPlainText(QStringLiteral("local s = [[\nx]]"));
    const Expected light(lightPalette());
    const Expected dark(darkPalette());
    QCOMPARE(maskOf(editor.document()->begin(), light), QStringLiteral("KKKKK.....SS"));
    // The text is not set again, so the palette change alone has to colour it anew. The second
    // block shows that the open long string is carried over in that pass as well.
    editor.setPalette(darkPalette());
    QCOMPARE(maskOf(editor.document()->begin(), dark), QStringLiteral("KKKKK.....SS"));
    QCOMPARE(maskOf(editor.document()->lastBlock(), dark), QStringLiteral("SSS"));
    // No error line is set, so the first selection is the current line's. It has to change along
    // with the text colours.
    const QColor current = editor.extraSelections().first().format.background().color();
    QCOMPARE(current, mix(darkPalette().color(QPalette::Highlight), 0.18,
                          darkPalette().color(QPalette::Base)));
}

void TestScriptEditor::randomTextEnds()
{
    // Text made of the scanner's special characters, with fixed seeds: every line gets a
    // state the scanner can read back, and the whole document is highlighted.
    const QString alphabet = QStringLiteral("[[]]==--\"'\\ab_9.x \u00E9\u0663");
    for (quint32 seed : {1u, 2u, 3u, 38u}) {
        QRandomGenerator rng(seed);
        QString text;
        // About one character in 40 is a line break, which gives around 1500 lines of very uneven
        // length.
        for (int i = 0; i < 60000; ++i)
            text += rng.bounded(40) == 0 ? QChar(u'\n') : alphabet.at(rng.bounded(alphabet.size()));
        QTextDocument document;
        LuaHighlighter highlighter(&document);
        document.setPlainText(text);
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            const int state = b.userState();
            QVERIFY2(state == 0 || (state & (LuaHighlighter::kLongString |
                                             LuaHighlighter::kLongComment)) != 0,
                     qPrintable(QString::number(state)));
        }
    }
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included here.
PELORIN_TEST_MAIN(TestScriptEditor)
#include "tst_script_editor.moc"
