/*
 * Runs a FramesPanel on a real DecodeRunner and checks what its widgets show and what its commands
 * do. Frames arrive in two ways: bytes go through the runner's ingestTx and ingestRx, or a test
 * emits the runner's signals itself with hand-made frames. The panel puts them in its table model,
 * and choosing a row fills the field tree and the hex strip. Time stands still unless a test moves
 * it, so latencies are exact. File choosers and message boxes are answered by FakePrompts, and the
 * clipboard is the state that tests share.
 */
#include "decode/frames_panel.h"

#include "decode/decode_runner.h"
#include "decode/frame_csv.h"
#include "decode/frame_table_model.h"
#include "decode_choice_helpers.h"
#include "modbus_stream_helpers.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "ui/status_label.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using testsupport::FakePrompts;

// Lets a list of fields travel in a QVariant, which the test columns of fieldTree need.
Q_DECLARE_METATYPE(QList<DecodedField>)

namespace {

// Modbus TCP: a read of one holding register and its reply, transaction 1.
const QByteArray kRequest = hexBytes("000100000006010300000001");
// The length field 5 counts the unit, the function, the byte count and two data bytes; the
// register value is 002A.
const QByteArray kReply = hexBytes("00010000000501030200 2A");

// A read of `count` holding registers (transaction `tid`) and its reply.
QByteArray readRequest(int tid, int count)
{
    // The transaction number fills bytes 0 and 1, high byte first: 400 becomes 01 90. The register
    // count goes into its low byte alone, so it must stay below 256.
    QByteArray b = hexBytes("000000000006010300000000");
    b[0] = char(tid >> 8);
    b[1] = char(tid);
    b[11] = char(count);
    return b;
}

QByteArray readReply(int tid, int count)
{
    // The length in byte 5 is three bytes plus two per register, and byte 8 counts the data bytes:
    // 16 registers give 35 and 32. Above 126 registers byte 5 would overflow.
    QByteArray b = hexBytes("00000000000001 03 00");
    b[0] = char(tid >> 8);
    b[1] = char(tid);
    b[5] = char(3 + 2 * count);
    b[8] = char(2 * count);
    // Register i holds the value i, so a test can tell registers apart. The zero byte comes from
    // fromHex because a "\0" literal would convert to an empty array.
    for (int i = 0; i < count; ++i)
        b += QByteArray::fromHex("00") + char(i);
    return b;
}

// Builds a frame without any decoding, for tests that emit the runner's signals themselves. The
// tests rely on seq to tell frames apart; an empty peer stands for a connection that has none.
DecodedFrame made(qint64 seq, const QString &peer = QString())
{
    DecodedFrame f;
    f.seq = seq;
    f.time = QDateTime(QDate(2026, 12, 27), QTime(12, 0));
    f.raw = "ab";
    f.peer = peer;
    f.summary = QStringLiteral("frame %1").arg(seq);
    return f;
}

// Renders rich text and returns what a reader would see. Text that was escaped comes back as
// typed, while markup that slipped through loses its tags and fails the comparison.
QString plainOf(const QString &richText)
{
    QTextDocument doc;
    doc.setHtml(richText);
    return doc.toPlainText();
}

// A real runner on fake clocks and a panel on it, with the panel's widgets at hand.
struct Rig
{
    // Declared before the panel so that it is destroyed after it: the panel is built on a pointer
    // to this runner.
    DecodeRunner runner;
    // The time behind both fake clocks, in milliseconds; it moves when a test or exchange() adds
    // to it.
    qint64 nowMs = 1000;
    std::unique_ptr<FramesPanel> panel;

    explicit Rig(DecoderKind kind = DecoderKind::ModbusTcp)
    {
        // Both clocks read nowMs through this, so a Rig has to stay where it was built.
        runner.setClock([this] { return nowMs; });
        runner.setWallClock(
            [this] { return QDateTime::fromMSecsSinceEpoch(1766300000000 + nowMs); });
        // The choice is made before the panel exists, so the panel starts on this decoder and does
        // not see it as a change.
        runner.setChoice(choice(kind));
        panel = std::make_unique<FramesPanel>(&runner, nullptr);
    }

    // Widgets are looked up by object name, so renaming one in the panel makes these return null
    // and breaks the tests that use it.
    QComboBox *combo() const { return panel->findChild<QComboBox *>("framesDecoderCombo"); }
    QTableView *table() const { return panel->findChild<QTableView *>("framesTable"); }
    QTreeWidget *tree() const { return panel->findChild<QTreeWidget *>("framesFieldTree"); }
    QPlainTextEdit *strip() const { return panel->findChild<QPlainTextEdit *>("framesHexStrip"); }
    QString status() const { return panel->findChild<QLabel *>("framesStatus")->text(); }
    QLabel *banner() const { return panel->findChild<QLabel *>("framesBanner"); }
    QTimer *scrollTimer() const { return panel->findChild<QTimer *>("framesAutoScrollTimer"); }
    bool peerShown() const { return !table()->isColumnHidden(FrameTableModel::Peer); }
    int rows() const { return panel->model()->rowCount(); }

