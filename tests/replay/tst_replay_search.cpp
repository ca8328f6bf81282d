/*
 * Checks queries, searches and bookmark matching against small recordings built in memory, and in
 * one case on disk. Most cases join event lines into a recording, index it, and drive a search in
 * budgeted steps until it reports that it is done. The rule behind the expected values is that
 * bytes are joined per stream of port, direction and peer, so a match may span several events but
 * never two streams. Ordinals count events from 0, forward hits are ranked by where they end, and
 * a backward start is exclusive. The two randomized tests compute the answer a second, simpler way
 * and compare.
 */
#include "replay/replay_search.h"
#include "replay_fixture.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>

using namespace replayfixture;
using Direction = ReplaySearch::Direction;

namespace {
// Builds a text query as UTF-8. The result and error of fromInput are ignored, so callers pass
// text that is known to be valid. Case sensitivity is set afterwards because fromInput leaves that
// flag alone.
ReplayQuery textQuery(const QString &text, bool caseSensitive = false)
{
    ReplayQuery q;
    QString error;
    ReplayQuery::fromInput(text, false, QStringLiteral("UTF-8"), &q, &error);
    q.caseSensitive = caseSensitive;
    return q;
}

// Indexes the content, runs one search to its end and returns its hit. It also checks the progress
// value: if that breaks its rules, the result is a hit with ordinals -99 or -98, which no event
// has, so a comparison of ordinals fails visibly. A small budget forces many steps, and the result
// must not depend on it.
std::optional<ReplayHit> run(const QByteArray &content, const ReplayQuery &query, qint64 start,
                             Direction direction, ReplayIndexerOptions options = {},
                             qint64 budget = 4 << 20)
{
    // The search is given a pointer to the index, so the index is declared first and outlives it.
    const ReplayIndex index = indexOf(content, options);
    ReplaySearch search(buffer(content), &index, query, start, direction);
    int steps = 0;
    double last = 0;
    while (!search.step(budget)) {
        const double p = search.progress();
        // While the search is unfinished, progress has to stay within 0 to 1, both ends allowed.
        if (p < 0 || p > 1)
            return ReplayHit{-99, -99, 0, -1, false};
        last = p;
        // Stops a search that never finishes. Progress still below 1 then yields the -98 hit
        // instead of a hanging test.
        if (++steps > 1000000)
            break;
    }
    Q_UNUSED(last);
    // A finished search reports exactly 1.0, whether it stopped early at a hit or ran out of
    // events.
    if (search.progress() != 1.0)
        return ReplayHit{-98, -98, 0, -1, false};
    return search.found();
}
} // namespace

