/*
 * Works RecordSessionDialog as a user would: a context fills it, the tests find its controls by
 * object name, change them and press Start Recording, and the outcome is read from result, options
 * and confirmedParts. FakePrompts takes the place of the file and message boxes. Answers are
 * queued before the press that needs them, and the recorded calls are checked afterwards.
 */
#include "replay/replay_dialogs.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using testsupport::FakePrompts;

namespace {

RecordSessionDialog::Context context(const QString &path, const QString &summary = {})
{
    RecordSessionDialog::Context c;
    c.path = path;
    c.heldSummary = summary;
    return c;
}

// The lookups in these helpers go by object name, so renaming a control in the dialog means
// renaming it here too; findChild gives null for a name it does not find.
QLineEdit *pathEdit(const RecordSessionDialog &d)
{
    return d.findChild<QLineEdit *>(QStringLiteral("recordPathEdit"));
}
QSpinBox *partSpin(const RecordSessionDialog &d)
{
    return d.findChild<QSpinBox *>(QStringLiteral("recordPartSpin"));
}
QCheckBox *heldBox(const RecordSessionDialog &d)
{
    return d.findChild<QCheckBox *>(QStringLiteral("recordHeldBox"));
}
// click() runs the button's handlers before it returns, so the caller can check at once whether
// the dialog closed or stayed open.
void pressStart(RecordSessionDialog &d)
{
    d.findChild<QPushButton *>(QStringLiteral("recordStartButton"))->click();
}

// File and message prompts share one log; this keeps the messages, so that a Browse call does not
// upset the count of questions.
QList<FakePrompts::Call> messages(const FakePrompts &prompts)
{
    QList<FakePrompts::Call> found;
    for (const FakePrompts::Call &call : prompts.calls())
        if (call.kind == FakePrompts::Kind::Message)
            found << call;
    return found;
}

} // namespace

