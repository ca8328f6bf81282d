// Throughput of AutoReplyEngine::feed beside the plain re-scan of every rule over the
// whole window, on device-like traffic (a mid-list rule matches every ~200 bytes), traffic
// matching nothing, and dense traffic (9-byte matches back to back); rule sets of 4 and 64,
// a quarter of each kind; chunks of 1024, 64 and 1 byte(s). Also one feed over a full
// window with a catastrophic expression and 1000 senders within one second.
// Usage: bench_auto_reply [--mib=N] (MiB of the large streams, default 16)
#include "bench_report.h"
#include "automation/auto_reply_engine.h"

#include "auto_reply_reference.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

namespace {

const char kTrigger[] = "ACK:1234;"; // 9 bytes, matched by the mid-list rule

// Builds `n` rules by cycling through the match kinds, then overwrites the middle one with the
// trigger. Index `n / 2` must exist, so `n` has to be at least 1.
QList<AutoReplyRule> ruleSet(int n)
{
    QList<AutoReplyRule> rules;
    for (int i = 0; i < n; ++i) {
        AutoReplyRule r;
        r.reply = QStringLiteral("R");
        r.match = AutoReplyMatch(i % 4);
        switch (r.match) {
        case AutoReplyMatch::Text:
            // The number is padded to two digits, so rule 4 gives CMD04. The doubled backslash
            // leaves a backslash and an r in the pattern, an escape for the rule's own parser to
            // read.
            r.pattern = QStringLiteral("CMD%1\\r").arg(i, 2, 10, QLatin1Char('0'));
            break;
        case AutoReplyMatch::Hex:
            r.pattern = QStringLiteral("AA %1 55").arg(i, 2, 16, QLatin1Char('0'));
            break;
        case AutoReplyMatch::Wildcard:
            r.pattern =
                i % 8 == 2 ? QStringLiteral("<R%1*>").arg(i) : QStringLiteral("<?%1>").arg(i);
            break;
        case AutoReplyMatch::RegularExpression:
            // The repeat count runs from 1 to 5: rule 3 asks for 3 % 5 + 1 = 4 digits, rule 7 for
            // 3.
            r.pattern = QStringLiteral("ERR[0-9]{%1}!").arg(i % 5 + 1);
            break;
        }
        rules.append(r);
    }
    // Index 2 of 4, or 32 of 64. Whatever kind the loop put there is replaced while its reply
    // stays, so in the set of four the kind at index 2 has no other rule.
    rules[n / 2].match = AutoReplyMatch::Text;
    rules[n / 2].pattern = QString::fromLatin1(kTrigger);
    return rules;
}

QByteArray stream(const char *kind, qsizetype size)
{
    // A fixed seed gives the same bytes on every call, so rates from different rule sets and chunk
    // sizes are measured on the same traffic.
    QRandomGenerator rng(7);
    // Holds no colon, semicolon, angle bracket, exclamation mark, carriage return or byte above
    // 127. Each rule pattern needs at least one of these, so filler cannot match by chance; adding
    // one here could put hits into the stream that should have none.
    const char filler[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 =.\n";
    QByteArray out;
    out.reserve(size + 256);
    const bool dense = qstrcmp(kind, "dense") == 0;
    const bool device = qstrcmp(kind, "device") == 0;
    while (out.size() < size) {
        if (dense) {
            out += kTrigger;
            continue;
        }
        // The upper bound is exclusive, so a device run is 150 to 249 bytes, and with the 9-byte
        // trigger one match falls every 159 to 258 bytes.
        const int run = device ? int(rng.bounded(150, 250)) : 200;
        for (int i = 0; i < run; ++i)
            out += filler[rng.bounded(int(sizeof filler - 1))];
        if (device)
            out += kTrigger;
    }
    // The loop overshoots, so the end is cut to the exact size. That may split the last trigger,
    // which then gives no hit.
    out.truncate(size);
    return out;
}

template <typename Feed>
double mbPerSecond(const QByteArray &input, int chunk, Feed feed, qint64 *hits)
{
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    qint64 now = 0;
    for (qsizetype at = 0; at < input.size(); at += chunk) {
        // Each chunk is a view into `input`, not a copy, so the copying cost stays out of the
        // rate; `input` must outlive the call. The last chunk is cut to what is left. The time
        // passed along rises by one every 64 chunks: the first 63 get 0, the 64th gets 1.
        n += feed(QByteArray::fromRawData(input.constData() + at,
                                          qMin<qsizetype>(chunk, input.size() - at)),
                  ++now / 64);
    }
    *hits = n;
    return double(input.size()) / 1e6 / (double(t.nsecsElapsed()) / 1e9);
}

double engineRate(const QList<AutoReplyRule> &rules, const QByteArray &input, int chunk,
                  qint64 *hits)
{
    // A new engine for each measurement, so no window or match state carries over from the
    // previous stream.
    AutoReplyEngine e;
    AutoReplyConfig c;
    c.rules = rules;
    e.setConfig(c, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
    return mbPerSecond(
        input, chunk,
        [&](const QByteArray &b, qint64 now) { return e.feed(b, QString(), now).size(); }, hits);
}

double plainRate(const QList<AutoReplyRule> &rules, const QByteArray &input, int chunk,
                 qint64 *hits)
{
    PlainAutoReply p;
    p.setRules(rules);
    return mbPerSecond(
        input, chunk,
        [&](const QByteArray &b, qint64 now) { return p.feed(b, QString(), now).size(); }, hits);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double mib = 16;
    benchreport::parseArgs(argc, argv, "[--mib=N (MiB of the large streams, default 16)]",
                           {{"mib", &mib}});
    const qsizetype large = qsizetype(mib * 1048576);
    std::printf("%-7s %5s %6s %9s | %10s %10s %10s | %10s\n", "stream", "rules", "chunk", "MiB",
                "engine MB/s", "x1/10 MB/s", "hits", "plain MB/s");
    for (const char *kind : {"device", "none", "dense"}) {
        for (int n : {4, 64}) {
            const QList<AutoReplyRule> rules = ruleSet(n);
            for (int chunk : {1024, 256, 64, 1}) {
                // One-byte chunks re-search the variable-length rules per byte: small streams.
                const qsizetype size = chunk == 1 ? 65536 : large;
                const QByteArray big = stream(kind, size);
                // The first tenth of the same stream. If the cost per byte is constant, both rates
                // come out about equal; a lower rate on the large stream shows cost growing with
                // length.
                const QByteArray small = big.left(size / 10);
                qint64 hits = 0;
                qint64 smallHits = 0;
                const double rate = engineRate(rules, big, chunk, &hits);
                const double smallRate = engineRate(rules, small, chunk, &smallHits);
                // The plain re-scan on a slice, so that it finishes.
                const QByteArray slice =
                    big.left(qMin<qsizetype>(size, chunk == 1 ? 16384 : 262144));
                qint64 plainHits = 0;
                qint64 engineSliceHits = 0;
                const double plain = plainRate(rules, slice, chunk, &plainHits);
                // Run only for its hit count, the rate being dropped: the plain re-scan saw just
                // the slice, so `hits` from the large stream cannot be compared with `plainHits`.
                engineRate(rules, slice, chunk, &engineSliceHits);
                std::printf("%-7s %5d %6d %9.2f | %10.2f %10.2f %10lld | %10.2f%s\n", kind, n,
                            chunk, double(size) / 1048576, rate, smallRate, hits, plain,
                            plainHits == engineSliceHits ? "" : "  (hits differ!)");
                std::fflush(stdout);
            }
        }
    }

    {
        AutoReplyEngine e;
        AutoReplyConfig c;
        AutoReplyRule r;
        r.match = AutoReplyMatch::RegularExpression;
        r.pattern = QStringLiteral("(a|aa)*b");
        r.reply = QStringLiteral("R");
        c.rules = {r};
        e.setConfig(c, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
        // 4094 bytes and the two below make 4096. The x keeps the run of a's from reaching the b,
        // so attempts starting in the run fail after trying many ways to split it, and the
        // expression can match only the final b, with zero repeats.
        QByteArray flood(4094, 'a');
        flood += "xb";
        QElapsedTimer t;
        t.start();
        const auto hits = e.feed(flood, QString(), 0);
        std::printf("catastrophic (a|aa)*b over a full window: %.1f ms, %lld hit(s)\n",
                    double(t.nsecsElapsed()) / 1e6, qint64(hits.size()));
    }
    {
        AutoReplyEngine e;
        AutoReplyConfig c;
        c.rules = ruleSet(4);
        e.setConfig(c, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
        QElapsedTimer t;
        t.start();
        int largest = 0;
        for (int i = 0; i < 1000; ++i) {
            // Every pass uses a new port, 20000 to 20999, and a time one higher, so no sender
            // returns. The window count is read after each feed because the table may shrink again
            // before the end.
            e.feed("datagram from a sender", QStringLiteral("127.0.0.1:%1").arg(20000 + i), i);
            largest = qMax(largest, e.windowCount());
        }
        std::printf("1000 UDP senders within 1 s: table at most %d windows, %.2f ms in all\n",
                    largest, double(t.nsecsElapsed()) / 1e6);
    }
    return 0;
}
