/*
 * Drives the rule editor and the rule list dialog through their widgets, and checks both what a
 * person would see and the rule or config handed back. The helpers ahead of the test class build
 * rules, find widgets by object name and wrap each dialog in a small struct, so a test sets
 * fields, clicks, and then reads labels, cells or config(). Editors opened from the list are
 * answered by FakePrompts, whose answer has to be installed before the click that opens them. Hit
 * counts come from a real engine fed with fixed input and passed to the list dialog by pointer, so
 * it is declared ahead of the dialog and outlives it. Larger sets of cases are tables: a slot
 * ending in _data fills the rows for the slot of the same name.
 */
#include "automation/auto_reply_dialog.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>

using testsupport::FakePrompts;

namespace {

// Compared as the complete style sheet text, so another spelling of the same colour would fail
// too. The faulty row test checks the same colour as 192, 57, 43.
const QString kRed = QStringLiteral("color: #c0392b;");

// Fields that are not passed keep the defaults of AutoReplyRule, so a test sets format, delay or
// limits on the returned rule. The name comes last because the hex and regular expression helpers
// leave it empty.
AutoReplyRule makeRule(AutoReplyMatch match, const QString &pattern, const QString &reply,
                       const QString &name = {})
{
    AutoReplyRule r;
    r.name = name;
    r.match = match;
    r.pattern = pattern;
    r.reply = reply;
    return r;
}

AutoReplyRule textRule(const QString &name, const QString &pattern, const QString &reply = {})
{
    return makeRule(AutoReplyMatch::Text, pattern, reply, name);
}

AutoReplyRule hexRule(const QString &pattern, const QString &reply = {})
{
    return makeRule(AutoReplyMatch::Hex, pattern, reply);
}

AutoReplyRule regexRule(const QString &pattern, const QString &reply = {})
{
    return makeRule(AutoReplyMatch::RegularExpression, pattern, reply);
}

// Logs the object name before returning null, so that a renamed or missing widget can be told from
// the test output.
template <class T> T *child(const QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qWarning("no child %s", name);
    return w;
}

// What a tool tip shows a person: Qt reads text that looks like markup as rich text.
QString shownToolTip(const QString &toolTip)
{
    // Comparing what is displayed, not the raw string, lets the dialog either escape a message or
    // leave it alone: both pass as long as the reader sees the same characters.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument doc;
    doc.setHtml(toolTip);
    return doc.toPlainText();
}

// Clicks OK the way a person would: nothing happens while it is disabled.
int clickOk(QDialog *dialog)
{
    // The result is preset because click() on a disabled button does nothing, and a result left
    // from earlier would then be returned as if this click had caused it.
    dialog->setResult(QDialog::Rejected);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    return dialog->result();
}

// Builds the rule editor without showing it. Setting a value through a widget still emits its
// signals, so the live checks run just as they do for typing.
struct RuleEditor
{
    explicit RuleEditor(const AutoReplyRule &rule = {}, const QString &rx = QStringLiteral("UTF-8"),
                        const QString &tx = QStringLiteral("UTF-8"))
        : dialog(rule, rx, tx)
    {}
    QComboBox *box(const char *name) { return child<QComboBox>(&dialog, name); }
    QLineEdit *line(const char *name) { return child<QLineEdit>(&dialog, name); }
    QLabel *label(const char *name) { return child<QLabel>(&dialog, name); }
    QSpinBox *spin(const char *name) { return child<QSpinBox>(&dialog, name); }
    QPushButton *ok()
    {
        return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    }
    // Picks the entry by its stored number, not by position or label. A number without an entry
    // makes findData return -1, which leaves the box with no selection.
    void setCombo(const char *name, int value)
    {
        QComboBox *b = box(name);
        b->setCurrentIndex(b->findData(value));
    }
    AutoReplyRuleDialog dialog;
};

// Three rules whose hit counts on a real engine are 5, 3 and 1.
struct CountedRules
{
    CountedRules()
    {
        config.rules = {textRule(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("1")),
                        textRule(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("2")),
                        textRule(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("3"))};
        engine.setConfig(config, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
        // Each letter matches exactly one rule, so five a, three b and one c give the counts. As
        // the three numbers differ, a test can tell which count moved with which rule.
        engine.feed("aaaaabbbc", QString(), 0);
    }
    // Kept beside the engine so that a dialog can be opened on the same rules in the same order;
    // the engine's hit counts are asked for by rule index.
    AutoReplyConfig config;
    AutoReplyEngine engine;
};

// Wraps the list dialog together with its table, which is looked up once the dialog has built its
// children. Table items are fetched afresh on each call instead of being kept, because the dialog
// replaces them when it rebuilds its rows.
struct ListDialog
{
    ListDialog(const AutoReplyConfig &config, const AutoReplyEngine *engine = nullptr,
               const QString &rx = QStringLiteral("UTF-8"),
               const QString &tx = QStringLiteral("UTF-8"))
        : dialog(QStringLiteral("1: /dev/ttyUSB0"), config, engine, rx, tx)
    {
        table = child<QTableWidget>(&dialog, "autoReplyTable");
    }
    QPushButton *button(const char *name) { return child<QPushButton>(&dialog, name); }
    void select(int row) { table->selectRow(row); }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
        return out;
    }
    // Reads the config rather than the table, so that a test can compare the two and notice when
    // they drift apart.
    QStringList names() const
    {
        QStringList out;
        for (const AutoReplyRule &r : dialog.config().rules)
            out << r.name;
        return out;
    }
    int selectedRow() const
    {
        const auto ranges = table->selectedRanges();
        return ranges.isEmpty() ? -1 : ranges.first().topRow();
    }
    // Both inputs are set before the click, since the click is what runs the test. Setting the hex
    // box on each call also clears a tick left by an earlier one.
    QString test(const QString &input, bool hex = false)
    {
        child<QLineEdit>(&dialog, "autoReplyTestInput")->setText(input);
        child<QCheckBox>(&dialog, "autoReplyTestHexBox")->setChecked(hex);
        button("autoReplyTestButton")->click();
        return child<QPlainTextEdit>(&dialog, "autoReplyTestResult")->toPlainText();
    }
    // Clicks the On box of a row where a person would, on its check indicator.
    void clickOnBox(int row)
    {
        // The position of the indicator depends on the style, so the style is asked for it, given
        // the cell's rectangle and the flag that says the item has a check box. Without that flag
        // the style reserves no room for one. The dialog has to be shown first, as the cell's
        // rectangle comes from the laid-out table.
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = cell;
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the table around it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
    }
    AutoReplyDialog dialog;
    QTableWidget *table = nullptr;
};

} // namespace

// The slots up to the rule list heading work on the editor alone, the later ones on the list
// dialog, with FakePrompts where an editor may open. No dialog is shared between slots, so they do
// not depend on the order they run in.
class TestAutoReplyDialog : public QObject
{
    Q_OBJECT

private slots:
    // ----- rule editor -----