    // Makes the row current, as a click would, and with it the frame whose details are shown.
    void select(int row) { table()->setCurrentIndex(panel->model()->index(row, 0)); }
    // Selects whole rows in the order given and leaves the current row as it is. Copy and export
    // work from this selection, so tests can pass rows bottom-up and expect table order back.
    void selectRows(const QList<int> &list)
    {
        table()->clearSelection();
        for (int row : list)
            table()->selectionModel()->select(panel->model()->index(row, 0),
                                              QItemSelectionModel::Select |
                                                  QItemSelectionModel::Rows);
    }
    // A request sent, then its reply `latency` ms later.
    void exchange(const QByteArray &request, const QByteArray &reply, int latency = 12)
    {
        // The clock moves between the two calls, which makes the measured latency exactly
        // `latency`. An empty reply leaves the request without a partner.
        runner.ingestTx(request, QString());
        nowMs += latency;
        runner.ingestRx(reply, QString());
    }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < combo()->count(); ++i) {
            // QComboBox marks a separator through this role and gives it no text, so it is written
            // as "---" to make its place visible in comparisons.
            const bool separator = combo()->itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                                   QLatin1String("separator");
            out << (separator ? QStringLiteral("---") : combo()->itemText(i));
        }
        return out;
    }
    QTreeWidgetItem *topItem(const QString &name) const
    {
        // Without the recursive flag only top-level items are searched, so a field nested under a
        // heading is not found.
        const auto found = tree()->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
};

} // namespace

