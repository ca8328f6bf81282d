#include "ui/text_colours.h"

#include "support/test_support.h"

#include <QPalette>

class TestTextColours : public QObject
{
    Q_OBJECT

private slots:
    void isDark_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        QTest::newRow("black") << QColor(Qt::black) << true;
        QTest::newRow("white") << QColor(Qt::white) << false;
        QTest::newRow("lightness 127") << QColor::fromHsl(200, 120, 127) << true;
        QTest::newRow("lightness 128") << QColor::fromHsl(200, 120, 128) << false;
        QTest::newRow("saturated blue") << QColor(0, 0, 255) << false; // HSL lightness 127.5
    }

    void isDark()
    {
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        QCOMPARE(TextColours::isDark(palette), dark);
    }

    // Only the current colour group counts.
    void isDarkReadsTheCurrentGroup()
    {
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::Window, Qt::black);
        palette.setColor(QPalette::Inactive, QPalette::Window, Qt::white);
        palette.setCurrentColorGroup(QPalette::Active);
        QVERIFY(TextColours::isDark(palette));
        palette.setCurrentColorGroup(QPalette::Inactive);
        QVERIFY(!TextColours::isDark(palette));
    }

    // Published WCAG 2 contrast figures.
    void contrast()
    {
        QCOMPARE(TextColours::relativeLuminance(Qt::black), 0.0);
        QCOMPARE(TextColours::relativeLuminance(Qt::white), 1.0);
        QCOMPARE(TextColours::contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(TextColours::contrastRatio(Qt::white, Qt::black), 21.0);
        const QColor grey(0x76, 0x76, 0x76);
        QCOMPARE(TextColours::contrastRatio(grey, grey), 1.0);
        // #767676 on white is the darkest grey passing 4.5:1 (4.54:1).
        QVERIFY(qAbs(TextColours::contrastRatio(grey, Qt::white) - 4.54) < 0.005);
        QCOMPARE(TextColours::contrastRatio(Qt::white, grey),
                 TextColours::contrastRatio(grey, Qt::white));
        // Pure red on white: 4.0:1.
        QVERIFY(qAbs(TextColours::contrastRatio(Qt::red, Qt::white) - 3.998) < 0.005);
    }

    void readableTextColor_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<QColor>("expected");
        const QColor fallback(Qt::darkGreen);
        QTest::newRow("readable") << QColor(Qt::black) << QColor(Qt::white) << 3.0
                                  << QColor(Qt::black);
        QTest::newRow("unreadable") << QColor(Qt::yellow) << QColor(Qt::white) << 3.0 << fallback;
        const double exact = TextColours::contrastRatio(Qt::red, Qt::white);
        QTest::newRow("equal passes")
            << QColor(Qt::red) << QColor(Qt::white) << exact << QColor(Qt::red);
        QTest::newRow("invalid colour") << QColor() << QColor(Qt::white) << 3.0 << QColor();
        QTest::newRow("invalid background")
            << QColor(Qt::white) << QColor() << 3.0 << QColor(Qt::white);
    }

    void readableTextColor()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        QFETCH(QColor, expected);
        QCOMPARE(TextColours::readableTextColor(colour, background, Qt::darkGreen, minimum),
                 expected);
    }
};

PELORIN_TEST_MAIN(TestTextColours)
#include "tst_text_colours.moc"