    void editorForm()
    {
        RuleEditor e;
        QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Auto Reply Rule"));
        QVERIFY(e.dialog.width() >= 520);
        QStringList groups;
        // The comparison below includes the order in which findChildren meets the boxes, so it
        // also fails when groups are created in a different order.
        for (const QGroupBox *g : e.dialog.findChildren<QGroupBox *>())
            groups << g->title();
        QCOMPARE(groups, QStringList({QStringLiteral("When this port receives"),
                                      QStringLiteral("Reply with"),
                                      QStringLiteral("Simulate an unreliable device")}));

        // Writes each entry as label=number, so that one comparison covers the wording, the order
        // and the value a rule stores. "CRC-32=5", for example, means that choosing CRC-32 puts 5
        // into the rule's checksum.
        auto items = [](QComboBox *b) {
            QStringList out;
            for (int i = 0; i < b->count(); ++i)
                out << QStringLiteral("%1=%2").arg(b->itemText(i)).arg(b->itemData(i).toInt());
            return out;
        };
        QCOMPARE(items(e.box("autoReplyMatchBox")),
                 QStringList({"Text=0", "Hex=1", "Wildcard=2", "Regular expression=3"}));
        QCOMPARE(items(e.box("autoReplyFormatBox")), QStringList({"Text=0", "Hex=1"}));
        QCOMPARE(items(e.box("autoReplyChecksumBox")),
                 QStringList({"None=0", "Checksum-8 (SUM)=1", "XOR (BCC)=2", "CRC-8=3",
                              "CRC-16/MODBUS=4", "CRC-32=5"}));
        QCOMPARE(e.line("autoReplyNameEdit")->placeholderText(),
                 QStringLiteral("Optional, e.g. Version query"));
        QCOMPARE(e.line("autoReplyReplyEdit")->placeholderText(),
                 QStringLiteral("Leave empty to stay silent on a match"));
        QVERIFY(!e.label("autoReplySyntaxHint")->isEnabled());

        // Texts the spin boxes show at their bounds and in between.
        QSpinBox *everyN = e.spin("autoReplyEveryNBox");
        QCOMPARE(everyN->minimum(), 1);
        QCOMPARE(everyN->maximum(), 1000);
        // At its minimum of 1 the box shows words in place of a number; from 2 upwards the number
        // appears between a prefix and a suffix.
        QCOMPARE(everyN->text(), QStringLiteral("Every match"));
        everyN->setValue(3);
        QCOMPARE(everyN->text(), QStringLiteral("1 in 3 matches"));
        // 0 lies below the minimum, so the box takes 1 and a rule cannot leave the editor with a
        // zero here.
        everyN->setValue(0);
        QCOMPARE(everyN->value(), 1);
        QCOMPARE(everyN->toolTip(),
                 QStringLiteral("3 = stay silent twice, answer the third time; tests a host's "
                                "retries."));

        QSpinBox *stop = e.spin("autoReplyStopAfterBox");
        QCOMPARE(stop->maximum(), 1000000);
        // A new rule has no limit, and the box says so in words instead of showing a 0 that could
        // be read as "stop at once".
        QCOMPARE(stop->text(), QStringLiteral("No limit"));
        stop->setValue(2);
        QCOMPARE(stop->text(), QStringLiteral("2 match(es)"));
        QCOMPARE(stop->toolTip(), QStringLiteral("After this many matches the rule stops "
                                                 "matching, and the rules below it take over."));

        QSpinBox *drop = e.spin("autoReplyDropBox");
        QCOMPARE(drop->maximum(), 100);
        drop->setValue(40);
        QCOMPARE(drop->text(), QStringLiteral("40 %"));

        QSpinBox *delay = e.spin("autoReplyDelayBox");
        QCOMPARE(delay->maximum(), 600000);
        QCOMPARE(delay->text(), QStringLiteral("0 ms"));
        // One step is 10 ms, so 0 becomes 10. At 600000 a further step changes nothing: the value
        // neither passes the bound nor wraps round to 0.
        delay->stepUp();
        QCOMPARE(delay->value(), 10);
        delay->setValue(600000);
        delay->stepUp();
        QCOMPARE(delay->value(), 600000);

        // The previews show error texts and byte lists literally, never as markup.
        QCOMPARE(e.label("autoReplyPatternPreview")->textFormat(), Qt::PlainText);
        QCOMPARE(e.label("autoReplyReplyPreview")->textFormat(), Qt::PlainText);
    }

    // Stored values outside a field's range come in at the nearest bound; choices without
    // an entry show the first one.
    void editorClampsStoredValues_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("everyN");
        QTest::addColumn<int>("drop");
        QTest::addColumn<int>("maxHits");
        QTest::addColumn<int>("checksum");
        QTest::addColumn<int>("match");
        QTest::addColumn<int>("format");
        QTest::addColumn<AutoReplyRule>("expected");

