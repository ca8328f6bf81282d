// The pane's send history: its cap, the archive shared by panes, the drop-down under the
// send box, and the export of the archive through the prompts seam.
#include "terminal/serialportwidget.h"

#include "app/send_history_export.h"
#include "export/export_dialogs.h"
#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"
#include "terminal/send_history_policy.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"
#include "ui/one_line_combo_box.h"
#include "ui/text_colours.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cerrno>

using Access = SerialPortWidgetTestAccess;
using Kind = testsupport::FakePrompts::Kind;
using namespace panetest;

namespace {

constexpr int kKindRole = Qt::UserRole + 17;

QComboBox *dropDown(SerialPortWidget &pane)
{
    return child<QComboBox>(pane, "sendBox");
}

QStringList items(SerialPortWidget &pane)
{
    QStringList out;
    QComboBox *box = dropDown(pane);
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList numbered(int count, const QString &prefix = QStringLiteral("e"))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QString::number(i);
    return out;
}

// Chooses an item of the drop-down as the user does.
void choose(SerialPortWidget &pane, int index)
{
    QComboBox *box = dropDown(pane);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

} // namespace

class TestSerialPortWidgetHistory : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    // 1001 distinct sends: the newest 1000 stay, the oldest is archived, and every pane
    // over the archive shows the archive's lines once refreshed.
    void capArchivesTheOldest()
    {
        QSettings settings;
        quota::SendHistoryArchive archive(&settings);
        ReadyPane one, other;
        one.pane.setSendHistoryArchive(&archive);
        other.pane.setSendHistoryArchive(&archive);
        QSignalSpy changed(&one.pane, &SerialPortWidget::sendHistoryArchiveChanged);
        for (int i = 0; i < 1001; ++i)
            Access::encodeSendData(one.pane, QString::number(i));
        QCOMPARE(one.pane.sendHistory().size(), 1000);
        QCOMPARE(one.pane.sendHistory().first(), QString("1000"));
        QCOMPARE(one.pane.sendHistory().last(), QString("1"));
        QCOMPARE(archive.entries(), QStringList{"0"});
        QCOMPARE(changed.count(), 1);

        for (SerialPortWidget *pane : {&one.pane, &other.pane}) {
            pane->updateSendListDisplay();
            const QStringList shown = items(*pane);
            QCOMPARE(shown.mid(shown.size() - 2),
                     (QStringList{"1 older entry is archived, not deleted.",
                                  QString::fromUtf8("Export as Text…")}));
            QComboBox *box = dropDown(*pane);
            QCOMPARE(box->itemData(box->count() - 2, kKindRole).toInt(), 1);
            QCOMPARE(box->itemData(box->count() - 1, kKindRole).toInt(), 2);
            QVERIFY(box->itemData(box->count() - 2, Qt::FontRole).value<QFont>().italic());
        }
        QCOMPARE(items(other.pane).size(), 2);
        QCOMPARE(dropDown(other.pane)->currentIndex(), -1);
        QCOMPARE(dropDown(one.pane)->currentIndex(), 0);
        QVERIFY(!dropDown(one.pane)->itemData(0, kKindRole).isValid());
    }

