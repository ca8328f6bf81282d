#include "app/quota_info_bar.h"

#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "support/test_support.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestQuotaInfoBar : public QObject
{
    Q_OBJECT

private:
    static QString shown(QuotaInfoBar &bar)
    {
        if (bar.isHidden())
            return QStringLiteral("-");
        auto *action = bar.findChild<QPushButton *>("quotaInfoAction");
        QString s = bar.findChild<QLabel *>("quotaInfoText")->text();
        if (!action->isHidden())
            s += "[" + action->text() + "]";
        return s;
    }
    static void closeOne(QuotaInfoBar &bar)
    {
        bar.findChild<QToolButton *>("quotaInfoClose")->click();
    }

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // Strictly first in, first out: a shown notice stays until closed, whatever comes.
    void queue()
    {
        QWidget host;
        auto *bar = new QuotaInfoBar(&host);
        host.show();
        QVERIFY(bar->isHidden());
        QCOMPARE(bar->currentKind(), -1);
        bar->enqueue(0, "first <b>");
        bar->enqueue(5, "second", "Open");
        bar->enqueue(2, "third");
        QCOMPARE(shown(*bar), QString("first <b>"));
        QCOMPARE(bar->findChild<QLabel *>("quotaInfoText")->textFormat(), Qt::PlainText);
        QCOMPARE(bar->currentKind(), 0);
        QCOMPARE(bar->pending().size(), 2);
        closeOne(*bar);
        QCOMPARE(shown(*bar), QString("second[Open]"));
        QCOMPARE(bar->currentKind(), 5);
        closeOne(*bar);
        QCOMPARE(shown(*bar), QString("third"));
        closeOne(*bar);
        QCOMPARE(shown(*bar), QString("-"));
        QCOMPARE(bar->currentKind(), -1);
        QCOMPARE(bar->currentText(), QString());
        bar->enqueue(1, "again");
        QCOMPARE(shown(*bar), QString("again"));
    }

    // The action button reports the shown notice's kind and leaves the notice up.
    void action()
    {
        QWidget host;
        auto *bar = new QuotaInfoBar(&host);
        host.show();
        QSignalSpy spy(bar, &QuotaInfoBar::actionTriggered);
        bar->enqueue(3, "with an action", "Do it");
        auto *button = bar->findChild<QPushButton *>("quotaInfoAction");
        QVERIFY(!button->autoDefault());
        button->click();
        button->click();
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 3);
        QCOMPARE(shown(*bar), QString("with an action[Do it]"));
        QCOMPARE(bar->findChild<QToolButton *>("quotaInfoClose")->toolTip(), QString("Close"));
    }

    // In the window the strip above the panes is shown exactly while its bar is.
    void inTheWindow()
    {
        MainWindow w;
        w.show();
        QuotaInfoBar *bar = w.noticeBar();
        QVERIFY(bar);
        auto *strip = w.findChild<QWidget *>("quotaBars");
        QVERIFY(strip && bar->parentWidget() == strip);
        QVERIFY(strip->isHidden());
        bar->enqueue(0, "one");
        bar->enqueue(0, "two");
        QVERIFY(!strip->isHidden());
        // Above the panes: row 0 of the central grid.
        auto *grid = qobject_cast<QGridLayout *>(w.centralWidget()->layout());
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(strip), &row, &column, &rows, &columns);
        QCOMPARE(row, 0);
        closeOne(*bar);
        QVERIFY(!strip->isHidden());
        closeOne(*bar);
        QVERIFY(strip->isHidden());
    }
};

PELORIN_TEST_MAIN(TestQuotaInfoBar)

#include "tst_quota_info_bar.moc"
