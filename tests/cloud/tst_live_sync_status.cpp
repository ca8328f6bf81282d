/*
 * Checks how the states of several live sync channels are folded into one summary. Each row builds
 * a list of states with the helper below and gives the level, headline, lines and stop hints
 * expected of LiveSyncStatus::summarize. The rows keep no state between them; together they fix
 * the order of precedence: a problem outranks use, use outranks waiting, and inactive states add
 * nothing.
 */
#include "cloud/live_sync_status.h"

#include "support/test_support.h"

#include <QTest>

// Lets a table column hold a whole list of states. The macro specializes a Qt template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<LiveSyncState>)

namespace {

// The level is cast without a check; the rows use 0 for inactive, 1 for waiting, 2 for in use and
// 3 for a problem.
LiveSyncState state(int kind, int level, int shared, int inUse, const QString &name = {},
                    const QString &detail = {}, const QStringList &lines = {},
                    const QString &hint = {})
{
    LiveSyncState s;
    s.kind = kind;
    s.level = LiveSyncLevel(level);
    s.sharedCount = shared;
    s.inUseCount = inUse;
    s.name = name;
    s.detail = detail;
    s.lines = lines;
    s.stopHint = hint;
    return s;
}

const QString kBridgeHint = QStringLiteral("Tools > Bridges to stop");
const QString kConsoleHint = QStringLiteral("Cloud > Live Console to stop");

} // namespace

class TestLiveSyncStatus : public QObject
{
    Q_OBJECT

private slots:
    void summarize_data()
    {
        QTest::addColumn<QList<LiveSyncState>>("states");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("hints");

        const LiveSyncState waiting = state(0, 1, 1, 0, {}, {}, {"TCP :3000"}, kBridgeHint);
        const LiveSyncState watched =
            state(1, 2, 1, 1, "Being watched", {}, {"Live Console: watched"}, kConsoleHint);
        const LiveSyncState twoClients =
            state(0, 2, 1, 2, "Clients", {}, {"TCP :3001"}, kBridgeHint);
        // Every field is filled although the level is 0, so a count, name, line or hint that leaks
        // into a summary shows up.
        const LiveSyncState inactive =
            state(2, 0, 4, 4, "Nobody", "x", {"Live Relay: off"}, "Cloud > Live Relay to stop");

        QTest::newRow("empty") << QList<LiveSyncState>{} << 0 << "Live Sync" << QStringList{}
                               << QStringList{};
        QTest::newRow("all inactive: their lines and hints never count")
            << QList<LiveSyncState>{inactive, inactive} << 0 << "Live Sync" << QStringList{}
            << QStringList{};
        QTest::newRow("one waiting listener")
            << QList<LiveSyncState>{waiting} << 1 << "Shared" << QStringList{"TCP :3000"}
            << QStringList{kBridgeHint};
        // The shared counts add up to 1 + 1 + 1 = 3. Equal lines are kept, one for each state,
        // while an equal hint is given once.
        QTest::newRow("two listeners and an invitation, all waiting")
            << QList<LiveSyncState>{waiting, waiting,
                                    state(3, 1, 1, 0, {}, {}, {"Invite"}, "Manage to stop")}
            << 1 << "Shared ×3" << QStringList{"TCP :3000", "TCP :3000", "Invite"}
            << QStringList{kBridgeHint, "Manage to stop"};
        // With a single user in all, that user's name is the headline, and the waiting listener
        // adds its line and hint but no count.
        QTest::newRow("watched console beside a waiting listener")
            << QList<LiveSyncState>{watched, inactive, waiting} << 2 << "Being watched"
            << QStringList{"Live Console: watched", "TCP :3000"}
            << QStringList{kConsoleHint, kBridgeHint};
        // Two users on one channel already call for the count; the name "Clients" is not used.
        QTest::newRow("one bridge with two clients")
            << QList<LiveSyncState>{twoClients} << 2 << "In use ×2" << QStringList{"TCP :3001"}
            << QStringList{kBridgeHint};
        // Users are added over the channels, 1 + 2 = 3, not counted as channels.
        QTest::newRow("watched console and a bridge with two clients")
            << QList<LiveSyncState>{watched, twoClients} << 2 << "In use ×3"
            << QStringList{"Live Console: watched", "TCP :3001"}
            << QStringList{kConsoleHint, kBridgeHint};
        QTest::newRow("two channels with one user each")
            << QList<LiveSyncState>{watched, state(2, 2, 1, 1, "Remote operator")} << 2
            << "In use ×2" << QStringList{"Live Console: watched"} << QStringList{kConsoleHint};
        // Neither a name nor a count of one is shown, so the plain text remains.
        QTest::newRow("the only user has no name") << QList<LiveSyncState>{state(2, 2, 1, 1)} << 2
                                                   << "In use" << QStringList{} << QStringList{};
        QTest::newRow("level 1 after level 2 keeps 2")
            << QList<LiveSyncState>{watched, waiting} << 2 << "Being watched"
            << QStringList{"Live Console: watched", "TCP :3000"}
            << QStringList{kConsoleHint, kBridgeHint};
        // The problem's detail replaces the name of the watching user, yet the line and hint of
        // the working channel stay.
        QTest::newRow("a listener that cannot listen beside the watched console")
            << QList<LiveSyncState>{watched, state(0, 3, 1, 0, {}, "Not listening")} << 3
            << "Not listening" << QStringList{"Live Console: watched"} << QStringList{kConsoleHint};
        // The first state has no detail and is passed over; of the two that remain the earlier one
        // wins.
        QTest::newRow("two failing listeners: the first detail; an empty one leaves room")
            << QList<LiveSyncState>{state(0, 3, 1, 0), state(0, 3, 1, 0, {}, "Port 80 taken"),
                                    state(0, 3, 1, 0, {}, "Port 81 taken")}
            << 3 << "Port 80 taken" << QStringList{} << QStringList{};
        QTest::newRow("problem without any detail")
            << QList<LiveSyncState>{state(0, 3, 1, 0)} << 3 << "Not listening" << QStringList{}
            << QStringList{};
        // The fourth state shares nothing, so the count is 1 + 1 + 1 + 0 = 3. Its hint differs in
        // case only and is kept as a second one.
        QTest::newRow("the same hint three times, hints compared exactly")
            << QList<LiveSyncState>{waiting, waiting, waiting,
                                    state(0, 1, 0, 0, {}, {}, {}, kBridgeHint.toUpper())}
            << 1 << "Shared ×3" << QStringList{"TCP :3000", "TCP :3000", "TCP :3000"}
            << QStringList{kBridgeHint, kBridgeHint.toUpper()};
    }

    void summarize()
    {
        QFETCH(QList<LiveSyncState>, states);
        QFETCH(int, level);
        QFETCH(QString, headline);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, hints);
        const LiveSyncSummary summary = LiveSyncStatus::summarize(states);
        QCOMPARE(int(summary.level), level);
        QCOMPARE(summary.headline, headline);
        QCOMPARE(summary.lines, lines);
        QCOMPARE(summary.stopHints, hints);
    }
};

PELORIN_TEST_MAIN(TestLiveSyncStatus)
#include "tst_live_sync_status.moc"