        // Serves as the base for all three expected rules; fields that are not set here keep their
        // defaults, including the first entry of each choice.
        AutoReplyRule low;
        low.delayMs = 0;
        low.everyN = 1;
        low.dropPercent = 0;
        low.maxHits = 0;
        QTest::newRow("below") << -5 << 0 << -1 << -3 << -1 << -1 << -1 << low;
        // Copied from the low rule on purpose: the numbers stop at the upper bounds, but checksum
        // 9, match 4 and format 2 have no entry and fall back to the first one, not to the last.
        AutoReplyRule high = low;
        high.delayMs = 600000;
        high.everyN = 1000;
        high.dropPercent = 100;
        high.maxHits = 1000000;
        QTest::newRow("above") << 700000 << 5000 << 150 << 2000000 << 9 << 4 << 2 << high;
        // Values exactly on the bounds, and the last entry of each choice, must come back
        // unchanged. This catches a limit that is off by one.
        AutoReplyRule inside = low;
        inside.delayMs = 600000;
        inside.everyN = 1000;
        inside.dropPercent = 100;
        inside.maxHits = 1000000;
        inside.checksum = 5;
        inside.match = AutoReplyMatch::RegularExpression;
        inside.replyFormat = 1;
        QTest::newRow("at the bounds") << 600000 << 1000 << 100 << 1000000 << 5 << 3 << 1 << inside;
    }
    void editorClampsStoredValues()
    {
        QFETCH(int, delay);
        QFETCH(int, everyN);
        QFETCH(int, drop);
        QFETCH(int, maxHits);
        QFETCH(int, checksum);
        QFETCH(int, match);
        QFETCH(int, format);
        QFETCH(AutoReplyRule, expected);
        AutoReplyRule r;
        r.delayMs = delay;
        r.everyN = everyN;
        r.dropPercent = drop;
        r.maxHits = maxHits;
        r.checksum = checksum;
        // The cast lets the rule carry numbers such as -1 or 4 that stand for no kind of match.
        r.match = AutoReplyMatch(match);
        r.replyFormat = format;
        // No widget is touched between opening and reading, so the limits have to be applied while
        // the stored rule is loaded into the fields.
        RuleEditor e(r);
        QCOMPARE(e.dialog.rule(), expected);
    }

    // rule() hands every field back where it belongs: the enabled flag as it came in, the
    // name trimmed, pattern and reply exactly as typed.
    void editorRule()
    {
        AutoReplyRule r;
        r.enabled = false;
        r.name = QStringLiteral("  Version query \t");
        r.match = AutoReplyMatch::Wildcard;
        r.pattern = QStringLiteral(" VER*? ");
        r.replyFormat = 1;
        r.reply = QStringLiteral(" 01 02 ");
        r.delayMs = 250;
        r.checksum = 4;
        r.maxHits = 7;
        r.everyN = 3;
        r.dropPercent = 40;
        RuleEditor e(r);
        AutoReplyRule expected = r;
        // Only the name loses its outer blanks. In a pattern or a reply a blank is a byte to match
        // or to send, so trimming there would change what the rule does.
        expected.name = QStringLiteral("Version query");
        QCOMPARE(e.dialog.rule(), expected);

        // Edited through the widgets.
        e.line("autoReplyNameEdit")->setText(QStringLiteral(" New "));
        e.setCombo("autoReplyMatchBox", 3);
        e.line("autoReplyPatternEdit")->setText(QStringLiteral(" x "));
        e.setCombo("autoReplyFormatBox", 0);
        e.line("autoReplyReplyEdit")->setText(QStringLiteral(" y "));
        e.setCombo("autoReplyChecksumBox", 2);
        e.spin("autoReplyDelayBox")->setValue(30);
        e.spin("autoReplyEveryNBox")->setValue(4);
        e.spin("autoReplyDropBox")->setValue(5);
        e.spin("autoReplyStopAfterBox")->setValue(9);
        // The values follow the declaration order of AutoReplyRule: after the reply come delay 30,
        // checksum 2, stop after 9, one in 4, and drop 5. Inserting or moving a member there
        // shifts them. The leading false is the flag the rule came in with, which none of the
        // edits above touches.
        expected = AutoReplyRule{false,
                                 QStringLiteral("New"),
                                 AutoReplyMatch::RegularExpression,
                                 QStringLiteral(" x "),
                                 0,
                                 QStringLiteral(" y "),
                                 30,
                                 2,
                                 9,
                                 4,
                                 5};
        QCOMPARE(e.dialog.rule(), expected);
    }

    void matchNames_data()
    {
        QTest::addColumn<int>("match");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << QStringLiteral("Text");
        QTest::newRow("1") << 1 << QStringLiteral("Hex");
        QTest::newRow("2") << 2 << QStringLiteral("Wildcard");
        QTest::newRow("3") << 3 << QStringLiteral("Regular expression");
        // 4 and -1 lie just outside the known values on either side and must give an empty name,
        // not that of a neighbour.
        QTest::newRow("4") << 4 << QString();
        QTest::newRow("-1") << -1 << QString();
    }
    void matchNames()
    {
        QFETCH(int, match);
        QFETCH(QString, name);
        QCOMPARE(matchName(AutoReplyMatch(match)), name);
    }

    // The live checks. Each row opens the editor on a rule and then edits fields through the
    // widgets ("field=value", in order), then reads what the editor shows.
    void editorChecks_data()
    {
        QTest::addColumn<QString>("receiveEncoding");
        QTest::addColumn<QString>("sendEncoding");
        QTest::addColumn<AutoReplyRule>("start");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("patternPreview");
        QTest::addColumn<bool>("patternRed");
        QTest::addColumn<QString>("replyPreview");
        QTest::addColumn<bool>("replyRed");
        QTest::addColumn<bool>("checksumEnabled");
        QTest::addColumn<bool>("ok");

        // The four hints differ by kind of match, so comparing the hint in each row also shows
        // that it follows the match box.
        const QString utf8 = QStringLiteral("UTF-8");
        const QString textHint =
            QStringLiteral("Exact text. \\r \\n \\t and \\xHH stand for the bytes they name.");
        const QString hexHint =
            QStringLiteral("Bytes in hex, e.g. 01 03 ?? ?? 00 02. ?? matches any byte.");
        const QString wildHint = QStringLiteral("Text where * matches any run of bytes and ? "
                                                "exactly one. Use \\x2A for a literal *.");
        const QString regexHint =
            QStringLiteral("A Perl-compatible regular expression, run over the received bytes.");
        const QString silent = QStringLiteral("Nothing is sent: a match is swallowed, and the "
                                              "rules below it do not see those bytes.");

        // With an empty pattern the preview is red but has no text, and OK is disabled. The empty
        // reply next to it is no error: its preview explains what silence means.
        QTest::newRow("new rule") << utf8 << utf8 << AutoReplyRule{} << QStringList() << textHint
                                  << QString() << true << silent << false << false << false;
        // O is 4F and K is 4B. A text pattern without an error is previewed as bytes, while the
        // other kinds just say that they are valid.
        QTest::newRow("Text OK") << utf8 << utf8 << AutoReplyRule{} << QStringList{"pattern=OK"}
                                 << textHint << QStringLiteral("Matches the bytes 4F 4B") << false
                                 << silent << false << false << true;
        // The pattern text stays the same and only the kind changes, so switching the box must run
        // the check again: "OK" is sound as text but is not a hex byte.
        QTest::newRow("Text OK then Hex")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK")) << QStringList{"match=1"}
            << hexHint << QStringLiteral("\"OK\" is not a hex byte.") << true << silent << false
            << false << false;
        QTest::newRow("Text with escapes")
            << utf8 << utf8 << AutoReplyRule{} << QStringList{"pattern=AT\\r\\n"} << textHint
            << QStringLiteral("Matches the bytes 41 54 0D 0A") << false << silent << false << false
            << true;
        QTest::newRow("Hex with any bytes")
            << utf8 << utf8 << AutoReplyRule{} << QStringList{"match=1", "pattern=01 03 ?? ??"}
            << hexHint << QStringLiteral("Valid.") << false << silent << false << false << true;
        QTest::newRow("Wildcard") << utf8 << utf8 << AutoReplyRule{}
                                  << QStringList{"match=2", "pattern=OK*"} << wildHint
                                  << QStringLiteral("Valid.") << false << silent << false << false
                                  << true;
        // A star also matches a run of no bytes, so on its own it would match without input, and
        // the editor refuses it.
        QTest::newRow("Wildcard alone")
            << utf8 << utf8 << AutoReplyRule{} << QStringList{"match=2", "pattern=*"} << wildHint
            << QStringLiteral("The pattern matches empty input.") << true << silent << false
            << false << false;
        QTest::newRow("Regular expression")
            << utf8 << utf8 << AutoReplyRule{} << QStringList{"match=3", "pattern=V\\d+"}
            << regexHint << QStringLiteral("Valid.") << false << silent << false << false << true;
        QTest::newRow("emptied pattern stays red")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK")) << QStringList{"pattern="}
            << textHint << QString() << true << silent << false << false << false;
        QTest::newRow("Hex reply with ??")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK"))
            << QStringList{"format=1", "reply=01 ??"} << textHint
            << QStringLiteral("Matches the bytes 4F 4B") << false
            << QStringLiteral("?? (any byte) is only allowed in a pattern, not in a reply.") << true
            << true << false;
        // Commas and blanks both separate bytes and lower case is accepted, so "01,02 0a" is three
        // bytes, shown as 01 02 0A.
        QTest::newRow("Hex reply")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK"))
            << QStringList{"format=1", "reply=01,02 0a"} << textHint
            << QStringLiteral("Matches the bytes 4F 4B") << false
            << QStringLiteral("Sends 3 byte(s): 01 02 0A") << false << true << true;
        QTest::newRow("Text reply")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK")) << QStringList{"reply=OK"}
            << textHint << QStringLiteral("Matches the bytes 4F 4B") << false
            << QStringLiteral("Sends 2 byte(s): 4F 4B") << false << true << true;
        // The checksum byte is counted and shown with the rest: 4F xor 4B is 04, which makes three
        // bytes out of two.
        QTest::newRow("XOR adds one byte")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK"))
            << QStringList{"reply=OK", "checksum=2"} << textHint
            << QStringLiteral("Matches the bytes 4F 4B") << false
            << QStringLiteral("Sends 3 byte(s): 4F 4B 04") << false << true << true;
        // The six bytes have the CRC-16/MODBUS value 0A84. Its low byte goes out first, so 84 0A
        // is appended and the count becomes 8.
        QTest::newRow("CRC-16 adds two bytes")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK"))
            << QStringList{"format=1", "reply=01 03 00 00 00 01", "checksum=4"} << textHint
            << QStringLiteral("Matches the bytes 4F 4B") << false
            << QStringLiteral("Sends 8 byte(s): 01 03 00 00 00 01 84 0A") << false << true << true;
        // The checksum is still chosen when the reply is emptied, yet nothing is sent: an empty
        // reply does not turn into a lone checksum byte, and the box is disabled.
        QTest::newRow("cleared reply") << utf8 << utf8 << textRule({}, QStringLiteral("OK"))
                                       << QStringList{"reply=OK", "checksum=2", "reply="}
                                       << textHint << QStringLiteral("Matches the bytes 4F 4B")
                                       << false << silent << false << false << true;
        QTest::newRow("bad reply escape")
            << utf8 << utf8 << textRule({}, QStringLiteral("OK")) << QStringList{"reply=\\q"}
            << textHint << QStringLiteral("Matches the bytes 4F 4B") << false << QStringLiteral("*")
            << true << true << false;
        // Patterns are checked in the receive encoding, replies in the send encoding.
        QTest::newRow("two encodings")
            << QStringLiteral("GBK") << utf8 << textRule({}, QStringLiteral("中"))
            << QStringList{"reply=中"} << textHint << QStringLiteral("Matches the bytes D6 D0")
            << false << QStringLiteral("Sends 3 byte(s): E4 B8 AD") << false << true << true;
        // ISO-8859-1 has no byte for this character, so the pattern fails although UTF-8, the send
        // encoding, could hold it. The row before covers the other side: the same character is D6
        // D0 in GBK and E4 B8 AD in UTF-8, so previews with mixed-up encodings would show each
        // other's bytes.
        QTest::newRow("pattern the encoding cannot hold")
            << QStringLiteral("ISO-8859-1") << utf8 << textRule({}, QStringLiteral("中"))
            << QStringList() << textHint << QStringLiteral("*") << true << silent << false << false
            << false;
    }
    void editorChecks()
    {
        QFETCH(QString, receiveEncoding);
        QFETCH(QString, sendEncoding);
        QFETCH(AutoReplyRule, start);
        QFETCH(QStringList, edits);
        QFETCH(QString, hint);
        QFETCH(QString, patternPreview);
        QFETCH(bool, patternRed);
        QFETCH(QString, replyPreview);
        QFETCH(bool, replyRed);
        QFETCH(bool, checksumEnabled);
        QFETCH(bool, ok);

        // The encodings go to the editor once, when it opens; the edits then run in the order
        // given, which matters for rows that set a reply and clear it again.
        RuleEditor e(start, receiveEncoding, sendEncoding);
        for (const QString &edit : edits) {
            const QString field = edit.section(u'=', 0, 0);
            // Takes everything after the first equals sign, so a value may contain another one,
            // and "pattern=" gives an empty value that clears the field.
            const QString value = edit.section(u'=', 1);
            if (field == u"match")
                e.setCombo("autoReplyMatchBox", value.toInt());
            else if (field == u"format")
                e.setCombo("autoReplyFormatBox", value.toInt());
            else if (field == u"checksum")
                e.setCombo("autoReplyChecksumBox", value.toInt());
            else if (field == u"pattern")
                e.line("autoReplyPatternEdit")->setText(value);
            else if (field == u"reply")
                e.line("autoReplyReplyEdit")->setText(value);
            else
                QFAIL(qPrintable(edit));
        }
        // Read after the edits, so that the engine is asked about the same rule as the previews
        // show.
        const AutoReplyRule r = e.dialog.rule();
        // "*" stands for the checker's own message, shown unchanged.
        QString error;
        if (patternPreview == u"*") {
            // The engine must refuse the pattern as well. Its message then replaces the star, so
            // the expected text does not have to be copied into the table.
            QVERIFY(!AutoReplyEngine::compilePattern(r, receiveEncoding, nullptr, &error));
            patternPreview = error;
        }
        if (replyPreview == u"*") {
            QVERIFY(!AutoReplyEngine::encodeReply(r, sendEncoding, nullptr, &error));
            replyPreview = error;
        }
        // Only an empty pattern may have an empty preview. This also catches a checker that
        // refuses a pattern without giving a message.
        QVERIFY(!patternPreview.isEmpty() || r.pattern.isEmpty());

        QCOMPARE(e.label("autoReplySyntaxHint")->text(), hint);
        QCOMPARE(e.label("autoReplyPatternPreview")->text(), patternPreview);
        // A sound field must have no style sheet at all, so red left over from an earlier state of
        // the same editor fails here.
        QCOMPARE(e.label("autoReplyPatternPreview")->styleSheet(), patternRed ? kRed : QString());
        QCOMPARE(e.label("autoReplyReplyPreview")->text(), replyPreview);
        QCOMPARE(e.label("autoReplyReplyPreview")->styleSheet(), replyRed ? kRed : QString());
        QCOMPARE(e.box("autoReplyChecksumBox")->isEnabled(), checksumEnabled);
        QCOMPARE(e.ok()->isEnabled(), ok);
    }

    // ----- the rule list -----

    void dialogForm()
    {
        // The two flags are set to opposite values so that boxes wired to the wrong flag would
        // show.
        AutoReplyConfig config;
        config.playDead = true;
        config.showNotes = false;
        AutoReplyDialog titled(QStringLiteral("2: COM3"), config, nullptr, QStringLiteral("UTF-8"),
                               QStringLiteral("UTF-8"));
        QCOMPARE(titled.windowTitle(), QStringLiteral("Auto Reply — 2: COM3"));
        QCOMPARE(titled.objectName(), QStringLiteral("autoReplyDialog"));
        QCOMPARE(titled.size(), QSize(760, 560));
        // Without a port title the window title drops the dash as well, instead of ending in it.
        AutoReplyDialog plain(QString(), config, nullptr, QStringLiteral("UTF-8"),
                              QStringLiteral("UTF-8"));
        QCOMPARE(plain.windowTitle(), QStringLiteral("Auto Reply"));

        auto *table = child<QTableWidget>(&titled, "autoReplyTable");
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers,
                 QStringList({"On", "Name", "Match", "Pattern", "Reply", "Delay", "Hits"}));
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(table->verticalHeader()->isHidden());
        // Pattern and Reply share the spare width, while Hits follows its contents.
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(4), QHeaderView::Stretch);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(6), QHeaderView::ResizeToContents);
        QCOMPARE(child<QLineEdit>(&titled, "autoReplyTestInput")->placeholderText(),
                 QStringLiteral("Paste what the host would send, e.g. AT+VER?\\r\\n"));
        QVERIFY(child<QPlainTextEdit>(&titled, "autoReplyTestResult")->isReadOnly());
        QVERIFY(child<QPlainTextEdit>(&titled, "autoReplyTestResult")->maximumHeight() <= 90);

        // config() reads the two boxes at the time of the call.
        auto *playDead = child<QCheckBox>(&titled, "autoReplyPlayDeadBox");
        auto *notes = child<QCheckBox>(&titled, "autoReplyNotesBox");
        QVERIFY(playDead->isChecked());
        QVERIFY(!notes->isChecked());
        playDead->setChecked(false);
        notes->setChecked(true);
        QCOMPARE(titled.config().playDead, false);
        QCOMPARE(titled.config().showNotes, true);

        // An empty list: only Add is enabled, and a test has no rule to run.
        ListDialog empty(AutoReplyConfig{});
        QCOMPARE(empty.table->rowCount(), 0);
        QVERIFY(empty.button("autoReplyAddButton")->isEnabled());
        for (const char *name :
             {"autoReplyEditButton", "autoReplyDuplicateButton", "autoReplyRemoveButton",
              "autoReplyMoveUpButton", "autoReplyMoveDownButton"})
            QVERIFY2(!empty.button(name)->isEnabled(), name);
        // With no rules the result names the lack of a usable rule, which is a different text from
        // the one for input that matches nothing.
        QCOMPARE(empty.test(QStringLiteral("AT")), QStringLiteral("No enabled rule is valid."));
    }

    void cells_data()
    {
        QTest::addColumn<AutoReplyRule>("rule");
        QTest::addColumn<QStringList>("texts"); // Name, Match, Pattern, Reply, Delay
        QTest::addColumn<bool>("checked");

        AutoReplyRule r = textRule(QStringLiteral("Version"), QStringLiteral("AT+VER?\\r"),
                                   QStringLiteral("V1.0\\r\\n"));
        QTest::newRow("text reply")
            << r << QStringList{"Version", "Text", "AT+VER?\\r", "V1.0\\r\\n", ""} << true;
        // A hex reply is marked with "Hex: " so that it cannot be mistaken for text of the same
        // characters, and a delay is shown with its unit.
        r = hexRule(QStringLiteral("01 03 ?? ??"), QStringLiteral("01 03 02 00 01"));
        r.replyFormat = 1;
        r.delayMs = 250;
        QTest::newRow("hex reply after a delay")
            << r << QStringList{"", "Hex", "01 03 ?? ??", "Hex: 01 03 02 00 01", "250 ms"} << true;
        // An empty reply reads "(silent)" even when its format is hex, so the check for silence
        // has to come before the hex prefix.
        r = textRule(QStringLiteral("Hush"), QStringLiteral("PING"));
        r.replyFormat = 1;
        r.enabled = false;
        QTest::newRow("silent, disabled")
            << r << QStringList{"Hush", "Text", "PING", "(silent)", ""} << false;
        // A negative delay leaves the cell empty, just as a delay of 0 does, instead of showing
        // "-20 ms".
        r = makeRule(AutoReplyMatch::Wildcard, QStringLiteral("GET *;"), QStringLiteral("x"));
        r.delayMs = -20;
        QTest::newRow("wildcard, negative delay")
            << r << QStringList{"", "Wildcard", "GET *;", "x", ""} << true;
        // The tags must stay in the cell texts as characters, since names and patterns are
        // whatever a person typed.
        r = regexRule(QStringLiteral("<b>x</b>\\d"), QStringLiteral("<i>y</i>"));
        r.name = QStringLiteral("<b>bold</b>");
        QTest::newRow("markup shows as typed")
            << r << QStringList{"<b>bold</b>", "Regular expression", "<b>x</b>\\d", "<i>y</i>", ""}
            << true;
    }
    void cells()
    {
        QFETCH(AutoReplyRule, rule);
        QFETCH(QStringList, texts);
        QFETCH(bool, checked);
        AutoReplyConfig config;
        config.rules = {rule};
        ListDialog d(config);
        QCOMPARE(d.table->rowCount(), 1);
        QStringList shown;
        // Columns 1 to 5 hold the texts. The On box and the hit count at either end are checked on
        // their own below.
        for (int c = 1; c <= 5; ++c)
            shown << d.table->item(0, c)->text();
        QCOMPARE(shown, texts);
        // No engine was passed to this dialog, so the count shows 0 rather than an empty cell.
        QCOMPARE(d.table->item(0, 6)->text(), QStringLiteral("0"));
        QVERIFY(d.table->item(0, 0)->text().isEmpty());
        QCOMPARE(d.table->item(0, 0)->checkState(), checked ? Qt::Checked : Qt::Unchecked);
        // The flags are compared exactly: the On cell can be ticked but not edited, and the loop
        // below makes sure that no other column has a box.
        QCOMPARE(d.table->item(0, 0)->flags(),
                 Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Columns other than Pattern and Reply fit their texts once the table is laid out.
        d.dialog.show();
        // Column widths are settled only after the window is shown, and the first width check
        // keeps trying because the layout may come later than the exposure.
        QVERIFY(QTest::qWaitForWindowExposed(&d.dialog));
        QTRY_VERIFY(d.table->horizontalHeader()->sectionSize(1) >=
                    d.table->fontMetrics().horizontalAdvance(texts.at(0)));
        QVERIFY(d.table->horizontalHeader()->sectionSize(2) >=
                d.table->fontMetrics().horizontalAdvance(texts.at(1)));
        for (int c = 1; c < 7; ++c) {
            QCOMPARE(d.table->item(0, c)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            QVERIFY(d.table->item(0, c)->toolTip().isEmpty());
            // A sound rule sets no colour, which leaves the text colour to the palette. The test
            // therefore asks that the role is absent, not that it is some particular colour.
            QVERIFY(!d.table->item(0, c)->data(Qt::ForegroundRole).isValid());
        }
    }

    // A rule whose pattern does not compile, or else whose reply does not encode: the warning
    // sign and the red pattern, the error as every cell's tool tip, shown as typed.
    void faultyRows_data()
    {
        QTest::addColumn<AutoReplyRule>("rule");
        QTest::addColumn<QString>("receiveEncoding");
        QTest::addColumn<bool>("patternFails");

        const QString utf8 = QStringLiteral("UTF-8");
        // The last column tells which half of the rule is at fault, so that the test can ask the
        // engine for the message of that half.
        QTest::newRow("unbalanced expression") << regexRule(QStringLiteral("(")) << utf8 << true;
        QTest::newRow("empty pattern") << textRule({}, {}) << utf8 << true;
        // The parser's message quotes the token, which Qt would take for a bold tag.
        QTest::newRow("hex pattern with markup") << hexRule(QStringLiteral("<b>")) << utf8 << true;
        QTest::newRow("pattern outside the encoding")
            << textRule({}, QStringLiteral("中")) << QStringLiteral("ISO-8859-1") << true;
        AutoReplyRule r = textRule({}, QStringLiteral("OK"), QStringLiteral("01 ??"));
        r.replyFormat = 1;
        QTest::newRow("hex reply with any byte") << r << utf8 << false;
        QTest::newRow("reply escape")
            << textRule({}, QStringLiteral("OK"), QStringLiteral("<\\q>")) << utf8 << false;
        // Both fail: the pattern's error is the one shown.
        r = regexRule(QStringLiteral(")"), QStringLiteral("zz"));
        r.replyFormat = 1;
        QTest::newRow("both fail") << r << utf8 << true;
    }
    void faultyRows()
    {
        QFETCH(AutoReplyRule, rule);
        QFETCH(QString, receiveEncoding);
        QFETCH(bool, patternFails);

        // The expected message comes from the engine itself, in the same encoding as the dialog
        // uses, so rewording it does not break this test.
        QString error;
        QCOMPARE(!AutoReplyEngine::compilePattern(rule, receiveEncoding, nullptr, &error),
                 patternFails);
        // Asked only when the pattern is sound, which matches the order of the messages: the
        // reply's error counts only then. UTF-8 is the send encoding that ListDialog uses by
        // default.
        if (!patternFails)
            QVERIFY(!AutoReplyEngine::encodeReply(rule, QStringLiteral("UTF-8"), nullptr, &error));
        QVERIFY(!error.isEmpty());

        AutoReplyConfig config;
        // The sound rule in row 0 is there for comparison: marking the faulty row must leave its
        // neighbour without sign, colour or tool tip.
        config.rules = {textRule(QStringLiteral("sound"), QStringLiteral("OK")), rule};
        ListDialog d(config, nullptr, receiveEncoding);
        // The warning sign exists only in the cell; the expected text is put together from the
        // sign, a blank and the rule's unchanged pattern.
        QCOMPARE(d.table->item(1, 3)->text(), QString(QChar(0x26A0)) + u' ' + rule.pattern);
        QCOMPARE(d.table->item(1, 3)->foreground().color(), QColor(192, 57, 43));
        QCOMPARE(d.table->item(1, 3)->foreground().color().alpha(), 255);
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(shownToolTip(d.table->item(1, c)->toolTip()), error);
            QVERIFY(d.table->item(0, c)->toolTip().isEmpty());
        }
        QCOMPARE(d.table->item(0, 3)->text(), QStringLiteral("OK"));
        QVERIFY(!d.table->item(0, 3)->data(Qt::ForegroundRole).isValid());
    }

    // A faulty rule stays in the list: it can be switched, moved, edited and saved.
    void faultyRuleStaysUsable()
    {
        FakePrompts prompts;
        AutoReplyRule broken = regexRule(QStringLiteral("("), QStringLiteral("x"));
        broken.name = QStringLiteral("broken");
        // Starts switched off, so that the click below turns on a rule that cannot run.
        broken.enabled = false;
        AutoReplyConfig config;
        config.rules = {broken, textRule(QStringLiteral("ok"), QStringLiteral("OK"))};
        ListDialog d(config);
        d.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.dialog));

        d.clickOnBox(0);
        // Both checks keep trying, since the config and the rebuilt row may follow the click only
        // after further events.
        QTRY_VERIFY(d.dialog.config().rules.at(0).enabled);
        QTRY_COMPARE(d.table->item(0, 0)->checkState(), Qt::Checked);
        d.select(0);
        d.button("autoReplyMoveDownButton")->click();
        QCOMPARE(d.names(), QStringList({"ok", "broken"}));
        QVERIFY(d.table->item(1, 3)->text().startsWith(QChar(0x26A0)));

        // Saved as it is: the editor keeps OK disabled, and cancelling changes nothing.
        prompts.answerDialog(clickOk);
        // The waiting answer is clickOk. The pattern is still faulty, so OK is disabled, the click
        // does nothing and the editor ends as rejected.
        d.button("autoReplyEditButton")->click();
        QCOMPARE(prompts.calls().size(), 1);
        // Compared as a whole rule: the earlier click on the box is the one change that may have
        // reached the config.
        AutoReplyRule expected = broken;
        expected.enabled = true;
        QCOMPARE(d.dialog.config().rules.at(1), expected);

        // Mended in the editor.
        prompts.answerDialog([](QDialog *dialog) {
            // With the expression balanced OK becomes enabled, so the same clickOk now accepts the
            // editor.
            dialog->findChild<QLineEdit *>(QStringLiteral("autoReplyPatternEdit"))
                ->setText(QStringLiteral("(x)"));
            return clickOk(dialog);
        });
        d.button("autoReplyEditButton")->click();
        QCOMPARE(d.dialog.config().rules.at(1).pattern, QStringLiteral("(x)"));
        QCOMPARE(d.table->item(1, 3)->text(), QStringLiteral("(x)"));
        QVERIFY(d.table->item(1, 3)->toolTip().isEmpty());
    }

    // Every list operation keeps the hit counts beside their rules.
    void operations_data()
    {
        // The rows start from the rules A, B and C with counts 5, 3 and 1. A selection of -1 means
        // that no row is selected before the operation.
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QString>("editorTitle"); // empty: no editor opened

        const QString add = QStringLiteral("Add Auto Reply Rule");
        const QString edit = QStringLiteral("Auto Reply Rule");
        // The new rule goes to the end whichever row is selected, starts with no hits, and becomes
        // the selected one.
        QTest::newRow("add") << 1 << "add" << QStringList{"A", "B", "C", "N"}
                             << QStringList{"5", "3", "1", "0"} << 3 << add;
        // Cancelling must also leave the selection where it was, on row 1.
        QTest::newRow("add cancelled") << 1 << "add cancel" << QStringList{"A", "B", "C"}
                                       << QStringList{"5", "3", "1"} << 1 << add;
        QTest::newRow("add with nothing selected") << -1 << "add" << QStringList{"A", "B", "C", "N"}
                                                   << QStringList{"5", "3", "1", "0"} << 3 << add;
        // Pressing OK without a change keeps the count of 3, because the rule that comes back
        // equals the old one.
        QTest::newRow("edit unchanged") << 1 << "edit same" << QStringList{"A", "B", "C"}
                                        << QStringList{"5", "3", "1"} << 1 << edit;
        // The editor trims "  B " to "B" before the rules are compared, so this counts as no
        // change and the hits stay.
        QTest::newRow("edit, name trimmed to the same")
            << 1 << "edit blanks" << QStringList{"A", "B", "C"} << QStringList{"5", "3", "1"} << 1
            << edit;
        // A rule that really changed starts from 0 again, as its old hits belong to the rule it
        // was before. The counts around it stay.
        QTest::newRow("edit changed") << 1 << "edit delay" << QStringList{"A", "B", "C"}
                                      << QStringList{"5", "0", "1"} << 1 << edit;
        QTest::newRow("edit changed, cancelled")
            << 1 << "edit delay cancel" << QStringList{"A", "B", "C"} << QStringList{"5", "3", "1"}
            << 1 << edit;
        // The editor changes the delay here too, which is why the count of C falls from 1 to 0.
        QTest::newRow("double click edits") << 2 << "double click 2" << QStringList{"A", "B", "C"}
                                            << QStringList{"5", "3", "0"} << 2 << edit;
        QTest::newRow("double click on the On box does not")
            << 2 << "double click 0" << QStringList{"A", "B", "C"} << QStringList{"5", "3", "1"}
            << 2 << QString();
        // The copy goes directly below its source, has no hits of its own, and is selected. B and
        // C keep their counts, one row further down.
        QTest::newRow("duplicate first") << 0 << "duplicate" << QStringList{"A", "A", "B", "C"}
                                         << QStringList{"5", "0", "3", "1"} << 1 << QString();
        QTest::newRow("duplicate last") << 2 << "duplicate" << QStringList{"A", "B", "C", "C"}
                                        << QStringList{"5", "3", "1", "0"} << 3 << QString();
        // The selection stays on the same row number, which now holds C. Removing the last row, as
        // in the next case, moves it up to the new last one.
        QTest::newRow("remove middle")
            << 1 << "remove" << QStringList{"A", "C"} << QStringList{"5", "1"} << 1 << QString();
        QTest::newRow("remove last")
            << 2 << "remove" << QStringList{"A", "B"} << QStringList{"5", "3"} << 1 << QString();
        // The counts 5 and 3 change places with their rules, and the selection follows the rule
        // that was moved.
        QTest::newRow("move up") << 1 << "up" << QStringList{"B", "A", "C"}
                                 << QStringList{"3", "5", "1"} << 0 << QString();
        QTest::newRow("move down") << 1 << "down" << QStringList{"A", "C", "B"}
                                   << QStringList{"5", "1", "3"} << 2 << QString();
        // Switching a rule off is not treated like an edit: its count of 3 stays.
        QTest::newRow("On box") << 1 << "toggle" << QStringList{"A", "B", "C"}
                                << QStringList{"5", "3", "1"} << 1 << QString();
    }
    // Runs one operation by name, then checks the names in the config, the names in the table, the
    // counts, the selection and the editor titles against the row. Checking them together shows
    // when the list, its table and its counts no longer belong to each other.
    void operations()
    {
        QFETCH(int, selected);
        QFETCH(QString, operation);
        QFETCH(QStringList, names);
        QFETCH(QStringList, hits);
        QFETCH(int, selectedAfter);
        QFETCH(QString, editorTitle);

        FakePrompts prompts;
        // Declared before the dialog, which is given a pointer to its engine. Locals are destroyed
        // in reverse order, so the engine is still there when the dialog goes.
        CountedRules counted;
        ListDialog d(counted.config, &counted.engine);
        d.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.dialog));
        QCOMPARE(d.column(6), QStringList({"5", "3", "1"}));
        if (selected >= 0)
            d.select(selected);
        const AutoReplyConfig before = d.dialog.config();

        // Installs the answer for an editor that opens later. The handler copies fill and accept,
        // because it runs after this helper has returned and its parameters are gone.
        auto editWith = [&](std::function<void(QDialog *)> fill, bool accept) {
            prompts.answerDialog([fill, accept](QDialog *dialog) {
                fill(dialog);
                // A cancelled edit still fills the fields first, so the test proves that typed
                // values are thrown away.
                return accept ? clickOk(dialog) : int(QDialog::Rejected);
            });
        };
        auto nameEdit = [](QDialog *dialog) {
            return dialog->findChild<QLineEdit *>(QStringLiteral("autoReplyNameEdit"));
        };
        auto delayBox = [](QDialog *dialog) {
            return dialog->findChild<QSpinBox *>(QStringLiteral("autoReplyDelayBox"));
        };
        // The prefix covers both the plain and the cancelled row; the end of the text decides
        // whether OK is pressed.
        if (operation.startsWith(u"add")) {
            editWith(
                [](QDialog *dialog) {
                    dialog->findChild<QLineEdit *>(QStringLiteral("autoReplyNameEdit"))
                        ->setText(QStringLiteral("N"));
                    dialog->findChild<QLineEdit *>(QStringLiteral("autoReplyPatternEdit"))
                        ->setText(QStringLiteral("n"));
                },
                !operation.endsWith(u"cancel"));
            d.button("autoReplyAddButton")->click();
        } else if (operation == u"edit same") {
            editWith([](QDialog *) {}, true);
            d.button("autoReplyEditButton")->click();
        } else if (operation == u"edit blanks") {
            editWith([&](QDialog *dialog) { nameEdit(dialog)->setText(QStringLiteral("  B ")); },
                     true);
            d.button("autoReplyEditButton")->click();
        } else if (operation.startsWith(u"edit delay")) {
            editWith([&](QDialog *dialog) { delayBox(dialog)->setValue(20); },
                     !operation.endsWith(u"cancel"));
            d.button("autoReplyEditButton")->click();
        } else if (operation.startsWith(u"double click")) {
            // An answer is installed only when the row expects an editor; for the On column the
            // number of prompts is checked to be 0 afterwards.
            if (!editorTitle.isEmpty())
                editWith([&](QDialog *dialog) { delayBox(dialog)->setValue(20); }, true);
            // The last character of the operation is the column, so "double click 2" clicks the
            // Match cell of the selected row.
            const int column = operation.back().digitValue();
            const QRect cell = d.table->visualRect(d.table->model()->index(selected, column));
            // In the On column, beside the check box: a click on the box would switch it.
            const QPoint at =
                column == 0 ? QPoint(cell.center().x(), cell.top() + 1) : cell.center();
            // A person's double click: press, release, double click, release.
            QTest::mouseClick(d.table->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(d.table->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(d.table->viewport(), Qt::LeftButton, {}, at);
        } else if (operation == u"duplicate") {
            d.button("autoReplyDuplicateButton")->click();
        } else if (operation == u"remove") {
            d.button("autoReplyRemoveButton")->click();
        } else if (operation == u"up") {
            d.button("autoReplyMoveUpButton")->click();
        } else if (operation == u"down") {
            d.button("autoReplyMoveDownButton")->click();
        } else if (operation == u"toggle") {
            // The click is aimed at the indicator itself, and the checks then wait until both the
            // config and the redrawn box show the change.
            d.clickOnBox(selected);
            QTRY_VERIFY(!d.dialog.config().rules.at(selected).enabled);
            QTRY_COMPARE(d.table->item(selected, 0)->checkState(), Qt::Unchecked);
        } else {
            QFAIL(qPrintable(operation));
        }
        // Lets waiting events run, so that the checks below see the table after a rebuild that was
        // put off until the event loop.
        QCoreApplication::processEvents();

        QCOMPARE(d.names(), names);
        QCOMPARE(d.column(1), names);
        QCOMPARE(d.column(6), hits);
        QCOMPARE(d.selectedRow(), selectedAfter);
        if (editorTitle.isEmpty()) {
            QCOMPARE(prompts.calls().size(), 0);
        } else {
            QCOMPARE(prompts.calls().size(), 1);
            QCOMPARE(prompts.calls().at(0).title, editorTitle);
        }

        const QList<AutoReplyRule> rules = d.dialog.config().rules;
        if (operation == u"duplicate") {
            // Compares the whole rule, so that a copy which keeps the name but loses another field
            // fails.
            QCOMPARE(rules.at(selectedAfter), before.rules.at(selected));
        } else if (operation == u"add") {
            // Only the name and pattern were typed, so the other fields of the added rule must
            // still have their defaults.
            AutoReplyRule added = textRule(QStringLiteral("N"), QStringLiteral("n"));
            QCOMPARE(rules.last(), added);
        } else if (hits == QStringList({"5", "3", "1"}) && operation != u"toggle") {
            // Unchanged counts with no switch of the On box mean that nothing was really edited or
            // moved, so the whole config must equal the copy taken before. Toggling is left out
            // because it keeps the counts but does change the rule.
            QCOMPARE(d.dialog.config(), before);
        }
        // The port's engine is read, never changed.
        QCOMPARE(counted.engine.hits(0), 5);
        QCOMPARE(counted.engine.hits(1), 3);
        QCOMPARE(counted.engine.hits(2), 1);
    }

    // With the last rule gone there is no row left to move the selection to, so it must become
    // empty and take Remove with it.
    void removeTheOnlyRule()
    {
        AutoReplyConfig config;
        config.rules = {textRule(QStringLiteral("only"), QStringLiteral("x"))};
        ListDialog d(config);
        d.select(0);
        d.button("autoReplyRemoveButton")->click();
        QCOMPARE(d.table->rowCount(), 0);
        QCOMPARE(d.selectedRow(), -1);
        QVERIFY(!d.button("autoReplyRemoveButton")->isEnabled());
        QVERIFY(d.dialog.config().rules.isEmpty());
    }

    void buttonsFollowTheSelection_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<bool>>("enabled"); // edit, duplicate, remove, up, down
        // The dialog opens with no row selected, so the buttons that act on a rule start out
        // disabled.
        QTest::newRow("none") << -1 << QList<bool>{false, false, false, false, false};
        // The first row cannot go up and the last cannot go down; a middle row shows that both are
        // otherwise possible.
        QTest::newRow("first") << 0 << QList<bool>{true, true, true, false, true};
        QTest::newRow("middle") << 1 << QList<bool>{true, true, true, true, true};
        QTest::newRow("last") << 2 << QList<bool>{true, true, true, true, false};
    }
    void buttonsFollowTheSelection()
    {
        QFETCH(int, row);
        QFETCH(QList<bool>, enabled);
        CountedRules counted;
        ListDialog d(counted.config);
        if (row >= 0)
            d.select(row);
        QList<bool> shown;
        for (const char *name :
             {"autoReplyEditButton", "autoReplyDuplicateButton", "autoReplyRemoveButton",
              "autoReplyMoveUpButton", "autoReplyMoveDownButton"})
            shown << d.button(name)->isEnabled();
        QCOMPARE(shown, enabled);
        QVERIFY(d.button("autoReplyAddButton")->isEnabled());
    }

    // The storage keeps 256 rules: at that many, Add and Duplicate do nothing.
    void ruleLimit()
    {
        FakePrompts prompts;
        AutoReplyConfig config;
        // 255 rules leave room for exactly one more, so the first duplicate fits and the second
        // does not.
        for (int i = 0; i < 255; ++i)
            config.rules.append(textRule(QString::number(i), QStringLiteral("p%1").arg(i)));
        ListDialog d(config);
        d.select(3);
        d.button("autoReplyDuplicateButton")->click();
        QCOMPARE(d.dialog.config().rules.size(), 256);
        // The copy of row 3 sits at row 4 and is selected, so the next click on Duplicate does
        // have a rule to work on; what stops it is the limit.
        QCOMPARE(d.selectedRow(), 4);

        d.button("autoReplyDuplicateButton")->click();
        // Installed although no editor should open: if Add did open one, it would be answered and
        // counted, and the test would fail on the count instead of waiting for a person.
        prompts.answerDialog(QDialog::Accepted);
        d.button("autoReplyAddButton")->click();
        QCOMPARE(d.dialog.config().rules.size(), 256);
        QCOMPARE(d.table->rowCount(), 256);
        QCOMPARE(prompts.calls().size(), 0);

        // Removing one rule makes room again, so Add now opens its editor. The answer installed
        // above has not been used yet, so it accepts this one and the list is back at 256.
        d.button("autoReplyRemoveButton")->click();
        d.button("autoReplyAddButton")->click();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(d.dialog.config().rules.size(), 256);
    }

    // Switching a rule off with its On box keeps its count, and a test then passes it by.
    // The click goes where a person clicks: the change is signalled from inside the item
    // that the rebuild replaces (run under the sanitizers too).
    void onBoxClick()
    {
        CountedRules counted;
        ListDialog d(counted.config, &counted.engine);
        d.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.dialog));
        d.select(2);
        // The item whose change is signalled is still in the table when the model has told
        // everyone about it: the rebuild that replaces it waits until then.
        QTableWidgetItem *signalled = nullptr;
        bool replacedInside = false;
        connect(d.table, &QTableWidget::itemChanged, this, [&](QTableWidgetItem *item) {
            // Only the first item is kept, since the later rebuild may signal changes of its own
            // from new items.
            if (!signalled)
                signalled = item;
        });
        connect(d.table->model(), &QAbstractItemModel::dataChanged, this, [&] {
            // This handler is connected after those made while the dialog was built, and Qt calls
            // them in order of connection. If one of them had already rebuilt the row, the cell
            // would hold another item by now. The old pointer is only compared, not followed.
            if (signalled && d.table->item(0, 0) != signalled)
                replacedInside = true;
        });
        d.clickOnBox(0);
        QVERIFY(signalled);
        QVERIFY(!replacedInside);
        QTRY_VERIFY(!d.dialog.config().rules.at(0).enabled);
        // The rebuild must still happen, just later; the wait ends once the cell holds a new item.
        QTRY_VERIFY(d.table->item(0, 0) != signalled);
        // Removes both watchers, so that the second click below runs without them.
        disconnect(d.table, nullptr, this, nullptr);
        disconnect(d.table->model(), nullptr, this, nullptr);
        QCOMPARE(d.table->item(0, 0)->checkState(), Qt::Unchecked);
        QCOMPARE(d.column(6), QStringList({"5", "3", "1"}));
        // A is off, so the a gives no line. The replies "2" and "3" are the bytes 32 and 33.
        QCOMPARE(d.test(QStringLiteral("abc")),
                 QStringLiteral("\"B\" replies: 32\n\"C\" replies: 33"));
        d.clickOnBox(0);
        QTRY_VERIFY(d.dialog.config().rules.at(0).enabled);
        QCOMPARE(d.test(QStringLiteral("a")), QStringLiteral("\"A\" replies: 31"));
        // The two tests had hits of their own, yet the Hits column still shows the counts from the
        // port's engine: a test must not add to them.
        QCOMPARE(d.column(6), QStringList({"5", "3", "1"}));
    }

    // One line per hit in the engine's order; no line for a drop.
    void tryIt_data()
    {
        QTest::addColumn<AutoReplyConfig>("config");
        QTest::addColumn<QString>("receiveEncoding");
        QTest::addColumn<QString>("sendEncoding");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QStringList>("lines");

        const QString utf8 = QStringLiteral("UTF-8");
        auto one = [](const AutoReplyRule &rule) {
            AutoReplyConfig c;
            c.rules = {rule};
            return c;
        };
        // The rows below copy this rule and change one thing each, so the text they expect differs
        // only by that change. Its reply OK is 4F 4B.
        AutoReplyRule ok =
            textRule(QStringLiteral("Version"), QStringLiteral("AT"), QStringLiteral("OK"));
        // Without a name a rule is called by its place in the list, counted from 1.
        AutoReplyRule unnamed = ok;
        unnamed.name.clear();

        QTest::newRow("reply") << one(ok) << utf8 << utf8 << "AT" << false
                               << QStringList{"\"Version\" replies: 4F 4B"};
        QTest::newRow("unnamed") << one(unnamed) << utf8 << utf8 << "xxATxx" << false
                                 << QStringList{"Rule 1 replies: 4F 4B"};
        // The delay is named in the line instead of being waited for: the result is read straight
        // after the click.
        AutoReplyRule r = ok;
        r.delayMs = 250;
        QTest::newRow("reply after a delay")
            << one(r) << utf8 << utf8 << "AT" << false
            << QStringList{"\"Version\" replies after 250 ms: 4F 4B"};
        r = ok;
        r.reply.clear();
        QTest::newRow("silent") << one(r) << utf8 << utf8 << "AT" << false
                                << QStringList{"\"Version\" matches and stays silent."};
        // Three matches in one input: the first two stay silent and say why, and the third is
        // answered.
        r = ok;
        r.everyN = 3;
        QTest::newRow("every third")
            << one(r) << utf8 << utf8 << "ATATAT" << false
            << QStringList{"\"Version\" matches; it answers one match in 3, not this one.",
                           "\"Version\" matches; it answers one match in 3, not this one.",
                           "\"Version\" replies: 4F 4B"};
        // Dropping is left out of a test. On a port, 100 percent would lose the reply, while here
        // the line still shows what the rule would send.
        r = ok;
        r.dropPercent = 100;
        QTest::newRow("drop 100 still answers")
            << one(r) << utf8 << utf8 << "AT" << false << QStringList{"\"Version\" replies: 4F 4B"};
        // Playing dead wins over the other reasons for silence: the first rule also answers only
        // one match in 3 and drops its replies, yet each line names playing dead. The lines follow
        // the input, so "quiet" stands between the two hits of "Version".
        AutoReplyConfig dead = one(ok);
        dead.playDead = true;
        dead.rules[0].everyN = 3;
        dead.rules[0].dropPercent = 100;
        dead.rules.append(textRule(QStringLiteral("quiet"), QStringLiteral("Q")));
        QTest::newRow("playing dead")
            << dead << utf8 << utf8 << "ATQAT" << false
            << QStringList{"\"Version\" matches; playing dead, nothing is sent.",
                           "\"quiet\" matches; playing dead, nothing is sent.",
                           "\"Version\" matches; playing dead, nothing is sent."};
        // Both patterns end on the same K, "high" having begun one byte earlier. The rule higher
        // in the list gets the hit, and the lower one gets no line for those bytes.
        AutoReplyConfig tie;
        tie.rules = {textRule(QStringLiteral("high"), QStringLiteral("OK"), QStringLiteral("1")),
                     textRule(QStringLiteral("low"), QStringLiteral("K"), QStringLiteral("2"))};
        QTest::newRow("a tie shows the higher rule")
            << tie << utf8 << utf8 << "OK" << false << QStringList{"\"high\" replies: 31"};
        // The first rule is used up by the first AT, so the second AT falls to the equal rule
        // below it. The limit therefore has to count within a single input.
        AutoReplyConfig limit;
        limit.rules = {ok, ok};
        limit.rules[0].maxHits = 1;
        limit.rules[0].name = QStringLiteral("first");
        QTest::newRow("stop after one, counted within the input")
            << limit << utf8 << utf8 << "ATAT" << false
            << QStringList{"\"first\" replies: 4F 4B", "\"Version\" replies: 4F 4B"};
        // Here a usable rule exists but finds nothing. The disabled and faulty rows after it have
        // no usable rule at all and get the other message.
        QTest::newRow("no rule matches")
            << one(ok) << utf8 << utf8 << "xyz" << false << QStringList{"No rule matches."};
        r = ok;
        r.enabled = false;
        QTest::newRow("disabled rule")
            << one(r) << utf8 << utf8 << "AT" << false << QStringList{"No enabled rule is valid."};
        QTest::newRow("faulty rule")
            << one(regexRule(QStringLiteral("("), QStringLiteral("x"))) << utf8 << utf8 << "("
            << false << QStringList{"No enabled rule is valid."};
        // The faulty rule is passed over but still keeps its place, so the sound one is called
        // "Rule 2", matching its row in the list.
        AutoReplyConfig mixed;
        mixed.rules = {regexRule(QStringLiteral("("), QStringLiteral("x")), unnamed};
        QTest::newRow("faulty rule beside a sound one")
            << mixed << utf8 << utf8 << "(AT" << false << QStringList{"Rule 2 replies: 4F 4B"};
        // Escapes in the input are turned into bytes first: AT\r\n becomes 41 54 0D 0A, which the
        // hex rule matches.
        QTest::newRow("text escapes")
            << one(hexRule(QStringLiteral("41 54 0D 0A"), QStringLiteral("1"))) << utf8 << utf8
            << "AT\\r\\n"
            << false << QStringList{"Rule 1 replies: 31"};
        QTest::newRow("text input error")
            << one(ok) << utf8 << utf8 << "AT\\q" << false << QStringList{"*"};
        QTest::newRow("hex input") << one(ok) << utf8 << utf8 << "41,54" << true
                                   << QStringList{"\"Version\" replies: 4F 4B"};
        QTest::newRow("hex input with ??")
            << one(ok) << utf8 << utf8 << "41 ?? 54" << true
            << QStringList{"?? (any byte) is only allowed in a pattern, not in a reply."};
        // "41" is a whole byte, while the single digit "5" is not; the message quotes just the
        // part at fault.
        QTest::newRow("hex input of odd length")
            << one(ok) << utf8 << utf8 << "41 5" << true
            << QStringList{"\"5\" is not whole bytes: use two hex digits per byte."};
        // No input gives an empty result, not "No rule matches."; hex input made only of
        // separators holds no bytes and is treated alike.
        QTest::newRow("empty input") << one(ok) << utf8 << utf8 << "" << false << QStringList();
        QTest::newRow("separators only")
            << one(ok) << utf8 << utf8 << " , ," << true << QStringList();
        // %1 and %2 are place markers for QString::arg, so a name holding them would be altered if
        // it were put into the text before the other values.
        r = ok;
        r.name = QStringLiteral("50%2 %1");
        QTest::newRow("name with placeholders")
            << one(r) << utf8 << utf8 << "AT" << false << QStringList{"\"50%2 %1\" replies: 4F 4B"};
        // The input has to be encoded as GBK to meet the pattern, while the reply appears as E6 96
        // 87, its UTF-8 form.
        r = textRule(QStringLiteral("cn"), QStringLiteral("中"), QStringLiteral("文"));
        QTest::newRow("input in the receive encoding, reply in the send encoding")
            << one(r) << QStringLiteral("GBK") << utf8 << "中" << false
            << QStringList{"\"cn\" replies: E6 96 87"};
    }
    void tryIt()
    {
        QFETCH(AutoReplyConfig, config);
        QFETCH(QString, receiveEncoding);
        QFETCH(QString, sendEncoding);
        QFETCH(QString, input);
        QFETCH(bool, hex);
        QFETCH(QStringList, lines);

        // A star stands for the engine's own message. The input is encoded as if it were the text
        // reply of a default rule, but in the receive encoding, because it plays the part of
        // received bytes.
        if (lines == QStringList{"*"}) {
            AutoReplyRule asReply;
            asReply.reply = input;
            QString error;
            QVERIFY(!AutoReplyEngine::encodeReply(asReply, receiveEncoding, nullptr, &error));
            lines = QStringList{error};
        }
        ListDialog d(config, nullptr, receiveEncoding, sendEncoding);
        // Old text in the result box shows that a run replaces it, even when the new result is
        // empty.
        child<QPlainTextEdit>(&d.dialog, "autoReplyTestResult")->setPlainText("old");
        QCOMPARE(d.test(input, hex), lines.join(u'\n'));
        // Each test starts from zero counts.
        QCOMPARE(d.test(input, hex), lines.join(u'\n'));
        // Trying rules out must leave the config as it was, including its limits and flags.
        QCOMPARE(d.dialog.config(), config);
    }

    // Return in the test input runs the test and leaves the dialog open.
    void returnRunsTheTest()
    {
        AutoReplyConfig config;
        config.rules = {textRule(QStringLiteral("v"), QStringLiteral("AT"), QStringLiteral("OK"))};
        ListDialog d(config);
        d.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.dialog));
        auto *input = child<QLineEdit>(&d.dialog, "autoReplyTestInput");
        input->setFocus();
        // The keys are sent as real key events to a shown window, because the way Return travels
        // from the input to the dialog is what is being tested.
        QTest::keyClicks(input, QStringLiteral("AT"));
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(child<QPlainTextEdit>(&d.dialog, "autoReplyTestResult")->toPlainText(),
                 QStringLiteral("\"v\" replies: 4F 4B"));
        // Return in a dialog normally presses the default button, so the input has to keep the key
        // to itself. The result is still at its initial value, which shows that the dialog was not
        // finished.
        QVERIFY(d.dialog.isVisible());
        QCOMPARE(d.dialog.result(), int(QDialog::Rejected));
        // Elsewhere Return still presses OK.
        d.table->setFocus();
        QTest::keyClick(d.table, Qt::Key_Return);
        QVERIFY(!d.dialog.isVisible());
        QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
    }

    // A catastrophic expression beside a plain rule over a full window: the plain rule still
    // answers every one of its matches.
    void catastrophicRuleBesideText()
    {
        AutoReplyConfig config;
        // A run of a can be split into a and aa in a huge number of ways, and where no b follows,
        // a backtracking matcher tries them one after another before it gives up.
        config.rules = {regexRule(QStringLiteral("(a|aa)*b"), QStringLiteral("B")),
                        textRule({}, QStringLiteral("x"), QStringLiteral("y"))};
        QString input;
        // Blocks of 30 a and one x are 31 characters long. 132 of them make 4092, three more a and
        // the closing b bring the input to 4096, and it holds 132 x.
        while (input.size() + 31 <= 4095)
            input += QString(30, u'a') + u'x';
        input += QString(4095 - input.size(), u'a') + u'b';
        QCOMPARE(input.size(), 4096);
        const int xs = int(input.count(u'x'));
        ListDialog d(config);
        const QStringList lines = d.test(input).split(u'\n');
        // One line for each x, so the costly expression has neither held up a reply of the plain
        // rule nor added a line. The reply y is the byte 79.
        QCOMPARE(lines.size(), xs);
        QCOMPARE(lines, QStringList(lines.size(), QStringLiteral("Rule 2 replies: 79")));
    }
};

PELORIN_TEST_MAIN(TestAutoReplyDialog)
#include "tst_auto_reply_dialog.moc"
