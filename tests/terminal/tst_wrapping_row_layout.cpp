#include "terminal/wrapping_row_layout.h"

#include "support/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A bar as the find bar is built: a label, a stretched field and two buttons, then what
// may take the second line.
struct Row
{
    QWidget host;
    WrappingRowLayout *layout = new WrappingRowLayout(&host);
    QList<QWidget *> widgets;

    Row()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        add(new QLabel(QStringLiteral("Find"), &host));
        auto *field = new QLineEdit(&host);
        field->setMinimumWidth(120);
        add(field, 1);
        add(new QPushButton(QStringLiteral("Prev"), &host));
        add(new QPushButton(QStringLiteral("Next"), &host));
        layout->setBreakIndex(layout->count());
        add(new QLabel(QStringLiteral("Case"), &host));
        add(new QLabel(QStringLiteral("0/0"), &host));
    }
    void add(QWidget *widget, int stretch = 0)
    {
        layout->addWidget(widget, stretch);
        widgets.append(widget);
    }
    int oneLineWidth() const
    {
        int width = 0;
        for (int i = 0; i < layout->count(); ++i)
            if (!layout->itemAt(i)->isEmpty())
                width += layout->itemAt(i)->sizeHint().width() + 6;
        return width - 6;
    }
    void layOut(int width)
    {
        host.resize(width, layout->heightForWidth(width));
        layout->setGeometry(host.rect());
    }
};

} // namespace

class TestWrappingRowLayout : public QObject
{
    Q_OBJECT

private slots:
    // Given room the row is one line as a box would lay it out; narrower than its items want
    // it takes a second line for the items from the break on, and narrower still it shrinks
    // them to their least widths. Items never overlap, keep their order within a line and
    // stay inside the row.
    void linesByWidth_data()
    {
        QTest::addColumn<int>("extra"); // pixels beyond the one-line width
        QTest::addColumn<bool>("twoLines");
        QTest::newRow("roomy") << 200 << false;
        QTest::newRow("exactly one line") << 0 << false;
        QTest::newRow("one pixel short") << -1 << true;
        QTest::newRow("half") << -100000 << true; // replaced below by half the width
    }

    void linesByWidth()
    {
        QFETCH(int, extra);
        QFETCH(bool, twoLines);
        Row row;
        row.host.show();
        const int oneLine = row.oneLineWidth();
        QCOMPARE(row.layout->sizeHint().width(), oneLine);
        const int least = row.layout->minimumSize().width();
        QVERIFY(least < oneLine);
        const int width = extra == -100000 ? std::max(least, oneLine / 2) : oneLine + extra;
        row.layOut(width);
        QCOMPARE(row.layout->wrapsAt(width), twoLines);
        const int lineHeight = row.widgets.at(3)->sizeHint().height();
        QVERIFY(twoLines ? row.layout->heightForWidth(width) > lineHeight
                         : row.layout->heightForWidth(width) == row.layout->sizeHint().height());

        const QRect inside(0, 0, width, row.layout->heightForWidth(width));
        for (int i = 0; i < row.widgets.size(); ++i) {
            const QRect r = row.widgets.at(i)->geometry();
            QVERIFY2(inside.contains(r), qPrintable(QString::number(i)));
            for (int j = i + 1; j < row.widgets.size(); ++j)
                QVERIFY2(!r.intersects(row.widgets.at(j)->geometry()),
                         qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
        const QList<QWidget *> &w = row.widgets;
        // Order within each line, and the second line below the first.
        for (int i = 1; i < w.size(); ++i) {
            if (twoLines && i == row.layout->breakIndex())
                QVERIFY(w.at(i)->y() > w.at(i - 1)->geometry().bottom());
            else
                QVERIFY(w.at(i)->x() > w.at(i - 1)->x());
        }
        if (!twoLines) {
            // The field takes the extra room; the others keep their preferred widths.
            QCOMPARE(w.at(1)->width(),
                     row.layout->itemAt(1)->sizeHint().width() + std::max(extra, 0));
            QCOMPARE(w.at(2)->width(), row.layout->itemAt(2)->sizeHint().width());
        } else {
            // The second line stands at the right, as the end of one line would.
            QCOMPARE(w.last()->geometry().right(), width - 1);
        }
    }

    // A hidden item takes neither room nor spacing; without a break the row stays one line.
    void hiddenItemsAndNoBreak()
    {
        Row row;
        row.host.show();
        const int oneLine = row.oneLineWidth();
        row.widgets.at(2)->hide();
        QCOMPARE(row.layout->sizeHint().width(), row.oneLineWidth());
        QVERIFY(row.oneLineWidth() < oneLine);
        row.layOut(row.oneLineWidth());
        QVERIFY(!row.layout->wrapsAt(row.oneLineWidth()));
        QCOMPARE(row.widgets.at(3)->x(), row.widgets.at(1)->geometry().right() + 1 + 6);

        row.layout->setBreakIndex(0);
        QVERIFY(!row.layout->hasHeightForWidth());
        QVERIFY(!row.layout->wrapsAt(50));
        int least = -6;
        for (int i = 0; i < row.layout->count(); ++i)
            if (!row.layout->itemAt(i)->isEmpty())
                least += row.layout->itemAt(i)->minimumSize().width() + 6;
        QCOMPARE(row.layout->minimumSize().width(), least);
    }
};

PELORIN_TEST_MAIN(TestWrappingRowLayout)
#include "tst_wrapping_row_layout.moc"