    // One send of 200000 bytes stays alone; everything older goes to the archive, which
    // only signals when its count changes.
    void hugeEntryStaysAlone()
    {
        QSettings settings;
        settings.setValue("SendHistoryArchive", numbered(1000, "old"));
        quota::SendHistoryArchive archive(&settings);
        ReadyPane p;
        p.pane.setSendHistoryArchive(&archive);
        p.pane.setSendHistory({"a", "b"});
        QSignalSpy changed(&p.pane, &SerialPortWidget::sendHistoryArchiveChanged);
        const QString huge(200000, 'h');
        Access::encodeSendData(p.pane, huge);
        QCOMPARE(p.pane.sendHistory(), QStringList{huge});
        const QStringList archived = archive.entries();
        QCOMPARE(archived.size(), 1000); // the archive's cap: its oldest entries are lost
        QCOMPARE(archived.mid(0, 3), (QStringList{"a", "b", "old0"}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(items(p.pane).first(), QString(80, 'h'));
        QCOMPARE(items(p.pane).at(1), QString("1000 older entries are archived, not deleted."));
    }

    // Hand-edited "SendList" values get the cap and never crash; the list is taken as
    // given otherwise (no dedupe on replace).
    void handEditedHistory_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<int>("kept");
        QTest::newRow("empty and repeated") << QStringList{"", "x", "x"} << 3;
        QTest::newRow("too many") << numbered(5000) << 1000;
        QTest::newRow("huge entries")
            << QStringList{QString(150000, 'a'), QString(150000, 'b')} << 1;
        QTest::newRow("nothing") << QStringList() << 0;
    }

    void handEditedHistory()
    {
        QFETCH(QStringList, history);
        QFETCH(int, kept);
        QSettings settings;
        quota::SendHistoryArchive archive(&settings);
        ReadyPane p;
        p.pane.setSendHistoryArchive(&archive);
        p.pane.setSendHistory(history);
        QCOMPARE(p.pane.sendHistory(), history.first(kept));
        QCOMPARE(archive.entries().size() <= 1000, true);
        QVERIFY(quota::historyBytes(archive.entries()) <= 102400 || archive.entries().size() == 1);
        QVERIFY(!archive.entries().contains(QString()));
    }

    // A synced history comes first; repeats appear once; the overflow is archived.
    void mergePutsIncomingFirst()
    {
        QSettings settings;
        quota::SendHistoryArchive archive(&settings);
        ReadyPane p;
        p.pane.setSendHistoryArchive(&archive);
        p.pane.setSendHistory(numbered(999, "own"));
        QSignalSpy changed(&p.pane, &SerialPortWidget::sendHistoryArchiveChanged);
        p.pane.mergeSendHistory({"sync1", "own0", "sync2"});
        const QStringList history = p.pane.sendHistory();
        QCOMPARE(history.size(), 1000);
        QCOMPARE(history.mid(0, 4), (QStringList{"sync1", "own0", "sync2", "own1"}));
        QCOMPARE(history.count("own0"), 1);
        QCOMPARE(archive.entries(), QStringList{"own998"});
        QCOMPARE(changed.count(), 1);
    }

    // Clearing empties the box, the drop-down and the history; the archive stays.
    void clearLeavesTheArchive()
    {
        QSettings settings;
        settings.setValue("SendHistoryArchive", QStringList{"kept"});
        quota::SendHistoryArchive archive(&settings);
        ReadyPane p;
        p.pane.setSendHistoryArchive(&archive);
        p.pane.setSendText("typed", false);
        p.pane.setSendHistory({"a"});
        p.pane.clearSendList();
        QVERIFY(p.pane.sendHistory().isEmpty());
        QCOMPARE(child<QPlainTextEdit>(p.pane, "textEdit")->toPlainText(), QString());
        QCOMPARE(dropDown(p.pane)->count(), 0);
        QCOMPARE(archive.entries(), QStringList{"kept"});
    }

    // Choosing from the drop-down: a long entry comes back whole and the format stays;
    // the information item changes nothing; the export item asks for the export and the
    // drop-down returns to the newest entry.
    void choosingFromTheDropDown()
    {
        QSettings settings;
        settings.setValue("SendHistoryArchive", QStringList{"archived"});
        quota::SendHistoryArchive archive(&settings);
        ReadyPane p;
        SerialPortWidget &pane = p.pane;
        pane.setSendHistoryArchive(&archive);
        const QString longEntry = QString(100, 'x') + QString(20, 'y');
        pane.setSendHistory({"first", longEntry});
        QCOMPARE(items(pane).at(1), QString(80, 'x'));
        pane.setSendText("typed", true);
        auto *box = child<QPlainTextEdit>(pane, "textEdit");

        choose(pane, 1);
        QCOMPARE(box->toPlainText(), longEntry);
        QVERIFY(child<QAbstractButton>(pane, "hexSendRadio")->isChecked());

        QSignalSpy exportAsked(&pane, &SerialPortWidget::sendHistoryArchiveExportRequested);
        choose(pane, 2); // the information item
        QCOMPARE(box->toPlainText(), longEntry);
        QCOMPARE(dropDown(pane)->currentIndex(), 0);
        QCOMPARE(exportAsked.count(), 0);
        choose(pane, 3); // "Export as Text…"
        QCOMPARE(exportAsked.count(), 1);
        QCOMPARE(dropDown(pane)->currentIndex(), 0);
        QCOMPARE(box->toPlainText(), longEntry);
    }

    // An entry of several lines is read whole: its row of the drop-down is as tall as its
    // lines (the longest entries show their first four), and the closed box shows it on
    // one line that fits instead of halves of two. The items keep the entries' texts.
    void entriesOfSeveralLines_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("face");
        QTest::newRow("one line") << "AT+GMR" << 1 << "AT+GMR";
        QTest::newRow("two lines") << "AT\nAT+GMR" << 2 << "AT\u21b5AT+GMR";
        QTest::newRow("CR LF") << "AT\r\nAT+GMR" << 2 << "AT\u21b5AT+GMR";
        QTest::newRow("many lines")
            << "1\n2\n3\n4\n5\n6" << 4 << "1\u21b52\u21b53\u21b54\u21b55\u21b56";
    }