class TestReplayDialogs : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        RecordSessionDialog d(context(QStringLiteral("/data/rec.vynlog")));
        QCOMPARE(d.windowTitle(), QStringLiteral("Record Session"));
        // The field shows native separators, while the paths in options are compared with forward
        // slashes.
        QCOMPARE(pathEdit(d)->text(), QDir::toNativeSeparators("/data/rec.vynlog"));
        QVERIFY(!pathEdit(d)->isReadOnly());
        QVERIFY(d.findChild<QPushButton *>(QStringLiteral("recordBrowseButton")));
        QPushButton *start = d.findChild<QPushButton *>(QStringLiteral("recordStartButton"));
        QCOMPARE(start->text(), QStringLiteral("Start Recording"));
        QVERIFY(start->isDefault());
        auto *note = d.findChild<QLabel *>(QStringLiteral("recordNoteLabel"));
        QCOMPARE(note->text(),
                 QStringLiteral("Every port in this window is recorded until you stop."));
        QVERIFY(!note->isEnabled());
        // The context leaves includeHeld at its default here, so this also fixes that default as
        // on.
        QVERIFY(heldBox(d)->isChecked());
        QCOMPARE(partSpin(d)->minimum(), 16);
        QCOMPARE(partSpin(d)->maximum(), 2048);
        // The spin box stands between the two halves of the sentence.
        const QList<QLabel *> labels =
            d.findChild<QWidget *>(QStringLiteral("recordPartRow"))->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->text(), QStringLiteral("Start a new file every "));
        QCOMPARE(labels[1]->text(), QStringLiteral(" MB"));
    }

    // A size outside 16 to 2048 moves to the nearer end instead of being refused: 8 becomes 16 and
    // 4096 becomes 2048.
    void partSizeClamps_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("shown");
        QTest::newRow("below") << 8 << 16;
        QTest::newRow("inside") << 100 << 100;
        QTest::newRow("above") << 4096 << 2048;
    }
    void partSizeClamps()
    {
        QFETCH(int, given);
        QFETCH(int, shown);
        RecordSessionDialog::Context c = context(QStringLiteral("/tmp/a.vynlog"));
        c.partMiB = given;
        RecordSessionDialog d(c);
        QCOMPARE(partSpin(d)->value(), shown);
        QCOMPARE(d.partMiB(), shown);
        // Part sizes are in MiB in the dialog and in bytes in the options: 100 becomes 104857600.
        QCOMPARE(d.options().partBytes, qint64(shown) * 1048576);
    }

    // The brackets belong to the summary, so without one the sentence ends at "session" and no
    // empty pair is left over.
    void heldSummary_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("text");
        QTest::newRow("held") << QStringLiteral("2 port(s), 1.50 MiB since 14:03")
                              << QStringLiteral("Start with what VYN already holds from this "
                                                "session (2 port(s), 1.50 MiB since 14:03)");
        QTest::newRow("nothing") << QString()
                                 << QStringLiteral("Start with what VYN already holds from this "
                                                   "session");
    }
    void heldSummary()
    {
        QFETCH(QString, summary);
        QFETCH(QString, text);
        RecordSessionDialog::Context c = context(QStringLiteral("/tmp/a.vynlog"), summary);
        // Set against the default, so the options can be false only if the context's value reached
        // them.
        c.includeHeld = false;
        RecordSessionDialog d(c);
        QCOMPARE(heldBox(d)->text(), text);
        QVERIFY(!d.options().includeHeld);
    }

    void singleFile()
    {
        RecordSessionDialog::Context c = context(QStringLiteral("/tmp/a.vynlog"));
        c.singleFile = true;
        c.partMiB = 512;
        RecordSessionDialog d(c);
        // The dialog is not shown in this test, so isVisible would be false for any child;
        // isHidden tells that this row was hidden on purpose.
        QVERIFY(d.findChild<QWidget *>(QStringLiteral("recordPartRow"))->isHidden());
        // A single file has no part size, so the options carry 0 although the spin box holds 512.
        QCOMPARE(d.options().partBytes, qint64(0));
        // The remembered part size is still the spin box's.
        QCOMPARE(d.partMiB(), 512);
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("recordNoteLabel"))->text(),
                 QStringLiteral("Every port in this window is recorded, into this one file, until "
                                "you stop."));
    }

    void largestPartIn64Bits()
    {
        RecordSessionDialog::Context c = context(QStringLiteral("/tmp/a.vynlog"));
        c.partMiB = 2048;
        RecordSessionDialog d(c);
        // 2048 * 1048576 is 2147483648, one more than a signed 32-bit int can hold, so the
        // multiplication itself has to be done in 64 bits.
        QCOMPARE(d.options().partBytes, qint64(2147483648LL));
    }

    // The text is trimmed first, and .vynlog is added when the file name has no suffix. The dot in
    // v1.2 belongs to a folder and does not count, another suffix such as .jsonl is kept, and
    // blank text stays an empty path instead of becoming a bare suffix.
    void optionsPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::newRow("no suffix")
            << QStringLiteral("/data/run/today") << QStringLiteral("/data/run/today.vynlog");
        QTest::newRow("trimmed") << QStringLiteral("  /data/today  ")
                                 << QStringLiteral("/data/today.vynlog");
        QTest::newRow("dotted folder")
            << QStringLiteral("/data/v1.2/today") << QStringLiteral("/data/v1.2/today.vynlog");
        QTest::newRow("own suffix")
            << QStringLiteral("/data/today.jsonl") << QStringLiteral("/data/today.jsonl");
        QTest::newRow("vynlog") << QStringLiteral("/data/rec.vynlog")
                                << QStringLiteral("/data/rec.vynlog");
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
    }
    void optionsPath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        RecordSessionDialog d(context(QStringLiteral("/x/y.vynlog")));
        pathEdit(d)->setText(typed);
        QCOMPARE(d.options().path, path);
        QVERIFY(d.options().includeHeld);
    }

    // Start Recording with nothing but spaces: the focus goes into the field.
    void blankPathStaysOpen()
    {
        // Nothing is queued: a prompt of any kind would be a failure here.
        FakePrompts prompts;
        RecordSessionDialog d(context(QStringLiteral("/tmp/a.vynlog")));
        d.show();
        QApplication::setActiveWindow(&d);
        // focusWidget() reports a widget only while a window of the application is active, so the
        // last focus check depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Focus starts on another control, and click() does not move it, so finding it in the path
        // field proves that Start Recording put it there.
        d.findChild<QPushButton *>(QStringLiteral("recordBrowseButton"))->setFocus();
        pathEdit(d)->setText(QStringLiteral("   "));
        pressStart(d);
        QVERIFY(d.isVisible());
        // A dialog that has not finished also has the result Rejected, so it is the visible check
        // that shows it is still open.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(QApplication::focusWidget(), pathEdit(d));
        QVERIFY(prompts.calls().isEmpty());
    }

    // Which earlier files the question lists: the file itself when typed, not when Browse
    // chose it (the save-file dialog asked), its part files always.
    void replaceQuestion_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("browsed");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("typed") << true << false << QStringList{"rec.vynlog", "rec-part2.vynlog"};
        QTest::newRow("browsed") << true << true << QStringList{"rec-part2.vynlog"};
        QTest::newRow("none") << false << false << QStringList();
    }
    void replaceQuestion()
    {
        QFETCH(bool, existing);
        QFETCH(bool, browsed);
        QFETCH(QStringList, listed);
        testsupport::TempFolder folder;
        if (existing) {
            QVERIFY(!folder.writeFile(QStringLiteral("rec.vynlog"), "a").isEmpty());
            QVERIFY(!folder.writeFile(QStringLiteral("rec-part2.vynlog"), "b").isEmpty());
        }
        const QString path = folder.filePath(QStringLiteral("rec.vynlog"));
        FakePrompts prompts;
        // Starts from a different file, so the path under test can come only from typing or
        // browsing.
        RecordSessionDialog d(context(folder.filePath(QStringLiteral("other.vynlog"))));
        if (browsed) {
            prompts.answerFile(FakePrompts::Kind::SaveFile, path);
            // The answer is queued above because browse asks for the file and uses the reply
            // before it returns.
            QVERIFY(d.browse());
            QCOMPARE(d.browsedPath(), path);
        } else {
            pathEdit(d)->setText(QDir::toNativeSeparators(path));
        }
        // Queued in the "none" row as well, where no question may come up to use it.
        prompts.answerButton(QMessageBox::Yes);
        d.show();
        pressStart(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QList<FakePrompts::Call> asked = messages(prompts);
        QStringList want;
        for (const QString &name : listed)
            want << folder.filePath(name);
        // The list holds full paths with forward slashes, the typed file before its parts, and
        // stays empty when there was nothing to ask about.
        QCOMPARE(d.confirmedParts(), want);
        if (listed.isEmpty()) {
            QVERIFY(asked.isEmpty());
            return;
        }
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Record Session"));
        QStringList shown;
        // The message shows native separators, unlike the list from confirmedParts.
        for (const QString &file : want)
            shown << QDir::toNativeSeparators(file);
        QCOMPARE(asked[0].text,
                 QStringLiteral("This replaces an earlier recording:\n%1\n\nReplace it?")
                     .arg(shown.join('\n')));
        QCOMPARE(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so pressing Enter without reading keeps the earlier recording.
        QCOMPARE(asked[0].defaultButton, QMessageBox::No);
    }

    void answeringNoKeepsEveryChoice()
    {
        testsupport::TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("rec.vynlog"), "a");
        FakePrompts prompts;
        RecordSessionDialog d(context(path));
        // Both controls are moved off their starting values, so a form that was filled again from
        // its context would be noticed.
        heldBox(d)->setChecked(false);
        partSpin(d)->setValue(48);
        prompts.answerButton(QMessageBox::No);
        d.show();
        pressStart(d);
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(messages(prompts).size(), 1);
        // After a No nothing counts as confirmed, so a caller cannot take the files as agreed to
        // be replaced.
        QVERIFY(d.confirmedParts().isEmpty());
        QCOMPARE(pathEdit(d)->text(), QDir::toNativeSeparators(path));
        QVERIFY(!heldBox(d)->isChecked());
        QCOMPARE(partSpin(d)->value(), 48);
    }

    // The hook is asked instead of the box, with the same list; its answer decides.
    void confirmReplaceHook_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void confirmReplaceHook()
    {
        QFETCH(bool, answer);
        testsupport::TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("rec.vynlog"), "a");
        // There is no part 2 in the folder, so the search for part files has to go past a gap in
        // the numbers.
        const QString part = folder.writeFile(QStringLiteral("rec-part3.vynlog"), "c");
        FakePrompts prompts;
        RecordSessionDialog d(context(path));
        QStringList asked;
        // The hook runs inside pressStart, so asked is filled by the time that call returns.
        d.setConfirmReplace([&](const QStringList &files) {
            asked = files;
            return answer;
        });
        d.show();
        pressStart(d);
        QCOMPARE(asked, (QStringList{path, part}));
        QVERIFY(prompts.calls().isEmpty());
        QCOMPARE(d.result(), int(answer ? QDialog::Accepted : QDialog::Rejected));
        // A yes confirms exactly the list the hook was given; a no confirms nothing.
        QCOMPARE(d.confirmedParts(), answer ? asked : QStringList());
    }

    // No proposal: the field is read-only and empty, and Start Recording asks for the file.
    void chooseFile()
    {
        testsupport::TempFolder folder;
        // With chooseFile set this path is not shown in the field; it is handed to the save-file
        // dialog as its starting point.
        RecordSessionDialog::Context c = context(folder.filePath(QStringLiteral("p.vynlog")));
        c.chooseFile = true;
        FakePrompts prompts;
        RecordSessionDialog d(c);
        QVERIFY(pathEdit(d)->isReadOnly());
        QVERIFY(pathEdit(d)->text().isEmpty());
        QCOMPARE(pathEdit(d)->placeholderText(), QStringLiteral("Choose where to save it"));
        d.show();
        pressStart(d); // Browse is cancelled
        QVERIFY(d.isVisible());
        // One call means that cancelling ends the attempt, with no question about replacing files
        // after it.
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls()[0].kind, FakePrompts::Kind::SaveFile);
        QCOMPARE(prompts.calls()[0].title, QStringLiteral("Record Session"));
        QCOMPARE(prompts.calls()[0].text, c.path);
        QCOMPARE(prompts.calls()[0].filter, QStringLiteral("VYN recordings (*.vynlog)"));
        prompts.answerFile(FakePrompts::Kind::SaveFile, folder.filePath(QStringLiteral("chosen")));
        // One press now does both steps: it asks for the file and, as nothing by that name exists,
        // accepts without a further question. The missing suffix is added before both options and
        // browsedPath report the file.
        pressStart(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.options().path, folder.filePath(QStringLiteral("chosen.vynlog")));
        QCOMPARE(d.browsedPath(), d.options().path);
    }
};

PELORIN_TEST_MAIN(TestReplayDialogs)
#include "tst_replay_dialogs.moc"
