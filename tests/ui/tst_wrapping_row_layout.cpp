#include "ui/wrapping_row_layout.h"

#include "support/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A row as the find bar is built: a label, a stretched field and two buttons, then what may
// take the second line.
struct Row
{
    QWidget host;
    WrappingRowLayout *layout = new WrappingRowLayout(&host);
    QList<QWidget *> widgets;

    Row()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->setWrappedLinesRight(true);
        add(new QLabel(QStringLiteral("Find"), &host));
        auto *field = new QLineEdit(&host);
        field->setMinimumWidth(120);
        add(field, 1);
        add(new QPushButton(QStringLiteral("Prev"), &host));
        add(new QPushButton(QStringLiteral("Next"), &host));
        layout->addBreak();
        add(new QLabel(QStringLiteral("Case"), &host));
        add(new QLabel(QStringLiteral("0/0"), &host));
    }
    void add(QWidget *widget, int stretch = 0)
    {
        layout->addWidget(widget, stretch);
        widgets.append(widget);
    }
    // The sum of the shown items' preferred widths and the spacing between them.
    int oneLineWidth() const
    {
        int width = -6;
        for (int i = 0; i < layout->count(); ++i)
            if (!layout->itemAt(i)->isEmpty())
                width += layout->itemAt(i)->sizeHint().width() + 6;
        return width;
    }
    void layOut(int width)
    {
        host.resize(width, layout->heightForWidth(width));
        layout->setGeometry(host.rect());
    }
};

// Checks that the widgets stand inside `inside`, clear of each other.
void noOverlaps(const QList<QWidget *> &widgets, const QRect &inside)
{
    for (int i = 0; i < widgets.size(); ++i) {
        if (widgets.at(i)->isHidden())
            continue;
        const QRect r = widgets.at(i)->geometry();
        QVERIFY2(inside.contains(r), qPrintable(QString::number(i)));
        for (int j = i + 1; j < widgets.size(); ++j)
            if (!widgets.at(j)->isHidden())
                QVERIFY2(!r.intersects(widgets.at(j)->geometry()),
                         qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
    }
}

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
        QTest::newRow("the least width") << -100000 << true;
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
        const int width = extra == -100000 ? least : oneLine + extra;
        row.layOut(width);
        QCOMPARE(row.layout->lineCountAt(width), twoLines ? 2 : 1);
        const int lineHeight = row.widgets.at(3)->sizeHint().height();
        QVERIFY(twoLines ? row.layout->heightForWidth(width) > lineHeight
                         : row.layout->heightForWidth(width) == row.layout->sizeHint().height());
        noOverlaps(row.widgets, QRect(0, 0, width, row.layout->heightForWidth(width)));
        const QList<QWidget *> &w = row.widgets;
        // Order within each line, and the second line below the first.
        for (int i = 1; i < w.size(); ++i) {
            if (twoLines && i == row.layout->breaks().first())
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
            for (QWidget *widget : w)
                QVERIFY(widget->width() >= widget->minimumSizeHint().width() ||
                        widget->width() >= widget->minimumWidth());
        }
    }

    // With several breaks each line takes the groups that fit; a spacing counts as a box
    // counts it, and one that would start a wrapped line is left out there. A stretch takes
    // its line's extra room, and without one a wrapped line stands at the left.
    void severalBreaksAndSpacings()
    {
        QWidget host;
        auto *layout = new WrappingRowLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        QList<QWidget *> w;
        const auto add = [&](int width) {
            auto *widget = new QWidget(&host);
            widget->setMinimumSize(width, 20);
            widget->setMaximumHeight(20);
            layout->addWidget(widget);
            w.append(widget);
        };
        add(60);
        add(140);
        layout->addBreak();
        add(130);
        layout->addBreak();
        layout->addSpacing(8);
        add(70);
        add(80);
        layout->addBreak();
        layout->addStretch();
        add(40);
        host.show();
        // 60 + 140 + 130 + 8 + 70 + 80 + 40, spacing between the six widgets.
        QCOMPARE(layout->sizeHint().width(), 528 + 5 * 6);
        QCOMPARE(layout->minimumSize().width(), 60 + 6 + 140); // the widest group alone

        const auto layOut = [&](int width) {
            host.resize(width, layout->heightForWidth(width));
            layout->setGeometry(host.rect());
        };
        layOut(558);
        QCOMPARE(layout->lineCountAt(558), 1);
        QCOMPARE(w.at(3)->x(), w.at(2)->geometry().right() + 1 + 6 + 8);
        QCOMPARE(w.last()->geometry().right(), 557);
        layOut(1000);
        QCOMPARE(w.last()->geometry().right(), 999); // the stretch takes the rest

        // The first two groups fit in 342; the spacing is left out where the third group
        // begins the second line, and the last group fits beside it.
        layOut(342);
        QCOMPARE(layout->lineCountAt(342), 2);
        QCOMPARE(layout->lineCountAt(341), 3);
        QCOMPARE(w.at(2)->y(), w.at(0)->y());
        QVERIFY(w.at(3)->y() > w.at(2)->geometry().bottom());
        QCOMPARE(w.at(3)->x(), 0);
        QCOMPARE(w.at(5)->y(), w.at(3)->y());
        QCOMPARE(w.at(5)->geometry().right(), 341);
        QCOMPARE(layout->heightForWidth(342), 2 * 20 + 6);
        noOverlaps(w, host.rect());

        layOut(206);
        QCOMPARE(layout->lineCountAt(206), 3);
        QCOMPARE(layout->heightForWidth(206), 3 * 20 + 2 * 6);
        noOverlaps(w, host.rect());
        // A stretch that starts a line still pushes what follows it to the line's end.
        QCOMPARE(w.at(5)->geometry().right(), 205);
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
        QCOMPARE(row.layout->lineCountAt(row.oneLineWidth()), 1);
        QCOMPARE(row.widgets.at(3)->x(), row.widgets.at(1)->geometry().right() + 1 + 6);

        WrappingRowLayout plain;
        QVERIFY(!plain.hasHeightForWidth());
        QVERIFY(row.layout->hasHeightForWidth());
    }
};

PELORIN_TEST_MAIN(TestWrappingRowLayout)
#include "tst_wrapping_row_layout.moc"