class TestReplaySearch : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the typed input and the bytes it should become. An empty error column means
    // that the input is accepted; otherwise it is the exact message expected.
    void queryFromInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString notHex = QStringLiteral("\"%1\" is not hex: use byte pairs such as 48 65.");
        // Spaces around text are part of what is searched for, so they stay in the bytes.
        QTest::newRow("text") << " ok " << false << "UTF-8" << QByteArray(" ok ") << QString();
        // Text made of blanks alone is refused, although blanks around other characters are kept.
        QTest::newRow("blank") << "  " << false << "UTF-8" << QByteArray()
                               << QStringLiteral("Type what to find.");
        QTest::newRow("blank hex")
            << " \t" << true << "UTF-8" << QByteArray() << QStringLiteral("Type what to find.");
        // The encoding decides the bytes: e acute is the single byte e9 in ISO-8859-1 but would be
        // two bytes in UTF-8.
        QTest::newRow("latin-1") << QStringLiteral("\u00e9") << false << "ISO-8859-1"
                                 << QByteArray("\xe9") << QString();
        // A character the encoding lacks is an error that names it, not a silent replacement that
        // would search for something else.
        QTest::newRow("not encodable")
            << QStringLiteral("\u20ac") << false << "ISO-8859-1" << QByteArray()
            << QStringLiteral("The character '\u20ac' cannot be encoded as ISO-8859-1. Change "
                              "the encoding or edit the message.");
        QTest::newRow("pairs") << "48 65 6C" << true << ""
                               << QByteArray("He"
                                             "l")
                               << QString();
        QTest::newRow("run") << "48656C" << true << "" << QByteArray("Hel") << QString();
        // A 0x prefix may stand before each pair, and commas separate pairs just as spaces do.
        QTest::newRow("0x and commas")
            << "0x48,0x65" << true << "" << QByteArray("He") << QString();
        QTest::newRow("comma blank") << "48, 65" << true << "" << QByteArray("He") << QString();
        QTest::newRow("mixed case") << " 0x0D 0a " << true << "" << QByteArray("\r\n") << QString();
        // Three digits leave half a byte over, so the whole input is refused rather than padded.
        QTest::newRow("odd") << "0D0" << true << "" << QByteArray() << notHex.arg("0D0");
        // The message quotes the input without its outer spaces: " zz " is reported as "zz".
        QTest::newRow("zz") << " zz " << true << "" << QByteArray() << notHex.arg("zz");
        QTest::newRow("bare 0x") << "0x" << true << "" << QByteArray() << notHex.arg("0x");
        // Commas alone are not blank, so this gives the hex message and not the one for missing
        // input.
        QTest::newRow("only commas") << ",," << true << "" << QByteArray() << notHex.arg(",,");
    }
    void queryFromInput()
    {
        QFETCH(QString, input);
        QFETCH(bool, hex);
        QFETCH(QString, encoding);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        ReplayQuery q;
        // The query starts with old values so that the checks below show which fields fromInput
        // overwrites, on failure as well as on success.
        q.caseSensitive = true;
        q.bytes = "old";
        q.text = "old";
        QString message;
        // The return value is true exactly when no error is expected, and the message then stays
        // empty.
        QCOMPARE(ReplayQuery::fromInput(input, hex, encoding, &q, &message), error.isEmpty());
        QCOMPARE(message, error);
        // A failed parse must leave no old bytes behind; the failing rows expect an empty array
        // here.
        QCOMPARE(q.bytes, bytes);
        QCOMPARE(q.hex, hex);
        // The typed text is kept only for an accepted text query. Hex input and refused input both
        // leave it empty.
        QCOMPARE(q.text, (error.isEmpty() && !hex) ? input : QString());
        QVERIFY(q.caseSensitive); // left as the caller set it
    }

    // Rows place "ok" across event borders. The start and end columns are the ordinals of the
    // events holding the first and last matched byte, and -1 means that no match is expected.
    void splitMatches_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        // One event comes first in every row, so the event after it has ordinal 1. This tells
        // ordinals apart from a default of 0 and from the times, which start at 1.
        const QByteArray head = eventLine(1, "p1", 0, "xx");
        QTest::newRow("one stream")
            << head + eventLine(2, "p1", 0, "zO") + eventLine(3, "p1", 0, "Kz") << qint64(1)
            << qint64(2);
        // The fourth difference, kind, is 0 for received and 1 for sent data. Bytes of the two
        // directions are never joined, even on one port.
        QTest::newRow("rx then tx")
            << head + eventLine(2, "p1", 0, "zO") + eventLine(3, "p1", 1, "Kz") << qint64(-1)
            << qint64(-1);
        QTest::newRow("two ports")
            << head + eventLine(2, "p1", 0, "zO") + eventLine(3, "p2", 0, "Kz") << qint64(-1)
            << qint64(-1);
        // On the same port and direction, differing peers still make two streams.
        QTest::newRow("two peers")
            << head + eventLine(2, "p1", 0, "zO", "a:1") + eventLine(3, "p1", 0, "Kz", "b:2")
            << qint64(-1) << qint64(-1);
        // The "Kz" of b:2 at ordinal 2 must not complete the "zO" of a:1 at ordinal 1. The match
        // waits for the next a:1 event at ordinal 4, past the sent "q".
        QTest::newRow("other streams between")
            << head + eventLine(2, "p1", 0, "zO", "a:1") + eventLine(3, "p1", 0, "Kz", "b:2") +
                   eventLine(4, "p1", 1, "q") + eventLine(5, "p1", 0, "Kz", "a:1")
            << qint64(1) << qint64(4);
        // Kind 2 is a note. It belongs to no byte stream, so it does not break the match from
        // ordinal 1 to ordinal 3.
        QTest::newRow("over three events")
            << head + eventLine(2, "p1", 0, "O") + eventLine(3, "p1", 2, "note") +
                   eventLine(4, "p1", 0, "K")
            << qint64(1) << qint64(3);
        QTest::newRow("case folded")
            << head + eventLine(2, "p1", 0, "zo") + eventLine(3, "p1", 0, "kz") << qint64(1)
            << qint64(2);
    }
    void splitMatches()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        // The backward start of 100 lies beyond the last event, which is allowed and means
        // searching from the end. Each row holds at most one match, so both directions must agree.
        for (Direction d : {Direction::Forward, Direction::Backward}) {
            const std::optional<ReplayHit> hit =
                run(content, textQuery("ok"), d == Direction::Forward ? 0 : 100, d);
            QCOMPARE(hit.has_value(), start >= 0);
            if (hit) {
                QCOMPARE(hit->startOrdinal, start);
                QCOMPARE(hit->endOrdinal, end);
                // The port of a hit is a position in the index's port list, where p1 comes first,
                // and not the id from the line.
                QCOMPARE(hit->port, 0);
                QVERIFY(!hit->note);
            }
        }
        // Budget 1: one line per step, same result.
        const std::optional<ReplayHit> slow =
            run(content, textQuery("ok"), 0, Direction::Forward, {}, 1);
        QCOMPARE(slow.has_value(), start >= 0);
    }

    void matchOverManySmallEvents()
    {
        // "hello" arrives one byte at a time between other streams' traffic; a false start
        // ("hel" then "x") comes first. Every byte keeps the ordinal of its event.
        QByteArray content;
        int n = 0;
        // Appends one event with a time one above its ordinal. After the loop n equals the event
        // count, 27, and serves as the backward start.
        auto add = [&](const char *port, quint8 kind, const QByteArray &bytes) {
            content += eventLine(++n, port, kind, bytes);
        };
        // Each piece adds three events, so piece i of the received p1 stream has ordinal 3 * i,
        // the sent "hello" follows at 3 * i + 1 and the p2 byte at 3 * i + 2.
        for (const char *piece : {"h", "e", "l", "x", "h", "e", "l", "l", "o"}) {
            add("p1", 0, piece);
            add("p1", 1, "hello"); // whole in another stream, but later in the file
            add("p2", 0, "l");
        }
        ReplayQuery q = textQuery("hello");
        // With sent data off, the whole "hello" events drop out and only the match spread over
        // single bytes is left.
        q.tx = false;
        for (Direction d : {Direction::Forward, Direction::Backward}) {
            const std::optional<ReplayHit> hit =
                run(content, q, d == Direction::Forward ? 0 : n, d, {2, 65536, 0});
            QVERIFY(hit);
            // The matching "h" is piece 4, hence 3 * 4 = 12, and the "o" is piece 8, hence 24. The
            // false start at pieces 0 to 3 must not leave its ordinal 0 behind.
            QCOMPARE(hit->startOrdinal, 12);
            QCOMPARE(hit->endOrdinal, 24);
            QCOMPARE(hit->port, 0);
        }
        q.tx = true;
        // With sent data on, the first whole "hello" at ordinal 1 ends long before the spread
        // match does.
        QCOMPARE(run(content, q, 0, Direction::Forward)->endOrdinal, 1);
        // Backward, the last sent "hello" at ordinal 25 ends just after the spread match at 24, so
        // it wins.
        QCOMPARE(run(content, q, n, Direction::Backward)->endOrdinal, 25);
    }

    void caseRules()
    {
        // Three events: ASCII capitals in data, accented text in data, and the same accented word
        // in capitals as a note. Each rule below picks one of them or none.
        const QByteArray content = eventLine(1, "p1", 0, "say OK") +
                                   eventLine(2, "p1", 0, QStringLiteral("\u00c9t\u00e9").toUtf8()) +
                                   eventLine(3, "p1", 2, QStringLiteral("\u00c9T\u00c9").toUtf8());
        QCOMPARE(run(content, textQuery("ok"), 0, Direction::Forward)->endOrdinal, 0);
        QVERIFY(!run(content, textQuery("ok", true), 0, Direction::Forward));
        // Lower-case e acute: ASCII folding only in data, Unicode rules in notes.
        const std::optional<ReplayHit> hit =
            run(content, textQuery(QStringLiteral("\u00e9t\u00e9")), 0, Direction::Forward);
        QVERIFY(hit);
        // The data at ordinal 1 starts with a capital E acute, whose UTF-8 bytes ASCII folding
        // leaves unlike those of the small one. The note at ordinal 2 matches instead.
        QCOMPARE(hit->endOrdinal, 2);
        QVERIFY(hit->note);
        ReplayQuery q = textQuery(QStringLiteral("\u00e9t\u00e9"));
        // Without notes nothing is left to match, which shows that the hit above did not come from
        // the data.
        q.notes = false;
        QVERIFY(!run(content, q, 0, Direction::Forward));
        // A hex query never matches notes and is not folded.
        ReplayQuery hex;
        QVERIFY(ReplayQuery::fromInput("6F 6b", true, {}, &hex, nullptr));
        // 6F 6B is "ok". The data holds only "OK", and the added note with the exact text is no
        // candidate for a hex query.
        QVERIFY(!run(content + eventLine(4, "p1", 2, "ok"), hex, 0, Direction::Forward));
        // 4F 4B is "OK" and matches the first event byte for byte.
        QVERIFY(ReplayQuery::fromInput("4F 4B", true, {}, &hex, nullptr));
        QCOMPARE(run(content, hex, 0, Direction::Forward)->endOrdinal, 0);

        // Long data is folded eight bytes at a time: A..Z change, the bytes next to them ('@',
        // '[', '`', '{') do not.
        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every += char(b);
        // All 256 byte values twice in one event give 512 bytes, long enough for the eight-byte
        // path and with every value next to its neighbours.
        const QByteArray folded = eventLine(1, "p1", 0, every + every);
        auto found = [&](const QByteArray &typed) {
            return run(folded, textQuery(QString::fromLatin1(typed)), 0, Direction::Forward)
                .has_value();
        };
        // The data reads "?@ABC...Z[" here, so small letters typed must find capitals while the
        // characters around them match as they are.
        QVERIFY(found("?@abcdefghijklmnopqrstuvwxyz[\\]^_`abc"));
        // The reverse case: capitals typed for the small letters in the data, so the needle is
        // folded too.
        QVERIFY(found("XYZ[\\]^_`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~"));
        // If '@' were folded like a letter it would become '`', and the data "?@ABC" would match
        // by mistake.
        QVERIFY(!found("?`abc"));
        // In the same way '[' would become '{', and the data "Z[\" would match.
        QVERIFY(!found("z{\\"));
    }

    void filtersAndStart()
    {
        // Every event matches "ok" on its own: a note on p1 at 0, received p1 at 1, sent p2 at 2
        // and received p2 at 3. The expected ordinal therefore shows which filters and start were
        // applied.
        const QByteArray content = eventLine(1, "p1", 2, "ok note") + eventLine(2, "p1", 0, "ok") +
                                   eventLine(3, "p2", 1, "ok") + eventLine(4, "p2", 0, "ok");
        ReplayQuery q = textQuery("ok");
        QCOMPARE(run(content, q, 0, Direction::Forward)->endOrdinal, 0); // the note comes first
        QVERIFY(run(content, q, 0, Direction::Forward)->note);
        q.notes = false;
        QCOMPARE(run(content, q, 0, Direction::Forward)->endOrdinal, 1);
        // Ordinal 1 is received data, so the search moves on to the sent event at 2.
        q.rx = false;
        QCOMPARE(run(content, q, 0, Direction::Forward)->endOrdinal, 2);
        q.rx = true;
        // Ports are filtered by position in the index, so 1 selects p2. An empty set, as used
        // above, lets both ports through.
        q.ports = {1};
        QCOMPARE(run(content, q, 0, Direction::Forward)->endOrdinal, 2);
        // The forward start is inclusive: the event at ordinal 3 is itself searched.
        QCOMPARE(run(content, q, 3, Direction::Forward)->endOrdinal, 3);
        QCOMPARE(run(content, q, 4, Direction::Backward)->endOrdinal, 3);
        // The backward start is exclusive: from 3 the event at ordinal 3 does not count, and 2 is
        // the last one before it.
        QCOMPARE(run(content, q, 3, Direction::Backward)->endOrdinal, 2);
        // Forward from past the last event, or backward from 0: done at once.
        QVERIFY(!run(content, q, 4, Direction::Forward));
        QVERIFY(!run(content, q, 0, Direction::Backward));
        // A forward search finds only matches wholly from its start on.
        const QByteArray split = eventLine(1, "p1", 0, "o") + eventLine(2, "p1", 0, "k");
        // The "o" lies at ordinal 0, before the start, so the "k" at 1 has nothing to complete.
        QVERIFY(!run(split, textQuery("ok"), 1, Direction::Forward));
    }

    void backwardWidensUntilCertain()
    {
        // A one-byte needle 10000 events before the start.
        QByteArray content = eventLine(0, "p1", 0, "Q");
        // None of these events holds a "q", in either direction, so the search has to go back
        // through all of them before it can answer.
        for (int i = 1; i <= 10000; ++i)
            content += eventLine(i, "p1", i % 2, "abcdefgh");
        std::optional<ReplayHit> hit = run(content, textQuery("q"), 10001, Direction::Backward);
        QVERIFY(hit);
        QCOMPARE(hit->startOrdinal, 0);

        // Two matches before the start: the one ending later wins, also when it began
        // before the first pass (a stream that was not ready widens the search).
        content = eventLine(0, "p1", 0, "x") + eventLine(1, "p1", 0, "x") +
                  eventLine(2, "p1", 0, "x") + eventLine(3, "p2", 0, "zzA") +
                  eventLine(4, "p1", 0, "x") + eventLine(5, "p1", 0, "ABCD") +
                  eventLine(6, "p1", 0, "x") + eventLine(7, "p1", 0, "x") +
                  eventLine(8, "p1", 0, "x") + eventLine(9, "p2", 0, "BCD") +
                  eventLine(10, "p1", 0, "x") + eventLine(11, "p1", 0, "x");
        hit = run(content, textQuery("abcd"), 12, Direction::Backward, {4, 65536, 0});
        QVERIFY(hit);
        // "zzA" at ordinal 3 and "BCD" at ordinal 9 form the p2 match. The p1 match lies wholly in
        // ordinal 5, nearer to the end than the p2 beginning, but it ends earlier and loses.
        QCOMPARE(hit->startOrdinal, 3);
        QCOMPARE(hit->endOrdinal, 9);
        QCOMPARE(hit->port, 1);
        // The time of a hit is that of the event where it ends, 9 here, and not that of ordinal 3
        // where it begins.
        QCOMPARE(hit->t, 9);
        // From 9 the p2 match is out, since its last event is no longer before the start, and the
        // p1 match at 5 is the latest one left.
        hit = run(content, textQuery("abcd"), 9, Direction::Backward, {4, 65536, 0});
        QCOMPARE(hit->endOrdinal, 5);
        // Forward also ranks by the end: p2 begins first, at 3, but p1 is complete at 5 and p2
        // only at 9.
        hit = run(content, textQuery("abcd"), 0, Direction::Forward, {4, 65536, 0});
        QCOMPARE(hit->endOrdinal, 5);
    }

    void matchBookmarks()
    {
        // The index supplies the port order, p1 at 0 and p2 at 1, which links the bookmarks' port
        // ids to the port filter.
        const ReplayIndex index = indexOf(eventLine(1, "p1", 0, "a") + eventLine(2, "p2", 0, "b"));
        const QList<ReplayBookmark> marks = {{"b1", 1, "p1", "Reset", {}},
                                             {"b2", 2, "p2", "reset done", {}},
                                             {"b3", 3, {}, "other", "reset in note"}};
        ReplayQuery q = textQuery("reset");
        // The result lists positions in the given list. The third bookmark has "reset" only in its
        // last field, not in its name, so it is left out.
        QCOMPARE(ReplaySearch::matchBookmarks(marks, q, &index), QList<int>({0, 1}));
        // Position 1 is p2, which drops the p1 bookmark.
        q.ports = {1};
        QCOMPARE(ReplaySearch::matchBookmarks(marks, q, &index), QList<int>({1}));
        // With case observed, "Reset" no longer matches and only "reset done" is left, now without
        // a port filter.
        q.caseSensitive = true;
        q.ports.clear();
        QCOMPARE(ReplaySearch::matchBookmarks(marks, q, &index), QList<int>({1}));
        ReplayQuery hex;
        // 72 is the letter r, which both names contain in some case, yet a hex query matches no
        // bookmark.
        QVERIFY(ReplayQuery::fromInput("72", true, {}, &hex, nullptr));
        QVERIFY(ReplaySearch::matchBookmarks(marks, hex, &index).isEmpty());
    }

    void damagedFilesAgreeWithALineByLineReading()
    {
        // Damaged files (cut lines, random bytes, over-long lines, reversed times, records
        // between events): the reader yields exactly the data lines a line-by-line parse
        // finds, a seek lands on the same event, and the searches find the first and the
        // last match that each (port, direction, peer) stream's joined bytes hold.
        QRandomGenerator rng(4711);
        const ReplayIndexerOptions options{3, 40, 100};
        int roundsWithMatches = 0;
        int roundsWithDamage = 0;
        for (int round = 0; round < 60; ++round) {
            // The header declares only p1. Events also use p2 and p3, so the index has to add
            // ports as it meets them.
            QByteArray content = header({port("p1")});
            for (int i = 0; i < 80; ++i) {
                const QString portId = QStringLiteral("p%1").arg(1 + rng.bounded(3));
                // Every 17th event gets 1 to 80 bytes and the others 1 to 4, so that some lines
                // come out much longer than the rest.
                QByteArray data(1 + int(rng.bounded(i % 17 == 0 ? 80 : 4)), 'a');
                for (char &c : data)
                    c = "aB"[rng.bounded(2)];
                const QString peer = rng.bounded(4) == 0 ? QStringLiteral("h:1") : QString();
                // Times are drawn from 0 to 99 without order, so they often run backwards. The
                // kind covers received, sent and note.
                QByteArray line =
                    eventLine(qint64(rng.bounded(100)), portId, quint8(rng.bounded(3)), data, peer);
                switch (rng.bounded(8)) {
                case 0: // cut inside the line
                    // The cut keeps 0 up to size - 1 bytes, so it can leave an empty line or lose
                    // no more than the line break, which is put back. Whether the rest still
                    // counts as an event is left to the reference parse.
                    line = line.left(int(rng.bounded(line.size()))) + '\n';
                    break;
                case 1: // random bytes
                    line.resize(int(rng.bounded(40)));
                    for (char &c : line) {
                        c = char(rng.bounded(256));
                        // A line break among the random bytes would split the line in two, so it
                        // is replaced.
                        if (c == '\n')
                            c = '{';
                    }
                    line += '\n';
                    break;
                case 2:
                    line += Vynlog::bookmarkLine({"b1", 3, {}, "x", {}}).toUtf8() + '\n';
                    break;
                default:
                    break;
                }
                content += line;
            }

            // The reference: every line of at most the limit that parses as an event.
            struct Seen
            {
                SessionEvent event;
                QString port;
            };
            QList<Seen> expected;
            // The last line break is dropped first, otherwise split would add an empty line at the
            // end.
            const QList<QByteArray> lines = content.chopped(1).split('\n');
            for (const QByteArray &line : lines) {
                if (line.size() > options.lineLimit)
                    continue;
                const Vynlog::ParsedLine parsed = Vynlog::parseLine(line, true);
                if (parsed.kind == Vynlog::ParsedLine::Kind::Data)
                    expected.append({parsed.event, parsed.port});
            }

            const ReplayIndex index = indexOf(content, options);
            QCOMPARE(index.eventCount, expected.size());
            ReplayReader reader(buffer(content), &index);
            QList<ReplayEvent> events;
            ReplayEvent e;
            // Peeking shows the current event without using it up, and pop moves on. The loop ends
            // when nothing is left to peek at.
            while (reader.peek(&e)) {
                events.append(e);
                reader.pop();
            }
            QCOMPARE(events.size(), expected.size());
            // The replay time is the highest event time so far: times 40, 10, 60 give 40, 40, 60.
            // The -1 lies below the generated times, so the first event sets the clock.
            qint64 clock = -1;
            for (int i = 0; i < events.size(); ++i) {
                const ReplayEvent &got = events.at(i);
                QCOMPARE(got.ordinal, i);
                QCOMPARE(got.event.tUs, expected.at(i).event.tUs);
                QCOMPARE(got.event.data, expected.at(i).event.data);
                QCOMPARE(got.event.text, expected.at(i).event.text);
                QCOMPARE(index.ports.value(got.port).id, expected.at(i).port);
                clock = std::max(clock, got.event.tUs);
                QCOMPARE(got.t, clock);
            }
            // The reader has just run to its end, so these seeks go backwards too. The replay time
            // has to be the same as in the straight reading, although it depends on events before
            // the target.
            for (int k = 0; k < 5 && !events.isEmpty(); ++k) {
                const qint64 o = rng.bounded(qint64(events.size()));
                QVERIFY(reader.seekOrdinal(o));
                QVERIFY(reader.peek(&e));
                QCOMPARE(e.ordinal, o);
                QCOMPARE(e.event.data, events.at(o).event.data);
                QCOMPARE(e.t, events.at(o).t);
            }

            // Each stream's bytes joined, with the ordinal of every byte.
            QHash<QString, QPair<QByteArray, QList<qint64>>> streams;
            for (const ReplayEvent &ev : events) {
                if (ev.event.kind == 2)
                    continue;
                // The reference uses the same three parts as the search: port, direction and peer.
                // Notes were skipped above because they carry no stream bytes.
                auto &s =
                    streams[QString::number(ev.port) + QLatin1Char('/') +
                            QString::number(ev.event.kind) + QLatin1Char('/') + ev.event.peer];
                s.first += ev.event.data;
                // One ordinal is stored per byte, so a position in the joined bytes leads straight
                // to the event holding it.
                for (qsizetype b = 0; b < ev.event.data.size(); ++b)
                    s.second.append(ev.ordinal);
            }
            QByteArray needle(2 + int(rng.bounded(3)), 'a');
            for (char &c : needle)
                c = "aB"[rng.bounded(2)];
            qint64 first = -1;
            qint64 last = -1;
            for (const auto &s : std::as_const(streams)) {
                // Needles have one length, so the first occurrence in a stream is also the first
                // to end. Across streams the smallest end is the forward answer.
                const qsizetype at = s.first.indexOf(needle);
                if (at >= 0) {
                    const qint64 end = s.second.at(at + needle.size() - 1);
                    first = first < 0 ? end : std::min(first, end);
                }
                // The last occurrence likewise ends last in its stream, and the largest end over
                // all streams is the backward answer.
                const qsizetype lastAt = s.first.lastIndexOf(needle);
                if (lastAt >= 0)
                    last = std::max(last, s.second.at(lastAt + needle.size() - 1));
            }
            // The reference compares exact bytes of data, so folding and notes are switched off.
            ReplayQuery q = textQuery(QString::fromLatin1(needle), true);
            q.notes = false;
            // A random budget of 1 to 300 puts the breaks between steps at different places in
            // each round.
            const std::optional<ReplayHit> forward =
                run(content, q, 0, Direction::Forward, options, 1 + rng.bounded(300));
            QCOMPARE(forward ? forward->endOrdinal : qint64(-1), first);
            const std::optional<ReplayHit> backward = run(
                content, q, index.eventCount, Direction::Backward, options, 1 + rng.bounded(300));
            QCOMPARE(backward ? backward->endOrdinal : qint64(-1), last);
            // Counts rounds whose first and last match end in different events, where the two
            // directions must give different answers.
            roundsWithMatches += first >= 0 && first != last;
            roundsWithDamage += index.unreadableLines > 0;
        }
        // Guards the test itself: more than half of the 60 rounds must have had distinct matches
        // and unreadable lines, otherwise agreement would prove little.
        QVERIFY(roundsWithMatches > 30);
        QVERIFY(roundsWithDamage > 30);
    }

    void manyStreamsAgreeWithJoinedBytes()
    {
        // Hundreds of interleaved (port, direction, peer) streams, so that the search's
        // stream table grows and moves while matches run over several events of a stream:
        // the first and the last match end where each stream's joined bytes say, from any
        // start.
        QRandomGenerator rng(31337);
        for (int round = 0; round < 12; ++round) {
            QByteArray content = header({port("p1"), port("p2"), port("p3")});
            QHash<QString, QPair<QByteArray, QList<qint64>>> streams;
            const int events = 3000;
            for (int i = 0; i < events; ++i) {
                const QString portId = QStringLiteral("p%1").arg(1 + rng.bounded(3));
                const quint8 kind = quint8(rng.bounded(2));
                // 60 peers, 3 ports and 2 directions allow 360 streams, so 3000 events give each
                // about 8, and matches often need several of them.
                const QString peer = QStringLiteral("10.0.0.%1:502").arg(rng.bounded(60));
                QByteArray data(1 + int(rng.bounded(5)), 'a');
                for (char &c : data)
                    c = "abc"[rng.bounded(3)];
                content += eventLine(i, portId, kind, data, peer);
                auto &st = streams[portId + QLatin1Char('/') + QString::number(kind) +
                                   QLatin1Char('/') + peer];
                st.first += data;
                for (qsizetype b = 0; b < data.size(); ++b)
                    st.second.append(i);
            }
            // Both needles can overlap themselves: "abcab" ends as it begins, and "cccc" can match
            // again one byte later. A search that drops its partial match too eagerly would miss
            // some.
            const QByteArray needle = round % 2 ? QByteArray("abcab") : QByteArray("cccc");
            const qint64 start = rng.bounded(events);
            qint64 first = -1;
            qint64 last = -1;
            for (const auto &st : std::as_const(streams)) {
                // Forward: matches that begin at or after the start; backward: that end
                // before it.
                for (qsizetype at = st.first.indexOf(needle); at >= 0;
                     at = st.first.indexOf(needle, at + 1)) {
                    const qint64 begins = st.second.at(at);
                    const qint64 ends = st.second.at(at + needle.size() - 1);
                    // A match that begins before the start and ends at or after it counts for
                    // neither direction.
                    if (begins >= start && (first < 0 || ends < first))
                        first = ends;
                    if (ends < start)
                        last = std::max(last, ends);
                }
            }
            ReplayQuery q = textQuery(QString::fromLatin1(needle), true);
            const auto forward = run(content, q, start, Direction::Forward, {16, 4096, 0}, 5000);
            QCOMPARE(forward ? forward->endOrdinal : qint64(-1), first);
            const auto backward = run(content, q, start, Direction::Backward, {16, 4096, 0}, 5000);
            QCOMPARE(backward ? backward->endOrdinal : qint64(-1), last);
        }
    }

    // A search and a playing reader take turns on the same recording, each through its own open
    // file. Neither may disturb the other's read position.
    void ownDeviceWhileAReaderPlays()
    {
        // Declared first, so the folder is removed only after the reader and the search have
        // closed their files.
        testsupport::TempFolder folder;
        QByteArray content;
        for (int i = 0; i < 5000; ++i)
            content += eventLine(i, "p1", 0, i == 4321 ? "needle" : "hay");
        const QString path = folder.writeFile("r.vynlog", content);
        const ReplayIndex index = indexOf(content);
        auto readerFile = std::make_unique<QFile>(path);
        QVERIFY(readerFile->open(QIODevice::ReadOnly));
        ReplayReader reader(std::move(readerFile), &index);
        auto searchFile = std::make_unique<QFile>(path);
        QVERIFY(searchFile->open(QIODevice::ReadOnly));
        ReplaySearch search(std::move(searchFile), &index, textQuery("needle"), 10,
                            Direction::Forward);
        ReplayEvent e;
        qint64 played = 0;
        while (!search.step(2000)) {
            // Up to 7 events are played between two search steps. The running count has to equal
            // each ordinal, so a skipped or repeated event shows at once.
            for (int i = 0; i < 7 && reader.peek(&e); ++i) {
                QCOMPARE(e.ordinal, played++);
                reader.pop();
            }
        }
        QVERIFY(search.found());
        QCOMPARE(search.found()->endOrdinal, 4321);
        // Plays what is left after the search has ended, to show that the reader continues from
        // its own place up to the last of the 5000 events.
        while (reader.peek(&e)) {
            QCOMPARE(e.ordinal, played++);
            reader.pop();
        }
        QCOMPARE(played, 5000);
    }
};

PELORIN_TEST_MAIN(TestReplaySearch)
#include "tst_replay_search.moc"