    void entriesOfSeveralLines()
    {
        QFETCH(QString, entry);
        QFETCH(int, lines);
        QFETCH(QString, face);
        ReadyPane p;
        SerialPortWidget &pane = p.pane;
        pane.resize(1000, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.setSendHistory({entry, QStringLiteral("next")});
        QComboBox *box = dropDown(pane);
        QCOMPARE(box->itemText(0), entry);

        box->showPopup();
        QAbstractItemView *popup = box->view();
        QVERIFY(QTest::qWaitForWindowExposed(popup->window()));
        // The drop-down draws its rows in the box's font.
        const int lineHeight = box->fontMetrics().lineSpacing();
        const int row = popup->visualRect(popup->model()->index(0, 0)).height();
        const int single = popup->visualRect(popup->model()->index(1, 0)).height();
        QVERIFY2(row >= lines * lineHeight && row < (lines + 1) * lineHeight,
                 qPrintable(QStringLiteral("a row of %1 px for %2 lines of %3 px")
                                .arg(row)
                                .arg(lines)
                                .arg(lineHeight)));
        QVERIFY(single < 2 * lineHeight);
        box->hidePopup();

        // The face: one line, drawn within one line's height of the box's middle.
        auto *oneLine = qobject_cast<OneLineComboBox *>(box);
        QVERIFY(oneLine);
        QCOMPARE(oneLine->shownText(), face);
        const QImage image = box->grab().toImage();
        const QColor text = box->palette().color(QPalette::ButtonText);
        int top = image.height();
        int bottom = -1;
        // The text's own pixels, left of the arrow.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 4; x < image.width() * 3 / 4; ++x)
                if (TextColours::contrastRatio(image.pixelColor(x, y), text) < 1.5) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        QVERIFY(bottom >= top);
        QVERIFY2(bottom - top < box->fontMetrics().height(),
                 qPrintable(QStringLiteral("text drawn over %1 px").arg(bottom - top + 1)));
    }

    // The export of the archive: proposed in the remembered folder, written whole, told
    // in the notice; the archive keeps its entries.
    void exportWritesTheArchive_data()
    {
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<QString>("notice");
        QTest::newRow("one") << QStringList{"AB 01"} << "Saved 1 archived entry to %1.";
        QTest::newRow("three") << QStringList{"a", QString::fromUtf8("é"), "c"}
                               << "Saved 3 archived entries to %1.";
    }

    void exportWritesTheArchive()
    {
        QFETCH(QStringList, archived);
        QFETCH(QString, notice);
        testsupport::TempFolder folder;
        QSettings settings;
        settings.setValue("SendHistoryArchive", archived);
        ExportDialogs::rememberDirectory(folder.filePath("earlier.csv"));
        quota::SendHistoryArchive archive(&settings);
        testsupport::FakePrompts prompts;
        const QString path = folder.filePath("sub/../out.txt");
        QDir(folder.path()).mkdir("sub");
        prompts.answerFile(Kind::SaveFile, path);
        QStringList notices;
        QVERIFY(
            runSendHistoryExport(nullptr, &archive, [&](const QString &text) { notices << text; }));

        QCOMPARE(prompts.calls().size(), 1);
        const testsupport::FakePrompts::Call &call = prompts.calls().first();
        QCOMPARE(call.title, QString("Export Send History"));
        QCOMPARE(call.filter, QString("Text files (*.txt)"));
        QCOMPARE(call.text, QDir(folder.path()).filePath("VYN-send-history.txt"));
        QByteArray expected;
        for (const QString &entry : archived)
            expected += entry.toUtf8() + '\n';
        QCOMPARE(testsupport::TempFolder::readFile(path), expected);
        QCOMPARE(notices, QStringList{notice.arg(QDir::toNativeSeparators(path))});
        QCOMPARE(archive.entries(), archived);
        QCOMPARE(ExportDialogs::lastDirectory(), QDir(folder.path()).absolutePath());
    }

    // A path through a regular file cannot be written: the warning names it, nothing is
    // noticed, the archive is unchanged. A cancelled dialog and an empty archive do nothing.
    void exportFailures()
    {
        testsupport::TempFolder folder;
        const QString file = folder.writeFile("plain", "x");
        QSettings settings;
        settings.setValue("SendHistoryArchive", QStringList{"a"});
        quota::SendHistoryArchive archive(&settings);
        QStringList notices;
        const auto notice = [&](const QString &text) { notices << text; };
        {
            testsupport::FakePrompts prompts;
            const QString path = file + "/out.txt";
            prompts.answerFile(Kind::SaveFile, path);
            QVERIFY(!runSendHistoryExport(nullptr, &archive, notice));
            QCOMPARE(prompts.calls().size(), 2);
            const testsupport::FakePrompts::Call &warning = prompts.calls().at(1);
            QCOMPARE(warning.kind, Kind::Message);
            QCOMPARE(warning.title, QString("Export Send History"));
            QVERIFY(warning.text.startsWith(
                QString("Could not save %1: ").arg(QDir::toNativeSeparators(path))));
            QVERIFY(warning.text.size() > QString("Could not save %1: ").arg(path).size());
        }
        {
            testsupport::FakePrompts prompts; // no answer: the dialog is cancelled
            QVERIFY(!runSendHistoryExport(nullptr, &archive, notice));
            QCOMPARE(prompts.calls().size(), 1);
        }
        {
            testsupport::FakePrompts prompts;
            quota::SendHistoryArchive empty;
            QVERIFY(!runSendHistoryExport(nullptr, &empty, notice));
            QVERIFY(!runSendHistoryExport(nullptr, nullptr, notice));
            QVERIFY(prompts.calls().isEmpty());
        }
        QVERIFY(notices.isEmpty());
        QCOMPARE(archive.entries(), QStringList{"a"});
    }

    // A disk that fills during the export (a file-size limit in a child process, /dev/full
    // as the target): an older file stays byte for byte, the warning gives the system's
    // reason, and nothing is noticed as saved.
    void exportOnAFullDisk_data()
    {
        QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
        QTest::addColumn<int>("entries");    // of 100 characters each
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("size limit, in the save-file's buffer")
            << QString() << 10 << qint64(512) << qt_error_string(EFBIG);
        QTest::newRow("size limit, past the buffer")
            << QString() << 200 << qint64(8192) << qt_error_string(EFBIG);
        QTest::newRow("/dev/full")
            << QStringLiteral("/dev/full") << 10 << qint64(-1) << qt_error_string(ENOSPC);
    }
    void exportOnAFullDisk()
    {
        QFETCH(QString, target);
        QFETCH(int, entries);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        const QByteArray old("an older export\n");
        const QString existing = folder.writeFile("kept.txt", old);
        if (target.isEmpty())
            target = existing;
        QStringList archived;
        for (int i = 0; i < entries; ++i)
            archived << QStringLiteral("%1").arg(i, 100, 10, QLatin1Char('0'));
        QSettings settings;
        settings.setValue("SendHistoryArchive", archived);
        quota::SendHistoryArchive archive(&settings);
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            testsupport::FakePrompts prompts;
            prompts.answerFile(Kind::SaveFile, target);
            QStringList notices;
            const bool ok = runSendHistoryExport(nullptr, &archive,
                                                 [&](const QString &text) { notices << text; });
            return QByteArray(ok ? "1" : "0") + QByteArray::number(notices.size()) +
                   prompts.calls().last().text.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output),
                 QStringLiteral("00Could not save %1: %2")
                     .arg(QDir::toNativeSeparators(target), reason));
        QCOMPARE(testsupport::TempFolder::readFile(existing), old);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"kept.txt"});
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
        settings.remove("SendHistoryArchive");
    }

    // The remembered export folder: a folder that vanished falls back to Documents; a
    // relative file counts from the working folder.
    void exportFolder()
    {
        // Without a remembered folder: Documents, or the home folder where there is none.
        const QString inDocuments =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString documents = QDir(inDocuments).exists() ? inDocuments : QDir::homePath();
        QCOMPARE(ExportDialogs::lastDirectory(), documents);
        {
            testsupport::TempFolder folder;
            ExportDialogs::rememberDirectory(folder.filePath("a/b.txt"));
            QCOMPARE(QSettings().value("Export/LastDirectory").toString(),
                     QDir(folder.path()).filePath("a"));
            QCOMPARE(ExportDialogs::lastDirectory(), documents); // "a" does not exist
            ExportDialogs::rememberDirectory(folder.filePath("b.txt"));
            QCOMPARE(ExportDialogs::lastDirectory(), QDir(folder.path()).absolutePath());
        }
        QCOMPARE(ExportDialogs::lastDirectory(), documents); // the folder went
        ExportDialogs::rememberDirectory("relative.txt");
        QCOMPARE(ExportDialogs::lastDirectory(), QDir::currentPath());
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetHistory)
#include "tst_serialportwidget_history.moc"