// Tests of the whole panel build their own Rig, so no frames pass from one to the next; the tests
// of addFieldItems need just a bare tree.
class TestFramesPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so finding "untouched" later proves that nothing
    // was copied.
    void init() { QApplication::clipboard()->setText(QStringLiteral("untouched")); }

    // ---- decoder combo ----
    void comboEntries_data()
    {
        QTest::addColumn<QStringList>("templates");
        QTest::addColumn<DecoderChoice>("chosen");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("current");
        const QStringList modbus{"Off", "Modbus RTU", "Modbus ASCII", "Modbus TCP"};
        QTest::newRow("none") << QStringList() << choice(DecoderKind::None) << modbus << "Off";
        QTest::newRow("ascii") << QStringList() << choice(DecoderKind::ModbusAscii) << modbus
                               << "Modbus ASCII";
        // A separator sets templates apart from the built-in decoders, and the templates keep the
        // order they were given in, not an alphabetical one.
        QTest::newRow("two templates")
            << QStringList{"Beta", "alpha"} << choice(DecoderKind::Template, true, "alpha")
            << modbus + QStringList{"---", "Beta", "alpha"} << "alpha";
        // Names that differ only in case are two templates; the exact one must become current.
        QTest::newRow("exact name")
            << QStringList{"Alpha", "alpha"} << choice(DecoderKind::Template, true, "Alpha")
            << modbus + QStringList{"---", "Alpha", "alpha"} << "Alpha";
        // A chosen template that is gone still gets an entry, so the combo never shows a decoder
        // that is not the chosen one. With no templates in the list there is no separator either.
        QTest::newRow("missing, no templates")
            << QStringList() << choice(DecoderKind::Template, true, "Gone")
            << modbus + QStringList{"Gone (missing)"} << "Gone (missing)";
        // "line" does not match "Line", so it counts as missing and comes last.
        QTest::newRow("missing after templates")
            << QStringList{"Line"} << choice(DecoderKind::Template, true, "line")
            << modbus + QStringList{"---", "Line", "line (missing)"} << "line (missing)";
    }
    void comboEntries()
    {
        QFETCH(QStringList, templates);
        QFETCH(DecoderChoice, chosen);
        QFETCH(QStringList, entries);
        QFETCH(QString, current);
        Rig rig;
        QList<FrameTemplate> list;
        for (const QString &name : templates)
            list << lineTemplate(name);
        rig.runner.setTemplates(list, {});
        rig.runner.setChoice(chosen);
        rig.panel->refreshChoice();
        QCOMPARE(rig.entries(), entries);
        QCOMPARE(rig.combo()->currentText(), current);
        // The protocol name is the bare template name: for the entry "Gone (missing)" it is
        // "Gone". Off gives an empty name, and a built-in decoder gives its entry text.
        QCOMPARE(rig.panel->protocolName(), chosen.kind == DecoderKind::Template
                                                ? chosen.templateName
                                                : (current == "Off" ? QString() : current));
    }

    void comboActivation()
    {
        Rig rig(DecoderKind::ModbusRtu);
        rig.runner.setTemplates({lineTemplate("Line")}, {});
        // The entries are now Off at 0, the three Modbus decoders at 1 to 3, the separator at 4
        // and "Line" at 5. Emitting activated() stands for the user's pick and does not move the
        // combo itself.
        rig.panel->refreshChoice();
        QSignalSpy chosen(rig.panel.get(), &FramesPanel::choiceChanged);
        // The entry already chosen: nothing.
        emit rig.combo()->activated(1);
        QCOMPARE(chosen.count(), 0);
        // The separator is no decoder.
        emit rig.combo()->activated(4);
        QCOMPARE(chosen.count(), 0);
        emit rig.combo()->activated(5);
        QCOMPARE(chosen.count(), 1);
        const auto next = chosen.at(0).at(0).value<DecoderChoice>();
        QCOMPARE(next, choice(DecoderKind::Template, true, "Line"));
        // The panel only asks: the runner keeps its choice until the owner applies it.
        QCOMPARE(rig.runner.choice().kind, DecoderKind::ModbusRtu);
        // The runner is still on Modbus RTU, so Off is a real change and is announced as a second
        // signal.
        emit rig.combo()->activated(0);
        QCOMPARE(chosen.at(1).at(0).value<DecoderChoice>(), choice(DecoderKind::None));
    }

    // ---- status line and banner ----
    void statusLine()
    {
        Rig rig(DecoderKind::None);
        QCOMPARE(rig.status(), QStringLiteral("Choose a decoder to start"));
        // A decoder change with an empty table leaves no note.
        rig.runner.setChoice(choice(DecoderKind::ModbusTcp));
        QCOMPARE(rig.status(), QStringLiteral("0 frame(s)"));
        rig.exchange(kRequest, kReply);
        QCOMPARE(rig.status(), QStringLiteral("2 frame(s)"));
        rig.runner.setChoice(choice(DecoderKind::ModbusRtu));
        QCOMPARE(rig.rows(), 0);
        // A change that throws frames away has to say so, in front of the count, which restarts at
        // zero.
        QCOMPARE(rig.status(), QStringLiteral("Decoder changed; frames cleared \u00B7 0 frame(s)"));
        QCOMPARE(rig.combo()->currentText(), QStringLiteral("Modbus RTU"));
        // The next batch takes the note away.
        rig.runner.ingestRx(withCrc(hexBytes("010300000001")), QString());
        // Gives out the waiting bytes as a frame at once; the test does not wait for a pause on
        // the line.
        rig.runner.flush();
        QCOMPARE(rig.status(), QStringLiteral("1 frame(s)"));
        rig.runner.setChoice(choice(DecoderKind::ModbusTcp));
        QVERIFY(rig.status().startsWith("Decoder changed"));
        // Clearing by hand removes the note as well, since the user knows why the table is empty.
        rig.panel->clearFrames();
        QCOMPARE(rig.status(), QStringLiteral("0 frame(s)"));

        // Capacity trimming shows the dropped count.
        QList<DecodedFrame> many;
        // With 5012 frames and a capacity of 5000, the 12 oldest go. The one frame after that
        // brings the table to 5001 and is not trimmed at once, so the dropped count stays at 12.
        for (int s = 1; s <= 5012; ++s)
            many << made(s);
        emit rig.runner.framesDecoded(many);
        rig.panel->model()->setCapacity(5000);
        emit rig.runner.framesDecoded({}); // an empty batch only refreshes
        rig.runner.ingestRx(withCrc(hexBytes("010300000001")), QString());
        rig.runner.flush();
        QCOMPARE(rig.status(), QStringLiteral("5001 frame(s) (12 older dropped)"));
    }

    // In a narrow panel the top row takes more lines, its widgets in their order and all
    // inside the panel, and the status line gives way, drawn elided with its whole text
    // kept, rather than widening the panel (and the pane under it); given room the row is
    // one line again.
    void topRowGivesWay()
    {
        Rig rig(DecoderKind::ModbusTcp);
        rig.exchange(kRequest, kReply);
        // The decoder change puts the long note into the status line, which gives the label
        // something to shorten.
        rig.runner.setChoice(choice(DecoderKind::ModbusRtu));
        const QString note = QStringLiteral("Decoder changed; frames cleared \u00B7 0 frame(s)");
        QCOMPARE(rig.status(), note);
        auto *label = rig.panel->findChild<StatusLabel *>("framesStatus");
        QVERIFY(label);
        QCOMPARE(label->wholeText(), note);
        const int least = rig.panel->minimumSizeHint().width();
        // The smallest width must undercut the preferred one by more than half the label's width,
        // or the label would have no reason to shrink and the rest would prove little.
        QVERIFY(least + label->sizeHint().width() / 2 < rig.panel->sizeHint().width());
        rig.panel->resize(least, 300);
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        // Layout and elision follow later events, so the test polls until the text ends in an
        // ellipsis (U+2026).
        QTRY_VERIFY(label->shownText().endsWith(QChar(0x2026)));
        QVERIFY(label->geometry().right() < rig.panel->width());
        // A pane's receive column beside Quick Settings, two panes in a 1280 px row.
        QVERIFY2(least <= 310, qPrintable(QString::number(least)));
        // Lookups without a name take the first match among the children, so a new label, button
        // or check box placed earlier in the panel would change this list.
        const QList<QWidget *> row{rig.panel->findChild<QLabel *>(), rig.combo(),
                                   rig.panel->findChild<QToolButton *>(),
                                   rig.panel->findChild<QCheckBox *>(), label};
        QWidget *table = rig.table();
        for (QWidget *widget : row) {
            QVERIFY(widget->isVisible());
            QVERIFY(rig.panel->rect().contains(widget->geometry()));
            // The table's own position is relative to its parent, so it is mapped to the panel
            // before the row above is compared with it.
            QVERIFY(widget->geometry().bottom() < table->mapTo(rig.panel.get(), QPoint()).y());
        }
        // The label standing lower than the combo shows that the row really broke into more lines.
        QVERIFY(rig.combo()->y() < label->y());
        // Its least height counts the lines the row takes: a splitter that never asks for a
        // height at a width cannot squeeze them into the table below.
        const int narrowLeast = rig.panel->minimumSizeHint().height();
        rig.panel->resize(rig.panel->sizeHint().width(), 300);
        QTRY_VERIFY(rig.panel->minimumSizeHint().height() < narrowLeast);
        // On one line the label is centred on the combo: with heights of 24 and 16 it starts (24 -
        // 16) / 2 = 4 pixels lower.
        QTRY_COMPARE(label->y(), rig.combo()->y() + (rig.combo()->height() - label->height()) / 2);
        QCOMPARE(label->shownText(), note);
    }

    void banner_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Line";
        // The banner holds rich text, so a name with tags and an ampersand must be escaped to be
        // read as typed.
        QTest::newRow("markup") << "<b>x</b> & y";
    }
    void banner()
    {
        QFETCH(QString, name);
        Rig rig;
        QVERIFY(rig.banner()->isHidden());
        // The runner has no templates yet, so choosing one by name puts it on hold as missing.
        rig.runner.setChoice(choice(DecoderKind::Template, true, name));
        QCOMPARE(rig.runner.hold(), DecodeRunner::Hold::TemplateMissing);
        QVERIFY(!rig.banner()->isHidden());
        QCOMPARE(plainOf(rig.banner()->text()),
                 QStringLiteral("The frame template \"%1\" no longer exists. Choose another "
                                "decoder.")
                     .arg(name));

        FrameTemplate broken = lineTemplate(name);
        // A template without its delimiter cannot cut the stream into frames, so the hold changes
        // from missing to invalid.
        broken.delimiter.clear();
        rig.runner.setTemplates({broken}, {});
        QCOMPARE(rig.runner.hold(), DecodeRunner::Hold::TemplateInvalid);
        QVERIFY(!rig.runner.holdText().isEmpty());
        QCOMPARE(plainOf(rig.banner()->text()),
                 QStringLiteral("The frame template \"%1\" cannot decode: %2 Fix it in Frame "
                                "Templates.")
                     .arg(name, rig.runner.holdText()));

        // A working template under the same name ends the hold without a new choice, and the
        // banner loses its text as well as its place.
        rig.runner.setTemplates({lineTemplate(name)}, {});
        QCOMPARE(rig.runner.hold(), DecodeRunner::Hold::None);
        QVERIFY(rig.banner()->isHidden());
        QVERIFY(rig.banner()->text().isEmpty());
    }

    // The Peer column appears with the first frame that has a peer, even in the middle of a batch.
    // It then stays until the table is emptied, by clearing or by a decoder change, so it does not
    // flicker when a frame without a peer follows.
    void peerColumn()
    {
        Rig rig;
        QVERIFY(!rig.peerShown());
        emit rig.runner.framesDecoded({made(1), made(2)});
        QVERIFY(!rig.peerShown());
        emit rig.runner.framesDecoded({made(3), made(4, "127.0.0.1:5020")});
        QVERIFY(rig.peerShown());
        emit rig.runner.framesDecoded({made(5)});
        QVERIFY(rig.peerShown());
        rig.panel->clearFrames();
        QVERIFY(!rig.peerShown());
        emit rig.runner.framesDecoded({made(6, "127.0.0.1:5021")});
        QVERIFY(rig.peerShown());
        rig.runner.setChoice(choice(DecoderKind::ModbusRtu));
        QVERIFY(!rig.peerShown());
    }

    void autoScrollOncePerBurst()
    {
        Rig rig;
        rig.panel->resize(900, 400);
        // Shown at a real size because visualRect and rowAt below depend on the laid-out viewport.
        rig.panel->show();
        QVERIFY(!rig.scrollTimer()->isActive());
        QCOMPARE(rig.scrollTimer()->interval(), 50);
        QList<DecodedFrame> batch;
        for (int s = 1; s <= 200; ++s)
            batch << made(s);
        emit rig.runner.framesDecoded(batch);
        QVERIFY(rig.scrollTimer()->isActive());
        // Two more batches arrive while the timer runs. They must share its one timeout, or a fast
        // stream would scroll the table for each batch.
        QSignalSpy fired(rig.scrollTimer(), &QTimer::timeout);
        emit rig.runner.framesDecoded({made(201)});
        emit rig.runner.framesDecoded({made(202)});
        QVERIFY(fired.wait(5000));
        QCOMPARE(fired.count(), 1);
        const QModelIndex last = rig.panel->model()->index(rig.rows() - 1, 0);
        // The last row, frame 202, must lie in the visible part: the scroll goes to the newest row
        // at timeout and not to the one that started the timer.
        QVERIFY(rig.table()->visualRect(last).intersects(rig.table()->viewport()->rect()));

        // Unchecked: new frames leave the view where it is.
        rig.table()->scrollToTop();
        rig.panel->findChild<QCheckBox *>()->setChecked(false);
        emit rig.runner.framesDecoded({made(203)});
        // With the box unchecked the timer is not even started, and row 0 is still at the top.
        QVERIFY(!rig.scrollTimer()->isActive());
        QCOMPARE(rig.table()->rowAt(0), 0);
    }

    // The table and the details are stacked below a width of 820 and sit side by side from 820 on.
    // 819 and 820 pin the edge, and 600 checks the way back.
    void splitterFlipsAt820()
    {
        Rig rig;
        auto *splitter = rig.panel->findChild<QSplitter *>();
        rig.panel->resize(819, 300);
        rig.panel->show();
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        rig.panel->resize(820, 300);
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        rig.panel->resize(600, 300);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
    }

    // ---- frame details ----
    void pairedDetails()
    {
        Rig rig;
        rig.exchange(kRequest, kReply, 12);
        rig.exchange(readRequest(2, 1), QByteArray(), 0); // a request that gets no reply
        QCOMPARE(rig.rows(), 3);
        rig.select(0);
        QTreeWidgetItem *paired = rig.topItem("Paired with");
        QVERIFY(paired);
        // Each side names the other and both show the same 12 ms, the time that exchange() let
        // pass between them.
        QCOMPARE(paired->text(1), QStringLiteral("#2 \u00B7 12 ms"));
        QCOMPARE(rig.tree()->indexOfTopLevelItem(paired), rig.tree()->topLevelItemCount() - 1);
        // The partner's row is marked in the table by its sequence number; 0 means that no row is
        // marked.
        QCOMPARE(rig.panel->model()->highlightedSeq(), 2);
        QCOMPARE(rig.strip()->toPlainText(), decodeHexText(kRequest));
        rig.select(1);
        QCOMPARE(rig.topItem("Paired with")->text(1), QStringLiteral("#1 \u00B7 12 ms"));
        QCOMPARE(rig.panel->model()->highlightedSeq(), 1);
        // No partner: no item, and the mark goes away.
        rig.select(2);
        QVERIFY(!rig.topItem("Paired with"));
        QCOMPARE(rig.panel->model()->highlightedSeq(), 0);

        // A pairing of the current frame arriving later rebuilds the details; an unmeasured
        // latency shows the number only.
        emit rig.runner.framesPaired({PairUpdate{3, 1, -1}});
        // The update ties frame 3, which is the current row, to frame 1. Its latency of -1 means
        // unmeasured, so the text stops after the number.
        QCOMPARE(rig.topItem("Paired with")->text(1), QStringLiteral("#1"));

        // Double click goes to the partner, while it still has a row.
        rig.select(1);
        emit rig.table()->doubleClicked(rig.table()->currentIndex());
        // Row 1 was current and its partner is the request in row 0.
        QCOMPARE(rig.table()->currentIndex().row(), 0);
    }

    // In the panel's size as a pane shows it, every value of the field tree is read whole
    // (no "0x03…"); the empty byte strip says what it is for until a frame is chosen.
    void detailsReadWhole()
    {
        Rig rig(DecoderKind::ModbusTcp);
        rig.panel->resize(900, 240);
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        QVERIFY(rig.strip()->toPlainText().isEmpty());
        QCOMPARE(rig.strip()->placeholderText(),
                 QStringLiteral("The selected frame; the selected field's bytes are highlighted"));
        rig.exchange(kRequest, kReply, 12);
        rig.select(1);
        // Lets the view finish its layout, since the column widths are measured next.
        QCoreApplication::processEvents();
        QTreeWidget *tree = rig.tree();
        const QFontMetrics metrics(tree->font());
        int checked = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            // Name, value and offset must fit. Column 2, the raw bytes, is left out because it can
            // grow with the length of a field.
            for (int column : {0, 1, 3}) {
                const QString text = (*it)->text(column);
                if (text.isEmpty())
                    continue;
                const QRect cell = tree->visualRect(tree->indexFromItem(*it, column));
                QVERIFY2(cell.width() >= metrics.horizontalAdvance(text),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(text)
                                        .arg(cell.width())
                                        .arg(metrics.horizontalAdvance(text))));
                ++checked;
            }
        }
        // Guards against passing on an empty or nearly empty tree, where the loop would check next
        // to nothing.
        QVERIFY(checked > 8);
    }

    void fieldRows()
    {
        Rig rig;
        // 16 and 17 registers stand on both sides of the limit for opening a group: 16 children
        // are shown at once, 17 start folded.
        rig.exchange(readRequest(3, 16), readReply(3, 16));
        rig.exchange(readRequest(4, 17), readReply(4, 17));
        QCOMPARE(rig.rows(), 4);
        // The runner's own explanation of the same reply serves as the yardstick for the number of
        // top-level items.
        const QList<DecodedField> fields = rig.runner.explain(*rig.panel->model()->frameAt(1));
        rig.select(1);
        // Every level-1 field hangs under the latest top-level one.
        int tops = 0;
        for (const DecodedField &f : fields)
            tops += (f.level == 0) ? 1 : 0;
        QCOMPARE(rig.tree()->topLevelItemCount(), tops + 1); // + "Paired with"
        QTreeWidgetItem *group = nullptr;
        // In this reply just one heading has children, the one that holds the registers.
        for (int i = 0; i < rig.tree()->topLevelItemCount(); ++i) {
            if (rig.tree()->topLevelItem(i)->childCount() > 0)
                group = rig.tree()->topLevelItem(i);
        }
        QVERIFY(group);
        QCOMPARE(group->childCount(), 16);
        QVERIFY(group->isExpanded());
        // A heading without a value shows no Raw or Offset but keeps its bytes.
        QVERIFY(group->text(1).isEmpty());
        QVERIFY(group->text(2).isEmpty());
        QVERIFY(group->text(3).isEmpty());
        // The offset is kept as item data even where the column stays blank, so choosing the
        // heading can still highlight its bytes.
        QVERIFY(group->data(0, Qt::UserRole + 3).toInt() >= 0);
        // The last of 16 registers: readReply gave it the value 15, and the fifteen before it take
        // 30 bytes.
        QTreeWidgetItem *reg = group->child(15);
        QCOMPARE(reg->text(2), QStringLiteral("00 0F"));
        QCOMPARE(reg->text(3), QString::number(9 + 30)); // after MBAP, unit, function, count
        rig.select(3);
        for (int i = 0; i < rig.tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = rig.tree()->topLevelItem(i);
            if (top->childCount() == 17)
                group = top;
        }
        QCOMPARE(group->childCount(), 17);
        QVERIFY(!group->isExpanded());
    }

    // The tree's shape as text: "name=value[raw@offset]", children in braces.
    void fieldTree_data()
    {
        QTest::addColumn<QList<DecodedField>>("fields");
        QTest::addColumn<QString>("shape");
        const auto f = [](const char *name, const char *value, int offset, int length, int level) {
            DecodedField d;
            d.name = QString::fromUtf8(name);
            d.value = QString::fromUtf8(value);
            d.offset = offset;
            d.length = length;
            d.level = level;
            return d;
        };
        // The tree is two levels deep at most: a level 2 field goes beside the level 1 fields, not
        // below them. CRC at level 0 closes the group and becomes a top item.
        QTest::newRow("levels 1 and 2 under the top")
            << QList<DecodedField>{f("PDU", "", 0, 3, 0), f("Fn", "3", 0, 1, 1),
                                   f("Bit", "1", 1, 1, 2), f("CRC", "x", 3, 1, 0)}
            << "PDU=[]{Fn=3[01@0] Bit=1[02@1]} CRC=x[04@3]";
        // With no top-level field before it, a level 1 field becomes one itself and takes in those
        // that follow.
        QTest::newRow("level 1 first is top-level")
            << QList<DecodedField>{f("Early", "5", 2, 1, 1), f("Next", "6", 3, 1, 1)}
            << "Early=5[03@2]{Next=6[04@3]}";
        // The image has four bytes. "Past" would need bytes 3 and 4 and "Gone" starts before the
        // image, so both show a value without raw bytes or offset. "Empty" has no value and shows
        // neither, though its byte exists. "Whole" covers bytes 0 to 3 and just fits.
        QTest::newRow("outside the image")
            << QList<DecodedField>{f("Past", "9", 3, 2, 0), f("Gone", "9", -1, 1, 0),
                                   f("Empty", "", 0, 1, 0), f("Whole", "w", 0, 4, 0)}
            << "Past=9[] Gone=9[] Empty=[] Whole=w[01 02 03 04@0]";
    }
    void fieldTree()
    {
        QFETCH(QList<DecodedField>, fields);
        QFETCH(QString, shape);
        QTreeWidget tree;
        tree.setColumnCount(4);
        FramesPanel::addFieldItems(&tree, fields, QByteArray::fromHex("01020304"));
        // Held in a std::function so that it can call itself for the children.
        const std::function<QString(QTreeWidgetItem *)> text = [&](QTreeWidgetItem *item) {
            QString out = item->text(0) + '=' + item->text(1) + '[' + item->text(2);
            if (!item->text(3).isEmpty())
                out += '@' + item->text(3);
            out += ']';
            QStringList children;
            for (int i = 0; i < item->childCount(); ++i)
                children << text(item->child(i));
            if (!children.isEmpty())
                out += '{' + children.join(' ') + '}';
            return out;
        };
        QStringList tops;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            tops << text(tree.topLevelItem(i));
        QCOMPARE(tops.join(' '), shape);
        // Every item keeps its offset and length, headings included.
        QCOMPARE(tree.topLevelItem(0)->data(0, Qt::UserRole + 3).toInt(), fields.at(0).offset);
        // The first row of "outside the image" checks this best: its columns are blank, yet offset
        // 3 and length 2 are still stored.
        QCOMPARE(tree.topLevelItem(0)->data(0, Qt::UserRole + 4).toInt(), fields.at(0).length);
    }

    void errorFieldsAreRed()
    {
        DecodedField bad;
        bad.name = QStringLiteral("CRC");
        bad.value = QStringLiteral("0000 (expected 840A)");
        bad.offset = 0;
        bad.length = 2;
        bad.error = true;
        // A copy that differs in the error flag alone, so the colour can have no other cause.
        DecodedField good = bad;
        good.error = false;
        QTreeWidget tree;
        tree.setColumnCount(4);
        FramesPanel::addFieldItems(&tree, {bad, good}, QByteArray(2, 0));
        for (int c = 0; c < 4; ++c) {
            // An error colours all four columns. An item without one sets no brush, which leaves
            // its colour to the view's palette.
            QCOMPARE(tree.topLevelItem(0)->foreground(c).color(), QColor(211, 47, 47));
            QCOMPARE(tree.topLevelItem(1)->foreground(c).style(), Qt::NoBrush);
        }
    }

    void valueToolTipShowsAsTyped()
    {
        FrameTemplate t = lineTemplate("Line");
        FieldSpec text;
        text.name = QStringLiteral("Text");
        text.type = FieldType::ASCII;
        // The text sent below, "<b>x</b>", is exactly eight characters long and so fills the
        // field.
        text.length = 8;
        t.fields << text;
        Rig rig;
        rig.runner.setTemplates({t}, {});
        rig.runner.setChoice(choice(DecoderKind::Template, true, "Line"));
        rig.runner.ingestRx("<b>x</b>\n", QString());
        QCOMPARE(rig.rows(), 1);
        rig.select(0);
        QTreeWidgetItem *item = nullptr;
        // The iterator visits nested items too, so the test does not depend on the level at which
        // the field is placed.
        for (QTreeWidgetItemIterator it(rig.tree()); *it; ++it) {
            if ((*it)->text(1).contains("<b>"))
                item = *it;
        }
        QVERIFY2(item, "no field shows the device text");
        // Qt shows a tool tip that looks like markup as rich text, so device text has to be
        // escaped to appear as it was received.
        QVERIFY(plainOf(item->toolTip(1)).contains(QStringLiteral("<b>x</b>")));
    }

    void highlight_data()
    {
        QTest::addColumn<int>("kind");
        // The strip gives each wire byte two digits and a blank, so byte n starts at 3 * n. `from`
        // is the first digit of the field and `to` the last: byte 7 gives 21 and 22.
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("from");
        // In ASCII the function sits in characters 3 and 4, after the colon and two address
        // digits: 3 * 3 = 9 to 4 * 3 + 1 = 13.
        QTest::addColumn<int>("to");
        // The function code: byte 7 after the MBAP header, one byte on the wire.
        QTest::newRow("tcp") << int(DecoderKind::ModbusTcp) << kRequest << 21 << 22;
        // Modbus ASCII carries each byte as two characters after the colon.
        QTest::newRow("ascii") << int(DecoderKind::ModbusAscii)
                               << asciiFrame(hexBytes("010300000001")) << 9 << 13;
    }
    void highlight()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, wire);
        QFETCH(int, from);
        QFETCH(int, to);
        Rig rig{DecoderKind(kind)};
        rig.runner.ingestTx(wire, QString());
        rig.runner.flush();
        QCOMPARE(rig.rows(), 1);
        rig.select(0);
        const auto found = rig.tree()->findItems("Function", Qt::MatchExactly, 0);
        QCOMPARE(found.size(), 1);
        rig.tree()->setCurrentItem(found.first());
        const auto selections = rig.strip()->extraSelections();
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.at(0).cursor.selectionStart(), from);
        // selectionEnd is one past the last character, while `to` names the last digit itself.
        QCOMPARE(selections.at(0).cursor.selectionEnd(), to + 1);
        QCOMPARE(selections.at(0).format.background().color(), QColor(66, 133, 244, 96));
        // The text cursor goes to the first digit too, though the colour comes from the extra
        // selection.
        QCOMPARE(rig.strip()->textCursor().position(), from);
        // An item without bytes removes the highlight.
        auto *none = new QTreeWidgetItem(rig.tree());
        none->setData(0, Qt::UserRole + 3, -1);
        rig.tree()->setCurrentItem(none);
        QVERIFY(rig.strip()->extraSelections().isEmpty());
    }

    // ---- table commands ----
    void menu_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("probe"); // -1 none, 0 text view, 1 hex view
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<QString>("findTip");
        const QString hexTip = "Jump to the last place these bytes appear in the receive view";
        const QString textTip = "Switch the receive view to Hex to find frames in it";
        // Without a current frame all four entries are off, and the hint remains the ordinary one
        // because the receive view is in Hex.
        QTest::newRow("no frame") << false << 1 << QList<bool>{false, false, false, false}
                                  << hexTip;
        QTest::newRow("hex view") << true << 1 << QList<bool>{true, true, true, true} << hexTip;
        // With no probe set the panel treats the receive view as Hex and leaves Find enabled.
        QTest::newRow("no probe") << true << -1 << QList<bool>{true, true, true, true} << hexTip;
        // A text view turns off Find alone, and its hint tells the user how to get it back.
        QTest::newRow("text view") << true << 0 << QList<bool>{true, false, true, true} << textTip;
    }
    void menu()
    {
        QFETCH(bool, current);
        QFETCH(int, probe);
        QFETCH(QList<bool>, enabled);
        QFETCH(QString, findTip);
        Rig rig;
        rig.exchange(kRequest, kReply);
        if (probe >= 0)
            rig.panel->setReceiveHexProbe([probe] { return probe == 1; });
        if (current)
            rig.select(0);
        // Made without a parent, so the test owns the menu and frees it here.
        std::unique_ptr<QMenu> menu(rig.panel->createTableMenu(nullptr));
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Go to Paired Frame"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Find Bytes in Receive View"));
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Copy Hex"));
        QCOMPARE(actions.at(3)->text(), FramesPanel::copyRowsText());
        QList<bool> got;
        for (QAction *a : actions)
            got << a->isEnabled();
        QCOMPARE(got, enabled);
        QCOMPARE(actions.at(1)->toolTip(), findTip);
        if (!current)
            return;
        const QString hex = QStringLiteral("00 01 00 00 00 06 01 03 00 00 00 01");
        QSignalSpy find(rig.panel.get(), &FramesPanel::findInReceiveRequested);
        // Stays in the table of cases on purpose: with the text view the trigger must send no
        // signal.
        actions.at(1)->trigger(); // a disabled entry does nothing
        QCOMPARE(find.count(), enabled.at(1) ? 1 : 0);
        if (enabled.at(1))
            QCOMPARE(find.at(0).at(0).toString(), hex);
        actions.at(2)->trigger();
        QCOMPARE(QApplication::clipboard()->text(), hex);
    }

    // A frame can outlive its partner: the pairing number stays in the frame after the partner's
    // row was trimmed. The menu entry and the double click must both look for the row and not
    // trust the number alone.
    void pairedEntryNeedsThePartnersRow()
    {
        Rig rig;
        rig.panel->model()->setCapacity(100);
        QList<DecodedFrame> fillers;
        for (int s = 1; s <= 110; ++s)
            fillers << made(s);
        // 110 frames against a capacity of 100 push out the oldest ones, frame 1 among them.
        emit rig.runner.framesDecoded(fillers);
        DecodedFrame reply = made(111);
        reply.pairedSeq = 1;
        emit rig.runner.framesDecoded({reply});
        QCOMPARE(rig.panel->model()->rowForSeq(1), -1); // the partner was trimmed
        rig.select(rig.rows() - 1);
        QCOMPARE(rig.panel->currentFrame()->pairedSeq, 1);
        std::unique_ptr<QMenu> menu(rig.panel->createTableMenu(nullptr));
        QVERIFY(!menu->actions().at(0)->isEnabled());
        emit rig.table()->doubleClicked(rig.table()->currentIndex());
        // The double click finds no partner row and leaves the current row where it was.
        QCOMPARE(rig.table()->currentIndex().row(), rig.rows() - 1);
    }

    void copyRows()
    {
        Rig rig;
        rig.exchange(kRequest, kReply);
        rig.exchange(readRequest(2, 1), readReply(2, 1));
        QSignalSpy copied(rig.panel.get(), &FramesPanel::rowsCopied);
        // Nothing selected: nothing copied, nothing emitted.
        rig.table()->clearSelection();
        rig.panel->copySelectedRows();
        QCOMPARE(copied.count(), 0);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        // Rows selected bottom-up come out in table order.
        rig.selectRows({3, 1});
        // Rows were selected as 3, 1 but are expected as 1, 3. The signal, the clipboard and
        // selectedRowsText must carry the same text.
        const QString expected = rig.panel->model()->rowsText({1, 3});
        QCOMPARE(rig.panel->selectedRowsText(), expected);
        rig.panel->copySelectedRows();
        QCOMPARE(copied.count(), 1);
        QCOMPARE(copied.at(0).at(0).toString(), expected);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // In a menu text Qt shows what follows the tab as the shortcut.
        QVERIFY(FramesPanel::copyRowsText().startsWith(QStringLiteral("Copy Selected Rows\t")));
    }

    // ---- CSV export ----
    void exportChoosesFrames()
    {
        Rig rig;
        rig.exchange(kRequest, kReply);
        rig.exchange(readRequest(2, 1), readReply(2, 1));
        const auto seqs = [&] {
            QList<qint64> out;
            for (const DecodedFrame &f : rig.panel->exportFrames())
                out << f.seq;
            return out;
        };
        QCOMPARE(seqs(), (QList<qint64>{1, 2, 3, 4}));
        // One selected row is just where the user clicked last and does not narrow the export;
        // from two rows on, only the selected ones go out, in table order. Rows 3 and 0 give
        // frames 1 and 4.
        rig.selectRows({2});
        QCOMPARE(seqs(), (QList<qint64>{1, 2, 3, 4}));
        rig.selectRows({3, 0});
        QCOMPARE(seqs(), (QList<qint64>{1, 4}));
    }

    void exportCommand()
    {
        testsupport::TempFolder dir;
        // Stands in for message boxes and file choosers and records each call, so no real dialog
        // can block the test.
        FakePrompts prompts;
        Rig rig;
        rig.panel->setPortNameProbe([] { return QStringLiteral(" /dev/ttyS1 "); });

        // Nothing to export: an information box and no file chooser.
        rig.panel->exportFramesCsv();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).kind, FakePrompts::Kind::Message);
        QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Export"));
        QCOMPARE(prompts.calls().at(0).text, QStringLiteral("There are no frames to export."));

        rig.exchange(kRequest, kReply);
        // Cancelled: nothing written, nothing said.
        prompts.clear();
        // No answer was prepared, which the panel sees as a cancelled chooser.
        rig.panel->exportFieldsCsv();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).kind, FakePrompts::Kind::SaveFile);
        QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Export Fields"));
        // The proposed file name starts with the port name, trimmed and with each slash replaced:
        // " /dev/ttyS1 " becomes "_dev_ttyS1".
        QVERIFY(prompts.calls().at(0).text.startsWith(QStringLiteral("_dev_ttyS1-frames-")));
        QCOMPARE(prompts.calls().at(0).filter, QStringLiteral("CSV files (*.csv);;All files (*)"));

        const QString framesPath = dir.filePath("frames.csv");
        prompts.clear();
        prompts.answerFile(FakePrompts::Kind::SaveFile, framesPath);
        rig.panel->exportFramesCsv();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Export Frames"));
        const QByteArray frames = testsupport::TempFolder::readFile(framesPath);
        const auto explain = [&](const DecodedFrame &f) { return rig.runner.explain(f); };
        // The file must equal what FrameCsv makes from the same frames, so this test covers the
        // choice of data and the writing, not the CSV format itself.
        QCOMPARE(frames, FrameCsv::frames(rig.panel->exportFrames(), explain, "Modbus TCP"));
        QVERIFY(frames.contains("Modbus TCP"));

        const QString fieldsPath = dir.filePath("fields.csv");
        prompts.answerFile(FakePrompts::Kind::SaveFile, fieldsPath);
        rig.panel->exportFieldsCsv();
        QCOMPARE(testsupport::TempFolder::readFile(fieldsPath),
                 FrameCsv::fields(rig.panel->exportFrames(), explain));
    }

    void failedExportKeepsTheOldFile()
    {
        testsupport::TempFolder dir;
        FakePrompts prompts;
        Rig rig;
        // 400 pairs with 20 registers each produce far more field rows than the 16 KiB allowed
        // below.
        for (int tid = 1; tid <= 400; ++tid)
            rig.exchange(readRequest(tid, 20), readReply(tid, 20));
        const QString target = dir.writeFile("frames.csv", "the old file\r\n");

        // Writes beyond 16 KiB fail with EFBIG instead of killing the process.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit is lowered; the hard limit stays, so the old value can be put back.
        small.rlim_cur = 16 * 1024;
        // By default this signal ends the process, so it is ignored before the limit takes effect.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        rig.panel->exportFieldsCsv();
        // Limit and signal handler apply to the whole process. They are restored before the
        // checks, because a failing QCOMPARE returns at once and would leave them in force for
        // later tests.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(prompts.calls().size(), 2);
        const FakePrompts::Call warning = prompts.calls().at(1);
        QCOMPARE(warning.kind, FakePrompts::Kind::Message);
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.title, QStringLiteral("Export"));
        QVERIFY2(warning.text.startsWith(target + QStringLiteral(" could not be written: ")),
                 qPrintable(warning.text));
        // The fixed words take 23 characters, so this asks for a system reason of at least two
        // characters after them.
        QVERIFY(warning.text.size() > target.size() + 24);
        // The old content must survive whole, which rules out writing straight over the target.
        QCOMPARE(testsupport::TempFolder::readFile(target), QByteArray("the old file\r\n"));
        // Hidden files are listed too, so a half-written temporary file left in the folder would
        // be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("frames.csv")});

        // A folder that does not exist: the same warning.
        prompts.clear();
        // Here the file cannot even be opened, a different failure from a write that breaks off.
        prompts.answerFile(FakePrompts::Kind::SaveFile, dir.filePath("missing/frames.csv"));
        rig.panel->exportFramesCsv();
        QCOMPARE(prompts.calls().size(), 2);
        QVERIFY(prompts.calls().at(1).text.contains(" could not be written: "));
    }
};

// Creates the QApplication that the widgets and the clipboard need before it runs the slots.
QTEST_MAIN(TestFramesPanel)
#include "tst_frames_panel.moc"
