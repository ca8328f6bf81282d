#include "ui/prompts.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QDialog>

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
};

PELORIN_TEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
