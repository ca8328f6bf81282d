/*
 * Drives a real MainWindow through recording, bookmarking and replaying a session, and checks the
 * outcome in its notices, its settings, its windows and the files on disk. Dialogs, message boxes,
 * file choosers and menus are answered by FakePrompts, which also logs them, so an answer has to
 * be queued before the action that opens the prompt. Traffic enters either through fed panes or as
 * a note put straight into a pane. The recording picks it up on timed polls, which is why many
 * tests wait on a condition before they go on. Finished files are read back as JSON lines, and
 * their payloads are joined again and compared with what was fed.
 */
#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "port/config.h"
#include "replay/replay_dialogs.h"
#include "replay/replay_document.h"
#include "replay/replay_window.h"
#include "replay/session_recording.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <vector>

using testsupport::FakePrompts;

namespace {

// An empty history gives a null string, so a comparison fails with a readable message, whereas
// last() must not be called on an empty list.
QString lastNotice(const MainWindow &w)
{
    return w.noticeHistory().isEmpty() ? QString() : w.noticeHistory().last().text;
}

// Looks through the whole history for an exact match, for a notice that need not be the newest
// one.
bool hasNotice(const MainWindow &w, const QString &text)
{
    for (const MainWindow::StatusNotice &n : w.noticeHistory())
        if (n.text == text)
            return true;
    return false;
}

// Keeps the order in which the prompts came up. The result may be empty, so callers check its size
// or wait for an entry before they take first().
QList<FakePrompts::Call> callsOf(const FakePrompts &prompts, FakePrompts::Kind kind)
{
    QList<FakePrompts::Call> found;
    for (const FakePrompts::Call &call : prompts.calls())
        if (call.kind == kind)
            found << call;
    return found;
}

// Every line of a session file as JSON; jq must take each line too.
QList<QJsonObject> readRecords(const QString &path, QString *error)
{
    // On a failure the records read so far are returned. The error text is written only on failure
    // and is not cleared on success, so a caller that reuses its string must bring it in empty.
    QList<QJsonObject> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return records;
    }
    // A file that ends in a newline splits into one more, empty piece. Empty pieces are skipped
    // below, so they do not count as records.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            *error = QStringLiteral("not JSON: ") + QString::fromUtf8(line.left(80));
            return records;
        }
        records << doc.object();
    }
    // With -c jq prints each value on one line of its own, so the newlines in its output must
    // equal the number of records parsed here. The jq program has to be installed for this.
    const testsupport::ProcessResult jq = testsupport::runProgram(
        QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("."), path});
    if (!jq.finished || jq.exitCode != 0)
        *error = QStringLiteral("jq rejected %1: %2").arg(path, QString::fromUtf8(jq.err));
    else if (jq.out.count('\n') != records.size())
        *error = QStringLiteral("jq read %1 lines, expected %2")
                     .arg(jq.out.count('\n'))
                     .arg(records.size());
    return records;
}

// Joins the decoded payloads in file order. The recorder may cut a stream into records wherever it
// likes, and the result still compares equal to the bytes that were fed.
QByteArray dataOf(const QList<QJsonObject> &records, const QString &port, const QString &dir)
{
    QByteArray bytes;
    for (const QJsonObject &r : records)
        if (r.value("port").toString() == port && r.value("dir").toString() == dir)
            bytes += QByteArray::fromHex(r.value("hex").toString().toLatin1());
    return bytes;
}

// Notes are records whose dir is "note". Their content is plain text in the text field, not hex.
QStringList notesOf(const QList<QJsonObject> &records, const QString &port)
{
    QStringList notes;
    for (const QJsonObject &r : records)
        if (r.value("port").toString() == port && r.value("dir").toString() == "note")
            notes << r.value("text").toString();
    return notes;
}

// Compares the type field. A record without one yields an empty string and so matches no named
// type.
QList<QJsonObject> ofType(const QList<QJsonObject> &records, const QString &type)
{
    QList<QJsonObject> found;
    for (const QJsonObject &r : records)
        if (r.value("type").toString() == type)
            found << r;
    return found;
}

// Steps of 7 through 26 letters visit each letter before the cycle repeats, as 7 and 26 share no
// factor. Seed 1 starts B, I, P; seed 2 starts C, J, Q. Different seeds therefore tell the panes
// apart, and a lost or swapped piece shows up in a comparison.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + (i * 7 + seed) % 26);
    return bytes;
}

// Answers the Record Session dialog: a path, then an optional look at it, then Start.
std::function<int(QDialog *)> recordAnswer(const QString &path,
                                           std::function<void(RecordSessionDialog *)> look = {})
{
    // Captures by value, because the returned function runs long after the arguments of
    // recordAnswer() are gone.
    return [=](QDialog *dialog) {
        auto *d = qobject_cast<RecordSessionDialog *>(dialog);
        if (!d)
            qFatal("not the Record Session dialog");
        // The look comes before setPath(), so it still sees the dialog as the window proposed it.
        // It can also install a confirm callback before Start needs one.
        if (look)
            look(d);
        // An empty path leaves the dialog's own proposal in place.
        if (!path.isEmpty())
            d->setPath(path);
        // click() runs the dialog's handler before it returns, so result() on the next line
        // already tells whether Start accepted the dialog.
        d->findChild<QPushButton *>(QStringLiteral("recordStartButton"))->click();
        return d->result();
    };
}

// Sets the access and modification times to whole seconds in the past. lutimes() changes a
// symbolic link itself and not its target, so links can be aged on their own.
void setModified(const QString &path, qint64 secondsAgo)
{
    const qint64 at = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    struct timeval times[2] = {{time_t(at), 0}, {time_t(at), 0}};
    ::lutimes(QFile::encodeName(path).constData(), times);
}

// TMPDIR for one test; QDir::tempPath() reads it at every call.
struct TempDirOverride
{
    // The old value is saved in the initializer list, before the body overwrites the variable.
    explicit TempDirOverride(const QString &path) : old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TempDirOverride()
    {
        // qgetenv() gives an empty array both for an unset and for an empty variable, so both end
        // up unset again.
        if (old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old);
    }
    QByteArray old;
};

