#include "ui/prompts.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QTimer>

using testsupport::FakePrompts;

class TestPrompts : public QObject
{
    Q_OBJECT

private slots:
    // The fake replaces the built-in instance while it lives and puts it back after.
    void fakeIsInstalledForItsLifetime()
    {
        Prompts *builtIn = &Prompts::instance();
        {
            FakePrompts fake;
            QCOMPARE(&Prompts::instance(), static_cast<Prompts *>(&fake));
            {
                FakePrompts inner;
                QCOMPARE(&Prompts::instance(), static_cast<Prompts *>(&inner));
            }
            QCOMPARE(&Prompts::instance(), static_cast<Prompts *>(&fake));
        }
        QCOMPARE(&Prompts::instance(), builtIn);
    }

    // Queued answers come back in order, of the kind asked; a question with no answer of
    // its kind is recorded and answered as a cancel, leaving the queue alone.
    void answersInOrderAndCancelsTheRest()
    {
        FakePrompts fake;
        fake.answerFile(FakePrompts::Kind::SaveFile, QStringLiteral("/tmp/a.log"),
                        QStringLiteral("Log (*.log)"));
        fake.answerButton(QMessageBox::Yes);
        fake.answerText(QStringLiteral("name"));

        QString filter;
        QCOMPARE(Prompts::instance().saveFileName(nullptr, QStringLiteral("Save"),
                                                  QStringLiteral("/tmp"), QStringLiteral("*"),
                                                  &filter),
                 QStringLiteral("/tmp/a.log"));
        QCOMPARE(filter, QStringLiteral("Log (*.log)"));
        // Asked for a file where a button is queued: cancelled, the answer kept.
        QCOMPARE(Prompts::instance().openFileName(nullptr, QStringLiteral("Open"), {}, {}),
                 QString());
        QCOMPARE(Prompts::instance().question(nullptr, QStringLiteral("Q"), QStringLiteral("?")),
                 QMessageBox::Yes);
        bool ok = false;
        QCOMPARE(Prompts::instance().textInput(nullptr, QStringLiteral("T"), QStringLiteral("L"),
                                               QLineEdit::Normal, {}, &ok),
                 QStringLiteral("name"));
        QVERIFY(ok);
        QCOMPARE(Prompts::instance().question(nullptr, QStringLiteral("Q2"), QStringLiteral("?")),
                 QMessageBox::No);
        QCOMPARE(fake.pending(), 0);

        const auto &calls = fake.calls();
        QCOMPARE(calls.size(), 5);
        QVERIFY(calls[0].answered);
        QCOMPARE(calls[1].kind, FakePrompts::Kind::OpenFile);
        QVERIFY(!calls[1].answered);
        QCOMPARE(calls[2].icon, QMessageBox::Question);
        QVERIFY(!calls[4].answered);
    }

    // A dialog is filled in by the test's handler instead of a nested event loop.
    void dialogHandlerRunsWithoutAnEventLoop()
    {
        FakePrompts fake;
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Edit"));
        fake.answerDialog([](QDialog *d) {
            d->setObjectName(QStringLiteral("seen"));
            return int(QDialog::Accepted);
        });
        QCOMPARE(Prompts::instance().execDialog(&dialog), int(QDialog::Accepted));
        QCOMPARE(dialog.objectName(), QStringLiteral("seen"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Prompts::instance().execDialog(&dialog), int(QDialog::Rejected));
        QCOMPARE(fake.calls().at(0).title, QStringLiteral("Edit"));
    }

    // The built-in input dialogs: wide enough for their title in a window frame's bold
    // title font beside an icon and three buttons (about a line of the font each), and
    // answering as Qt's own inputs do: OK gives the value entered, Cancel the one given
    // (an empty text for a text).
    void inputDialogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole number, OK") << "int" << true << "7";
        QTest::newRow("whole number, Cancel") << "int" << false << "3";
        QTest::newRow("text, OK") << "text" << true << "typed";
        QTest::newRow("text, Cancel") << "text" << false << "";
        QTest::newRow("item, OK") << "item" << true << "c";
        QTest::newRow("item, Cancel") << "item" << false << "b";
    }

    void inputDialogs()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accept);
        QFETCH(QString, expected);
        const QString title = QStringLiteral("Set Port Number Per Column");
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        int width = 0;
        QString shownTitle;
        QTimer::singleShot(0, &parent, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            width = dialog->width();
            shownTitle = dialog->windowTitle();
            if (kind == u"int")
                dialog->setIntValue(7);
            else if (kind == u"text")
                dialog->setTextValue(QStringLiteral("typed"));
            else
                dialog->setTextValue(QStringLiteral("c"));
            accept ? dialog->accept() : dialog->reject();
        });
        bool ok = !accept;
        QString answer;
        Prompts &prompts = Prompts::instance();
        if (kind == u"int")
            answer = QString::number(
                prompts.intInput(&parent, title, QStringLiteral("Ports:"), 3, 1, 16, 1, &ok));
        else if (kind == u"text")
            answer = prompts.textInput(&parent, title, QStringLiteral("Name:"), QLineEdit::Normal,
                                       QStringLiteral("given"), &ok);
        else
            answer = prompts.itemInput(
                &parent, title, QStringLiteral("Pick:"),
                {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 1, false, &ok);
        QCOMPARE(shownTitle, title);
        QCOMPARE(ok, accept);
        QCOMPARE(answer, expected);
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        const QFontMetrics metrics(font);
        QVERIFY2(width >= metrics.horizontalAdvance(title) + 4 * metrics.height(),
                 qPrintable(QStringLiteral("%1 px for a title of %2 px")
                                .arg(width)
                                .arg(metrics.horizontalAdvance(title))));
    }
};

PELORIN_TEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