// The System flag also lists links whose target is missing, so a dangling leftover would not
// escape the count.
QStringList sessionFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("VYN-session-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Each slot is a test of its own, and a slot ending in _data supplies the rows for the slot of the
// same name. The tests build their own MainWindow and temporary folders as locals, so the reverse
// order of declaration decides what is torn down first.
class TestMainWindowReplay : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around every data row, not just around every test
    // function. Rows depend on that: "default folder" needs a store without the recording folder
    // that the row before it has written.
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // The proposal: VYN- with the local date and time in the remembered folder, else in
    // Documents/VYN Recordings. A cancel writes no settings and leaves no check mark.
    void recordSessionProposal_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("remembered folder") << true;
        QTest::newRow("default folder") << false;
    }
    void recordSessionProposal()
    {
        QFETCH(bool, remembered);
        testsupport::TempFolder folder;
        if (remembered) {
            // The block ends the life of this QSettings, which writes the value out before the
            // window below looks for it.
            QSettings s = mainwindowtest::store();
            s.setValue(QStringLiteral("Replay/RecordingDirectory"), folder.path());
        }
        const QString expectedFolder =
            remembered ? folder.path()
                       : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                             QStringLiteral("/VYN Recordings");
        MainWindow w;
        FakePrompts prompts;
        QString proposed;
        QString heldText;
        bool includeHeld = false;
        int part = 0;
        // The proposed name has only whole seconds, hence a second of slack on both sides. Started
        // at 12:00:05.8, the name may say 12:00:05, which is earlier than the start itself but
        // later than 12:00:04.8.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // The dialog is read inside the answer, while it still exists. Only the copies taken here
        // are compared after trigger() has returned.
        prompts.answerDialog([&](QDialog *dialog) {
            auto *d = qobject_cast<RecordSessionDialog *>(dialog);
            proposed = d->options().path;
            heldText = d->findChild<QCheckBox *>(QStringLiteral("recordHeldBox"))->text();
            includeHeld = d->options().includeHeld;
            part = d->partMiB();
            return int(QDialog::Rejected);
        });
        QAction *record = mainwindowtest::action(w, "acFileRecordSession");
        record->trigger();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(QFileInfo(proposed).absolutePath(), expectedFolder);
        const QRegularExpression name(QStringLiteral("^VYN-(\\d{8}-\\d{6})\\.vynlog$"));
        const QRegularExpressionMatch m = name.match(QFileInfo(proposed).fileName());
        QVERIFY2(m.hasMatch(), qPrintable(proposed));
        const QDateTime at =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY(at >= before && at <= after);
        // Nothing held yet: no parentheses.
        QCOMPARE(heldText, QStringLiteral("Start with what VYN already holds from this session"));
        QVERIFY(includeHeld);
        QCOMPARE(part, 100);

        // A checkable action toggles itself when it is triggered, so after a cancel the window has
        // to take the check mark back.
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QStringLiteral("Record Session..."));
        QVERIFY(!w.sessionRecording()->isActive());
        QSettings s = mainwindowtest::store();
        // The folder key may exist only if the test itself stored it, which shows that the
        // cancelled dialog wrote nothing.
        QCOMPARE(s.contains(QStringLiteral("Replay/RecordingDirectory")), remembered);
        QVERIFY(!s.contains(QStringLiteral("Replay/PartMiB")));
        QVERIFY(!s.contains(QStringLiteral("Replay/IncludeHeld")));
    }

    // Two panes fed over pty pairs: the held summary, a recording started from the dialog,
    // a bookmark, the button while recording, the saved notice, the settings, and the file
    // read back by jq.
    void recordsTwoFedPanes()
    {
        mainwindowtest::FedPanes rig(2);
        QVERIFY(rig.start());
        // 786432 bytes are 768 KiB. Two such panes hold 1572864 bytes, which is the "1.50 MiB"
        // expected in the dialog's summary.
        const QByteArray a = pattern(786432, 1);
        const QByteArray b = pattern(786432, 2);
        QVERIFY(rig.feed(0, a));
        QVERIFY(rig.feed(1, b));
        MainWindow &w = rig.w;
        // Zero stands for "no pane seen yet". After the loop this is the oldest first event of
        // both panes in microseconds, so it is divided by 1000 for the millisecond call below.
        qint64 earliest = 0;
        for (SerialPortWidget *pane : w.livePortWidgets()) {
            const qint64 first = pane->sessionRecorder().stats().firstUs;
            earliest = earliest == 0 ? first : std::min(earliest, first);
        }
        const QString since =
            QDateTime::fromMSecsSinceEpoch(earliest / 1000).toString(QStringLiteral("HH:mm"));

        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("two.vynlog"));
        FakePrompts prompts;
        QString heldText;
        // The text is taken before Start is clicked, and the part size is changed to 32 so that
        // the settings check below can tell a saved choice from the proposed 100.
        prompts.answerDialog(recordAnswer(path, [&](RecordSessionDialog *d) {
            heldText = d->findChild<QCheckBox *>(QStringLiteral("recordHeldBox"))->text();
            d->findChild<QSpinBox *>(QStringLiteral("recordPartSpin"))->setValue(32);
        }));
        QAction *record = mainwindowtest::action(w, "acFileRecordSession");
        record->trigger();
        QCOMPARE(heldText, QStringLiteral("Start with what VYN already holds from this session "
                                          "(2 port(s), 1.50 MiB since %1)")
                               .arg(since));
        QVERIFY(w.sessionRecording()->isActive());
        QVERIFY(record->isChecked());
        QCOMPARE(record->text(), QStringLiteral("Stop Recording"));
        QVERIFY(
            hasNotice(w, QStringLiteral("Recording to %1.").arg(QDir::toNativeSeparators(path))));
        // A started recording saves all three choices of the dialog, in contrast to a cancelled
        // one, which saves none.
        QSettings s = mainwindowtest::store();
        QCOMPARE(s.value(QStringLiteral("Replay/RecordingDirectory")).toString(), folder.path());
        QCOMPARE(s.value(QStringLiteral("Replay/PartMiB")).toInt(), 32);
        QCOMPARE(s.value(QStringLiteral("Replay/IncludeHeld")).toBool(), true);

        QToolButton *button = w.recordingButton();
        // Shown on its own; with two panes the window's whole status bar is hidden.
        QVERIFY(!button->isHidden());
        QCOMPARE(button->objectName(), QStringLiteral("recordingStatus"));
        // The last digit of the seconds is left open, so a slow start of up to nine seconds still
        // matches.
        QVERIFY2(button->text().startsWith(QStringLiteral("● REC 00:00:0")),
                 qPrintable(button->text()));
        QCOMPARE(button->toolTip(),
                 QStringLiteral("Recording to %1").arg(QDir::toNativeSeparators(path)));
        // First among the status bar's permanent widgets, right of the notices.
        QVERIFY(button->parentWidget() == w.statusBar() || w.statusBar()->isAncestorOf(button));

        // These bytes arrive after the start and reach the file as live traffic, while the earlier
        // patterns come from what the pane already held.
        const QByteArray more = pattern(5000, 3);
        QVERIFY(rig.feed(1, more));
        mainwindowtest::action(w, "acFileAddBookmark")->trigger();
        QVERIFY2(lastNotice(w).startsWith(QStringLiteral("Bookmark Bookmark 1 added at ")),
                 qPrintable(lastNotice(w)));
        // The bookmark belongs to p1 although the last bytes went to the second pane: the latest
        // traffic does not choose the port.
        QCOMPARE(w.sessionBookmarks().size(), 1);
        QCOMPARE(w.sessionBookmarks()[0].id, QStringLiteral("b1"));
        QCOMPARE(w.sessionBookmarks()[0].port, QStringLiteral("p1"));

        record->trigger();
        QVERIFY(!w.sessionRecording()->isActive());
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QStringLiteral("Record Session..."));
        QVERIFY(button->isHidden());
        // Measured after the stop, when the file has its final size, and formatted the same way as
        // the notice: binary units with two decimals.
        const QString size =
            QLocale().formattedDataSize(QFileInfo(path).size(), 2, QLocale::DataSizeIecFormat);
        QCOMPARE(
            lastNotice(w),
            QStringLiteral("Recording saved: %1 (%2).").arg(QDir::toNativeSeparators(path), size));

        QString error;
        const QList<QJsonObject> records = readRecords(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The first line of a session file is its header, with the version, the time zone and the
        // list of ports.
        const QJsonObject header = records.first();
        QCOMPARE(header.value("appVersion").toString(), Config::appVersion());
        QCOMPARE(header.value("timeZone").toString(),
                 QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        QCOMPARE(header.value("ports").toArray().size(), 2);
        QCOMPARE(dataOf(records, "p1", "rx"), a);
        // Held data and live data must join without a gap or a repeat. A byte taken twice or
        // dropped at the moment of starting would break this comparison.
        QCOMPARE(dataOf(records, "p2", "rx"), b + more);
        // The bookmark twice: as its record and as the pane's note.
        const QList<QJsonObject> marks = ofType(records, "bookmark");
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].value("id").toString(), QStringLiteral("b1"));
        QCOMPARE(marks[0].value("name").toString(), QStringLiteral("Bookmark 1"));
        QVERIFY(notesOf(records, "p1").contains(QStringLiteral("Bookmark: Bookmark 1")));
        // A recording that was stopped properly closes with an end record, and its reason tells a
        // stop by the user from the closing of the window.
        QCOMPARE(records.last().value("type").toString(), QStringLiteral("end"));
        QCOMPARE(records.last().value("reason").toString(), QStringLiteral("stopped"));
    }

    // The counter runs on the recording's own clock: hours are not limited to 24.
    void buttonClock_data()
    {
        // The counter cuts off fractions: 999999 microseconds still show as 00:00:00. 3605 seconds
        // are one hour and five seconds, and 90000 seconds are 25 hours, where a time-of-day
        // format would wrap to 01:00:00.
        QTest::addColumn<qint64>("elapsedUs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("start") << qint64(999999) << QStringLiteral("00:00:00");
        QTest::newRow("hour and five seconds")
            << qint64(3605000000LL) << QStringLiteral("01:00:05");
        QTest::newRow("day and an hour") << qint64(90000000000LL) << QStringLiteral("25:00:00");
    }
    void buttonClock()
    {
        QFETCH(qint64, elapsedUs);
        QFETCH(QString, shown);
        testsupport::TempFolder folder;
        MainWindow w;
        // The clock reads this variable by reference, so the test moves time by adding to it. The
        // start value does not matter, since only the difference is shown.
        qint64 now = 1700000000000000LL;
        // The clock has to be in place before the start, because the start time and the later
        // readings must come from the same clock.
        w.sessionRecording()->setClock([&] { return now; });
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("clock.vynlog"));
        QString error;
        QVERIFY2(w.startRecordingTo(o, &error), qPrintable(error));
        QVERIFY(w.recordingButton()->text().startsWith(QStringLiteral("● REC 00:00:00 · ")));
        now += elapsedUs;
        // Called directly, so the text is refreshed at the faked time without waiting.
        w.updateRecordingStatus();
        // No events are processed between the update and this reading, so the byte count is the
        // one the button was given.
        const QString size = QLocale().formattedDataSize(w.sessionRecording()->bytesWritten(), 2,
                                                         QLocale::DataSizeIecFormat);
        QCOMPARE(w.recordingButton()->text(), QStringLiteral("● REC %1 · %2").arg(shown, size));
        w.stopRecording();
    }

    // Ids and names from one counter that never resets; the recording's id of the pane,
    // also for a pane the recording has not seen yet; the pane's own id without a recording.
    void bookmarks()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        // Puts an event into the pane before the bookmark, so the check of the newest event
        // further down shows that the bookmark added a note of its own.
        w.livePortWidgets()[0]->noteSession(QStringLiteral("traffic before the bookmark"));
        w.addBookmark();
        QCOMPARE(w.sessionBookmarks().last().id, QStringLiteral("b1"));
        QCOMPARE(w.sessionBookmarks().last().name, QStringLiteral("Bookmark 1"));
        QCOMPARE(w.sessionBookmarks().last().port, QStringLiteral("p1"));
        QVERIFY(lastNotice(w).startsWith(QStringLiteral("Bookmark Bookmark 1 added at ")));
        // A bookmark leaves two traces: an entry in the window's list and a note in the pane's
        // recorder. The note is there without a recording, so a later one can still take it from
        // the held data.
        QCOMPARE(w.livePortWidgets()[0]->sessionRecorder().events().back().text,
                 QStringLiteral("Bookmark: Bookmark 1"));

        mainwindowtest::addPane(w);
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("marks.vynlog"));
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        // Pane 2 goes; a new pane 2 is p2 to itself but p3 to the recording, which has not
        // polled since it came.
        mainwindowtest::action(w, "acEditRemove")->trigger();
        mainwindowtest::addPane(w);
        MainWindowTestAccess::tabbedLayout(w) = false;
        SerialPortWidget *second = w.livePortWidgets()[1];
        // The pane numbers itself by what is open now and reuses p2. The recording has already
        // given p2 to the removed pane and must not mix the two, so it counts on to p3.
        QCOMPARE(second->sessionPortInfo().id, QStringLiteral("p2"));
        // Keyboard focus needs a window that is shown and active. Without these two calls
        // focusedPortWidget() could not find the second pane.
        w.show();
        QApplication::setActiveWindow(&w);
        second->setFocus();
        // The focus is moved to a child widget, so the window has to work out the pane from a
        // widget inside it.
        second->findChildren<QWidget *>().first()->setFocus();
        QCOMPARE(w.focusedPortWidget(), second);
        // The bookmark comes before any poll has met the new pane, so the recording has to assign
        // its id on demand.
        w.addBookmark();
        QCOMPARE(w.sessionBookmarks().last().id, QStringLiteral("b2"));
        QCOMPARE(w.sessionBookmarks().last().port, QStringLiteral("p3"));
        w.stopRecording();

        // The counter goes on across recordings.
        QVERIFY(w.startRecordingTo(o, &error));
        w.addBookmark();
        QCOMPARE(w.sessionBookmarks().last().id, QStringLiteral("b3"));
        QCOMPARE(w.sessionBookmarks().last().name, QStringLiteral("Bookmark 3"));
        w.stopRecording();
        // The window's earlier bookmarks went into the second recording's options.
        const QList<QJsonObject> records = readRecords(o.path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Only b1 and b3 are required. Whether b2, made on the removed recording's p3, is present
        // is left open.
        QStringList ids;
        for (const QJsonObject &r : ofType(records, "bookmark"))
            ids << r.value("id").toString();
        // b1 falls within pane 1's held data; b3 came while recording.
        QVERIFY2(ids.contains(QStringLiteral("b1")), qPrintable(ids.join(',')));
        QVERIFY2(ids.contains(QStringLiteral("b3")), qPrintable(ids.join(',')));
    }

    // Removing a pane writes every event it holds, also the one still open (bytes of the
    // last millisecond): the recording's clock is held within a millisecond of the pane's
    // newest event, so no ordinary poll would take it.
    void removeDrainsThePane()
    {
        mainwindowtest::FedPanes rig(2);
        QVERIFY(rig.start());
        MainWindow &w = rig.w;
        SerialPortWidget *second = w.livePortWidgets()[1];
        // A reference into the pane's own recorder. It is usable only as long as the pane lives,
        // and so is the clock below that captures it.
        const SessionRecorder &record = second->sessionRecorder();
        // Reports a time 500 microseconds after the newest event, so that event is forever less
        // than a millisecond old, however long the test waits. With no events yet it falls back to
        // the real session clock.
        w.sessionRecording()->setClock([&record] {
            return record.events().empty() ? SessionClock::nowUs()
                                           : record.events().back().tUs + 500;
        });
        testsupport::TempFolder folder;
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("drain.vynlog"));
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        const QByteArray bytes = pattern(3000, 4);
        QVERIFY(rig.feed(1, bytes));
        // Polls run meanwhile, and hold the open event back.
        QTest::qWait(600);
        QCOMPARE(record.events().back().kind, quint8(0));
        mainwindowtest::action(w, "acEditRemove")->trigger();
        QCOMPARE(w.livePortWidgets().size(), 1);
        // The clock refers to the recorder of the pane just removed, so it is replaced by the
        // default before stop() can ask for the time.
        w.sessionRecording()->setClock({});
        QVERIFY(w.sessionRecording()->stop(QStringLiteral("stopped")));
        const QList<QJsonObject> records = readRecords(o.path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // All 3000 bytes must be there. If the removal dropped the open event, the tail of the
        // pattern would be missing.
        QCOMPARE(dataOf(records, "p2", "rx"), bytes);
    }

    // A part deleted while recording: the error notice, then the box, after the poll.
    void failureWhileRecording()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        // Has to exist before the failure, because the warning comes up from within the event loop
        // and needs something to answer it.
        FakePrompts prompts;
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("gone.vynlog"));
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        // On Unix an open file can be unlinked and writes to it go on succeeding, so the recording
        // cannot learn of the loss from a failed write. It has to look at the path.
        QVERIFY(QFile::remove(o.path));
        // Gives the recording something new to write after the file has gone.
        w.livePortWidgets()[0]->noteSession(QStringLiteral("after the delete"));
        // The failure appears during a poll, not in a call made by the test, so the test runs the
        // event loop until the box has been logged, for five seconds at most.
        QVERIFY(testsupport::waitUntil(
            [&] { return !callsOf(prompts, FakePrompts::Kind::Message).isEmpty(); }, 5000));
        const QString text =
            QStringLiteral("Recording stopped: %1 is gone: it was deleted or moved "
                           "while it was being recorded.")
                .arg(QDir::toNativeSeparators(o.path));
        const FakePrompts::Call box = callsOf(prompts, FakePrompts::Kind::Message).first();
        QCOMPARE(box.title, QStringLiteral("Record Session"));
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(w.noticeHistory().last().text, text);
        QCOMPARE(w.noticeHistory().last().kind, MainWindow::NoticeError);
        QVERIFY(!mainwindowtest::action(w, "acFileRecordSession")->isChecked());
        // The window itself was never shown, so isVisible() would be false in any case.
        // isVisibleTo() asks whether the button would show if the window did.
        QVERIFY(!w.recordingButton()->isVisibleTo(&w));
    }

    // The chosen path leads through a regular file, so creating the folder "sub" under it fails
    // for any user, whatever the permissions. The start must then report once, through a box, and
    // leave neither an active recording nor a check mark.
    void startFailure()
    {
        testsupport::TempFolder folder;
        const QString blocker = folder.writeFile(QStringLiteral("file"), "x");
        MainWindow w;
        FakePrompts prompts;
        prompts.answerDialog(recordAnswer(blocker + QStringLiteral("/sub/rec.vynlog")));
        mainwindowtest::action(w, "acFileRecordSession")->trigger();
        const QList<FakePrompts::Call> boxes = callsOf(prompts, FakePrompts::Kind::Message);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Record Session"));
        QCOMPARE(boxes[0].text,
                 QStringLiteral("Could not start recording: Could not create the folder %1.")
                     .arg(QDir::toNativeSeparators(blocker + QStringLiteral("/sub"))));
        QVERIFY(!w.sessionRecording()->isActive());
        QVERIFY(!mainwindowtest::action(w, "acFileRecordSession")->isChecked());
    }

    // Only the files the user confirmed go, listed at question time: a file that appears
    // later stays, a link goes but not its target, a file already gone counts as removed,
    // and a deletion that fails starts nothing.
    void confirmedDeletion_data()
    {
        // The change names what happens on disk while the user is being asked, except for "link",
        // which is set up beforehand. The second column tells whether the recording may start
        // afterwards.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("starts");
        QTest::newRow("as listed") << "none" << true;
        QTest::newRow("appears later") << "later" << true;
        QTest::newRow("link") << "link" << true;
        QTest::newRow("already gone") << "gone" << true;
        QTest::newRow("cannot delete") << "folder" << false;
    }
    void confirmedDeletion()
    {
        QFETCH(QString, change);
        QFETCH(bool, starts);
        testsupport::TempFolder folder;
        testsupport::TempFolder elsewhere;
        const QByteArray firstBytes = "earlier first part\n";
        const QString path = folder.writeFile(QStringLiteral("rec.vynlog"), firstBytes);
        const QString part2 = folder.filePath(QStringLiteral("rec-part2.vynlog"));
        const QString part3 = folder.filePath(QStringLiteral("rec-part3.vynlog"));
        // The target lies in another folder, so its survival shows that only the link was removed.
        const QString target = elsewhere.writeFile(QStringLiteral("target"), "keep me");
        if (change == "link")
            QVERIFY(QFile::link(target, part2));
        else
            QVERIFY(!folder.writeFile(QStringLiteral("rec-part2.vynlog"), "2").isEmpty());

        MainWindow w;
        FakePrompts prompts;
        QStringList asked;
        prompts.answerDialog(recordAnswer(path, [&](RecordSessionDialog *d) {
            // The callback runs after the dialog has listed the files and before any is deleted.
            // Changing the disk here places the change exactly in that gap.
            d->setConfirmReplace([&](const QStringList &files) {
                asked = files;
                if (change == "later")
                    folder.writeFile(QStringLiteral("rec-part3.vynlog"), "3");
                if (change == "gone")
                    QFile::remove(part2);
                // Replaces the listed file by a folder with something in it. Removing it as a file
                // fails even for a privileged user, which permissions alone would not guarantee.
                if (change == "folder") {
                    QFile::remove(part2);
                    QDir().mkpath(part2 + QStringLiteral("/inside"));
                }
                return true;
            });
        }));
        mainwindowtest::action(w, "acFileRecordSession")->trigger();
        // The list holds the first part and its follower, in that order. The part created inside
        // the callback is absent, as it did not exist when the list was made.
        QCOMPARE(asked, (QStringList{path, part2}));
        QCOMPARE(w.sessionRecording()->isActive(), starts);
        const QList<FakePrompts::Call> boxes = callsOf(prompts, FakePrompts::Kind::Message);
        if (!starts) {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text,
                     QStringLiteral("Could not remove %1, part of the earlier recording (another "
                                    "program may have it open). The recording was not started.")
                         .arg(QDir::toNativeSeparators(part2)));
            // A part that cannot be removed must not cost the user the first part, so that file
            // still has its old bytes.
            QCOMPARE(testsupport::TempFolder::readFile(path), firstBytes);
            return;
        }
        QVERIFY(boxes.isEmpty());
        // exists() follows links and would call a dangling one missing, so isSymLink() is asked as
        // well to be sure that the name itself is free.
        QVERIFY(!QFileInfo(part2).exists() && !QFileInfo(part2).isSymLink());
        QCOMPARE(QFileInfo::exists(part3), change == "later");
        QCOMPARE(testsupport::TempFolder::readFile(target), QByteArray("keep me"));
        w.stopRecording();
        // The path is in use again, now with the new recording's content in place of the old
        // bytes.
        QVERIFY(testsupport::TempFolder::readFile(path) != firstBytes);
    }

    // Checks what the main window hands to a replay window: frame templates, display format,
    // version, recording path and access to the settings. The same object is used before and after
    // a change in the store, to show that its reads are not cached.
    void replayServices()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        FrameTemplate t;
        t.name = QStringLiteral("frame A");
        w.setFrameTemplates({t}, false, {});
        FormatSetting format = w.livePortWidgets()[0]->formatSettings();
        // Taken while nothing is recorded, so its recording path is empty. The path is asked for
        // again with a new object once a recording runs.
        ReplayServices idle = w.replayServices();
        QCOMPARE(idle.frameTemplates.size(), 1);
        QCOMPARE(idle.frameTemplates[0].name, QStringLiteral("frame A"));
        QCOMPARE(idle.displayFormat.LogFont, format.LogFont);
        QCOMPARE(idle.displayFormat.DisplayBufferSize, format.DisplayBufferSize);
        QCOMPARE(idle.appVersion, Config::appVersion());
        QVERIFY(idle.recordingPath.isEmpty());
        QVERIFY(!idle.clock);
        // Each read opens the store afresh.
        QCOMPARE(idle.read(QStringLiteral("Replay/Speed"), 7).toInt(), 7);
        mainwindowtest::store().setValue(QStringLiteral("Replay/Speed"), 4);
        QCOMPARE(idle.read(QStringLiteral("Replay/Speed"), 7).toInt(), 4);
        idle.write(QStringLiteral("Replay/SkipIdle"), true);
        QCOMPARE(mainwindowtest::store().value(QStringLiteral("Replay/SkipIdle")).toBool(), true);

        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("now.vynlog"));
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        QCOMPARE(w.replayServices().recordingPath, o.path);
        // A window open while recording follows the path, also when the recording stops.
        w.livePortWidgets()[0]->noteSession(QStringLiteral("x"));
        // The recording writes on its polls, so the test waits until the file has more than 200
        // bytes before it opens the file that is still growing.
        QVERIFY(testsupport::waitUntil([&] { return QFileInfo(o.path).size() > 200; }, 5000));
        ReplayWindow *window = w.openReplayWindow(o.path, false, &error, true);
        QVERIFY2(window, qPrintable(error));
        QCOMPARE(window->recordingPath(), o.path);
        w.stopRecording();
        // The open window is told of the stop. Otherwise it would go on treating a finished file
        // as the running recording.
        QVERIFY(window->recordingPath().isEmpty());
        window->close();
    }

    // A replay window opens inside the screen, centred over the main window as far as the
    // screen lets it, however small the screen and wherever the main window stands.
    void replayWindowInsideTheScreen_data()
    {
        // Both positions push a centred window off a small screen. At 0,0 the 600 by 400 main
        // window has its centre at 300,200, so a replay window of 1100 by 720 would begin at
        // -250,-160. At 500,350 the centre is 800,550 and the window would reach 1350,910.
        QTest::addColumn<QPoint>("mainAt");
        QTest::newRow("main window at the top left") << QPoint(0, 0);
        QTest::newRow("main window near the bottom right") << QPoint(500, 350);
    }

    void replayWindowInsideTheScreen()
    {
        QFETCH(QPoint, mainAt);
        testsupport::TempFolder folder;
        MainWindow w;
        w.resize(600, 400);
        w.move(mainAt);
        w.show();
        // The replay window is placed relative to the main window, so that one must really be on
        // the screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("small-screen.vynlog"));
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        w.livePortWidgets()[0]->noteSession(QStringLiteral("x"));
        QVERIFY(testsupport::waitUntil([&] { return QFileInfo(o.path).size() > 200; }, 5000));
        ReplayWindow *window = w.openReplayWindow(o.path, false, &error, true);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The available area leaves out panels and docks, and the frame geometry includes the
        // title bar and borders, so the comparison covers what the user really sees.
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        const QSize least = window->minimumSizeHint();
        // Qt does not shrink a window below its minimum size hint, so on a smaller screen
        // containment cannot be asked for and weaker checks apply.
        if (least.width() > available.width() || least.height() > available.height()) {
            // The window cannot be made that small: it is as small as it can be, its title
            // bar on the screen.
            QVERIFY(window->width() <= qMax(least.width(), available.width()));
            QVERIFY(window->height() <= qMax(least.height(), available.height()));
            QVERIFY(available.contains(frame.topLeft()));
            window->close();
            w.stopRecording();
            return;
        }
        // The preferred size is demanded only from 1200 by 800 upwards, which leaves 100 by 80
        // pixels around 1100 by 720 for the window frame.
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(available.width())
                                .arg(available.height())));
        // As large as it was made where the screen has room for that.
        if (available.width() >= 1200 && available.height() >= 800)
            QCOMPARE(window->size(), QSize(1100, 720));
        window->close();
        w.stopRecording();
    }

    // Open Recording starts in the last folder, else the recording folder, else
    // Documents/VYN Recordings, and remembers the chosen file's folder.
    void openRecordingFolder_data()
    {
        // An empty value in the first two columns means that the key is not stored at all. The
        // folders under /srv need not exist, as the start folder is only compared as text.
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("recordings");
        QTest::addColumn<QString>("start");
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                             QStringLiteral("/VYN Recordings");
        QTest::newRow("nothing remembered") << QString() << QString() << docs;
        QTest::newRow("recording folder") << QString() << "/srv/rec"
                                          << "/srv/rec";
        QTest::newRow("last folder") << "/srv/last"
                                     << "/srv/rec"
                                     << "/srv/last";
    }
    void openRecordingFolder()
    {
        QFETCH(QString, last);
        QFETCH(QString, recordings);
        QFETCH(QString, start);
        {
            // The block makes sure the values are written out before the window reads them.
            QSettings s = mainwindowtest::store();
            if (!last.isEmpty())
                s.setValue(QStringLiteral("Replay/LastDirectory"), last);
            if (!recordings.isEmpty())
                s.setValue(QStringLiteral("Replay/RecordingDirectory"), recordings);
        }
        testsupport::TempFolder folder;
        // Only the folder exists; the file is not created. One answer thus tests both the
        // remembered folder and the failure to open.
        const QString broken = folder.filePath(QStringLiteral("missing.vynlog"));
        MainWindow w;
        FakePrompts prompts;
        prompts.answerFile(FakePrompts::Kind::OpenFile, broken);
        mainwindowtest::action(w, "acFileOpenRecording")->trigger();
        const QList<FakePrompts::Call> asked = callsOf(prompts, FakePrompts::Kind::OpenFile);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Open Recording"));
        // For a file chooser the logged text is the folder it starts in.
        QCOMPARE(asked[0].text, start);
        QCOMPARE(
            asked[0].filter,
            QStringLiteral("Recordings and session exports (*.vynlog *.jsonl);;All files (*)"));
        // The folder is remembered from the choice itself, even though opening the file fails.
        QCOMPARE(mainwindowtest::store().value(QStringLiteral("Replay/LastDirectory")).toString(),
                 folder.path());
        // A missing file is no recording: a warning, and its window is gone at once.
        const QList<FakePrompts::Call> boxes = callsOf(prompts, FakePrompts::Kind::Message);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Open Recording"));
        QVERIFY(!boxes[0].text.isEmpty());
        QVERIFY(w.replayWindows().isEmpty());
        // Looks among the window's children too, so a replay window that was only dropped from the
        // list but still lives would be noticed.
        QVERIFY(w.findChildren<ReplayWindow *>().isEmpty());
        // A cancelled chooser opens nothing.
        prompts.clear();
        mainwindowtest::action(w, "acFileOpenRecording")->trigger();
        QCOMPARE(callsOf(prompts, FakePrompts::Kind::Message).size(), 0);
    }

    // A split recording: the first part's window asks for the next part, which opens in a
    // window of its own and stays when the first closes.
    void nextPartOpensItsOwnWindow()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("split.vynlog"));
        // The 40 notes below carry 100 characters each, 4000 in all before any JSON around them,
        // so a limit of 2000 bytes forces at least one split.
        o.partBytes = 2000;
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        for (int i = 0; i < 40; ++i)
            w.livePortWidgets()[0]->noteSession(QString(100, QLatin1Char('a' + i % 26)));
        // The notes are written by the polls, so the second part appears only after the event loop
        // has run for a while.
        QVERIFY(testsupport::waitUntil([&] { return w.sessionRecording()->parts().size() >= 2; },
                                       5000));
        w.stopRecording();
        const QString second = SessionRecording::partPath(o.path, 2);
        QVERIFY(QFileInfo::exists(second));
        // Each part has to be a complete session file with its own end record, so it can be opened
        // without the others.
        for (const QString &part : w.sessionRecording()->parts()) {
            const QList<QJsonObject> records = readRecords(part, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(records.last().value("type").toString(), QStringLiteral("end"));
        }

        FakePrompts prompts;
        w.openRecording(o.path);
        QCOMPARE(w.replayWindows().size(), 1);
        // Closed replay windows delete themselves. A QPointer turns null then, where a plain
        // pointer would dangle in the checks below.
        QPointer<ReplayWindow> first = w.replayWindows()[0];
        // Sends the signal that the window emits when the user asks for the next part, so no
        // button has to be pressed.
        emit first->openRequested(second);
        QCOMPARE(w.replayWindows().size(), 2);
        QPointer<ReplayWindow> next = w.replayWindows()[1];
        QCOMPARE(next->document()->path(), second);
        QVERIFY(next->isVisible());
        first->close();
        // The deletion follows the close through the event loop, so it has to be waited for.
        QVERIFY(testsupport::waitUntil([&] { return first.isNull(); }, 5000));
        QVERIFY(next);
        QVERIFY(next->isVisible());
        QCOMPARE(w.replayWindows().size(), 1);
    }

    // A fresh window with no events in its pane has nothing to export. That is a normal state, so
    // the box is an information and not a warning, and no window may open.
    void replayThisSessionEmpty()
    {
        MainWindow w;
        FakePrompts prompts;
        mainwindowtest::action(w, "acFileReplaySession")->trigger();
        const QList<FakePrompts::Call> boxes = callsOf(prompts, FakePrompts::Kind::Message);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Replay This Session"));
        QCOMPARE(boxes[0].text,
                 QStringLiteral("VYN holds nothing from this session to replay yet."));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QVERIFY(w.replayWindows().isEmpty());
    }

    // Two panes, one fed over its pty and one empty, and two bookmarks: a private session
    // export of both ports ending with one snapshot; gone when its window closes.
    void replayThisSession()
    {
        testsupport::TempFolder temp;
        // Declared after the folder and before the window. On the way out the window goes first,
        // while its temporary folder is still in force, then TMPDIR is restored, and the folder is
        // removed last.
        TempDirOverride tmpdir(temp.path());
        mainwindowtest::FedPanes rig(2);
        QVERIFY(rig.start());
        MainWindow &w = rig.w;
        const QByteArray bytes = pattern(4096, 5);
        QVERIFY(rig.feed(0, bytes));
        w.addBookmark();
        w.addBookmark();
        QString error;
        // The title shows the time to the minute. The minute may change while the window opens, so
        // the time before and the time after are both accepted.
        const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        QPointer<ReplayWindow> window = w.replaySessionWindow(&error, true);
        const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        QVERIFY2(window, qPrintable(error));
        const QStringList files = sessionFiles(temp.path());
        QCOMPARE(files.size(), 1);
        const QString file = temp.filePath(files[0]);
        QVERIFY(QRegularExpression(QStringLiteral("^VYN-session-[A-Za-z0-9]{6}\\.vynlog$"))
                    .match(files[0])
                    .hasMatch());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The file holds the session's traffic in a folder that other users may share, so nobody
        // but the owner may read or write it.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        const QString title = window->windowTitle();
        QVERIFY2(title.startsWith(QStringLiteral("This Session (%1)").arg(before)) ||
                     title.startsWith(QStringLiteral("This Session (%1)").arg(after)),
                 qPrintable(title));

        const QList<QJsonObject> records = readRecords(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonArray ports = records.first().value("ports").toArray();
        // The empty pane is listed in the header as well, although it has no data records.
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports[0].toObject().value("id").toString(), QStringLiteral("p1"));
        QCOMPARE(ports[1].toObject().value("id").toString(), QStringLiteral("p2"));
        QCOMPARE(records.first().value("appVersion").toString(), Config::appVersion());
        QCOMPARE(dataOf(records, "p1", "rx"), bytes);
        // Filtered, because a pane's notes may include others than bookmarks. The order must be
        // the order in which they were added.
        QCOMPARE(notesOf(records, "p1").filter(QStringLiteral("Bookmark")),
                 (QStringList{"Bookmark: Bookmark 1", "Bookmark: Bookmark 2"}));
        QVERIFY(dataOf(records, "p2", "rx").isEmpty());
        // One snapshot, the last line, with both bookmarks; the window lists them.
        QCOMPARE(ofType(records, "bookmarks").size(), 1);
        // The export ends with the bookmark snapshot, whereas a recording ends with an end record.
        const QJsonObject snapshot = records.last();
        QCOMPARE(snapshot.value("type").toString(), QStringLiteral("bookmarks"));
        QCOMPARE(snapshot.value("items").toArray().size(), 2);
        QCOMPARE(window->document()->bookmarks().list().size(), 2);
        QCOMPARE(window->document()->bookmarks().list()[1].name, QStringLiteral("Bookmark 2"));

        window->close();
        QVERIFY(testsupport::waitUntil([&] { return window.isNull(); }, 5000));
        // The file belongs to its window and has to go with it. Its presence was checked above, so
        // its absence here means that it was removed.
        QVERIFY(!QFileInfo::exists(file));
    }

    // The temporary file is gone after a normal exit too, and the recording ended "closed".
    void closingEndsRecordingAndTemporaryFiles()
    {
        testsupport::TempFolder temp;
        TempDirOverride tmpdir(temp.path());
        testsupport::TempFolder folder;
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("close.vynlog"));
        // Declared outside the block, so it is still there to answer prompts while the window is
        // being destroyed.
        FakePrompts prompts;
        {
            MainWindow w;
            w.show();
            // Without held data Replay This Session would only show its information box and create
            // no temporary file.
            w.livePortWidgets()[0]->noteSession(QStringLiteral("held"));
            QString error;
            QVERIFY(w.startRecordingTo(o, &error));
            mainwindowtest::action(w, "acFileReplaySession")->trigger();
            QCOMPARE(w.replayWindows().size(), 1);
            QPointer<ReplayWindow> session = w.replayWindows()[0];
            // A changed bookmark list: the shut-down asks Save or Discard, never Cancel.
            const_cast<ReplayDocument *>(session->document())
                ->bookmarks()
                .add(session->document()->index().firstT, QString(), QStringLiteral("mine"), {});
            // Queued before close(), which asks its question before it returns.
            prompts.answerButton(QMessageBox::Discard);
            // Confirms that a temporary file exists before the close. Without this the empty list
            // after the block would prove nothing.
            QCOMPARE(sessionFiles(temp.path()).size(), 1);
            w.close();
            const QList<FakePrompts::Call> asked = callsOf(prompts, FakePrompts::Kind::Message);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0].buttons, QMessageBox::Save | QMessageBox::Discard);
            // close() itself has ended the recording; it does not wait for the window's
            // destructor.
            QVERIFY(!w.sessionRecording()->isActive());
        }
        QVERIFY(sessionFiles(temp.path()).isEmpty());
        QString error;
        const QList<QJsonObject> records = readRecords(o.path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(records.last().value("type").toString(), QStringLiteral("end"));
        // The reason is "closed" here, where Stop Recording gives "stopped", so a reader of the
        // file can tell the two apart.
        QCOMPARE(records.last().value("reason").toString(), QStringLiteral("closed"));
    }

    // A temporary folder that cannot hold files (a path through a regular file).
    void replayThisSessionCannotWrite()
    {
        testsupport::TempFolder temp;
        const QString blocker = temp.writeFile(QStringLiteral("file"), "x");
        MainWindow w;
        w.livePortWidgets()[0]->noteSession(QStringLiteral("held"));
        FakePrompts prompts;
        {
            // Only the action runs with the unusable folder. The window was built with the normal
            // one, and the block restores TMPDIR before the results are checked.
            TempDirOverride tmpdir(blocker + QStringLiteral("/sub"));
            mainwindowtest::action(w, "acFileReplaySession")->trigger();
        }
        const QList<FakePrompts::Call> boxes = callsOf(prompts, FakePrompts::Kind::Message);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Replay This Session"));
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Could not write a temporary file: ")),
                 qPrintable(boxes[0].text));
        // Some reason must follow the colon. Its wording comes from the system, so it is not
        // compared.
        QVERIFY(boxes[0].text.size() > QStringLiteral("Could not write a temporary file: ").size());
        QVERIFY(w.replayWindows().isEmpty());
        // The failed attempt must leave nothing behind beside the blocking file.
        QCOMPARE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"file"});
    }

    // Only this user's regular files of exactly the temporary name, a day old, go.
    void staleTemporaryFiles()
    {
        testsupport::TempFolder temp;
        TempDirOverride tmpdir(temp.path());
        testsupport::TempFolder elsewhere;
        // One candidate per row: the name, its age in seconds, and whether the clean-up at start
        // should remove it.
        struct Entry
        {
            QString name;
            qint64 age;
            bool goes;
        };
        // Each kept entry breaks one rule: a leading dot, an age of 3600 seconds instead of more
        // than 86400, a suffix that is not six letters or digits, another owner, or being a link.
        // The loop sets up the last two by finding "other" and "link" in the name.
        const QList<Entry> entries = {
            {"VYN-session-abc123.vynlog", 2 * 86400, true},
            {".VYN-session-hid999.vynlog", 2 * 86400, false},
            {"VYN-session-Qz09xY.vynlog", 3600, false},
            {"VYN-session-20240101-120000.vynlog", 2 * 86400, false},
            {"VYN-session-other1.vynlog", 2 * 86400, false},
            {"VYN-session-link12.vynlog", 2 * 86400, false},
        };
        for (const Entry &e : entries) {
            const QString path = temp.filePath(e.name);
            if (e.name.contains("link")) {
                const QString target = elsewhere.writeFile(QStringLiteral("t"), "x");
                // The target is aged too, so a clean-up that followed the link would find an old
                // regular file and be caught by the checks.
                setModified(target, e.age);
                QVERIFY(QFile::link(target, path));
            } else {
                QVERIFY(!temp.writeFile(e.name, "x").isEmpty());
            }
            // Giving a file to another user needs privileges, so without them the test fails at
            // this point. lchown() acts on the name itself and does not follow a link.
            if (e.name.contains("other"))
                QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            // Done last, as creating the file or link would set a fresh time.
            setModified(path, e.age);
        }
        MainWindow w; // removes them at start
        // The link counts as present by itself. For the others exists() must be the opposite of
        // goes: the first entry has to be missing and the rest still there.
        for (const Entry &e : entries)
            QVERIFY2(QFileInfo(temp.filePath(e.name)).isSymLink() ||
                         QFileInfo::exists(temp.filePath(e.name)) != e.goes,
                     qPrintable(e.name));
        QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("t"))));
    }

    // The button's menu opens above the button; each entry does its command.
    void recordingMenu_data()
    {
        // The values are the exact texts of the menu entries, as the answer below finds its action
        // by text.
        QTest::addColumn<QString>("entry");
        QTest::newRow("stop") << "Stop Recording";
        QTest::newRow("bookmark") << "Add Bookmark";
        QTest::newRow("folder") << "Show in Folder";
        QTest::newRow("replay") << "Replay This Recording";
    }
    void recordingMenu()
    {
        QFETCH(QString, entry);
        testsupport::TempFolder folder;
        MainWindow w;
        w.show();
        QString shownFolder;
        // Catches the folder in a variable, so no file manager is started.
        w.showInFolderHook() = [&](const QString &f) { shownFolder = f; };
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("menu.vynlog"));
        QString error;
        QVERIFY(w.startRecordingTo(o, &error));
        w.livePortWidgets()[0]->noteSession(QStringLiteral("x"));
        QVERIFY(testsupport::waitUntil([&] { return QFileInfo(o.path).size() > 200; }, 5000));
        FakePrompts prompts;
        QStringList offered;
        // Notes every entry offered and returns the one this row is about. If none matched, the
        // null result would choose nothing and the checks below would fail.
        prompts.answerMenu([&](QMenu *menu) -> QAction * {
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions()) {
                offered << a->text();
                if (a->text() == entry)
                    chosen = a;
            }
            return chosen;
        });
        // The menu is opened and answered inside click(), so the list of entries is complete on
        // the next line.
        w.recordingButton()->click();
        QCOMPARE(offered, (QStringList{"Stop Recording", "Add Bookmark", "Show in Folder",
                                       "Replay This Recording"}));
        const FakePrompts::Call menuCall = callsOf(prompts, FakePrompts::Kind::Menu).first();
        // Screen coordinates grow downwards, so a smaller y lies above the button. The left edges
        // must line up.
        QVERIFY(menuCall.at.y() < w.recordingButton()->mapToGlobal(QPoint(0, 0)).y());
        QCOMPARE(menuCall.at.x(), w.recordingButton()->mapToGlobal(QPoint(0, 0)).x());
        // Each row checks the effects of all four entries, so it also shows that choosing one does
        // not carry out another.
        QCOMPARE(!w.sessionRecording()->isActive(), entry == "Stop Recording");
        QCOMPARE(w.sessionBookmarks().size(), entry == "Add Bookmark" ? 1 : 0);
        QCOMPARE(shownFolder, entry == "Show in Folder" ? folder.path() : QString());
        QCOMPARE(w.replayWindows().size(), entry == "Replay This Recording" ? 1 : 0);
        if (entry == "Replay This Recording")
            QCOMPARE(w.replayWindows()[0]->recordingPath(), o.path);
        // Ends the recording in the rows that left it running; in the "stop" row it has already
        // ended. The replay window is closed before the folder with its file is removed.
        w.stopRecording();
        w.closeReplayWindows();
    }
};

// A class with Q_OBJECT that is defined in a source file needs the generated .moc included after
// it, or its meta-object, through which QtTest finds the slots, would be missing at link time.
PELORIN_TEST_MAIN(TestMainWindowReplay)
#include "tst_mainwindow_replay.moc"
