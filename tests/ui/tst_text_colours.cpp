/*
 * Checks the TextColours functions on fixed colours: whether a palette is dark, the luminance and
 * contrast arithmetic, and the two ways to a readable colour, swapping in a fallback or shifting
 * the shade. A slot ending in _data fills a table, and Qt Test runs the slot of the same name once
 * per row. The readableShade rows name only a direction or an end of the scale, and the check
 * measures shifted shades with contrastRatio(), so those results lean on what contrast() has
 * checked.
 */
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
        // The switch lies between 127 and 128 on the 0 to 255 lightness scale; this row and the
        // next pin it from both sides.
        QTest::newRow("lightness 127") << QColor::fromHsl(200, 120, 127) << true;
        QTest::newRow("lightness 128") << QColor::fromHsl(200, 120, 128) << false;
        QTest::newRow("saturated blue") << QColor(0, 0, 255) << false; // HSL lightness 127.5
    }

    void isDark()
    {
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        QPalette palette;
        // Without a group argument setColor() fills the role in every group, so the palette's
        // current group cannot matter here.
        palette.setColor(QPalette::Window, window);
        QCOMPARE(TextColours::isDark(palette), dark);
    }

    // Only the current colour group counts.
    void isDarkReadsTheCurrentGroup()
    {
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::Window, Qt::black);
        palette.setColor(QPalette::Inactive, QPalette::Window, Qt::white);
        // The two groups hold opposite colours, so switching the group is the only change that can
        // flip the answer.
        palette.setCurrentColorGroup(QPalette::Active);
        QVERIFY(TextColours::isDark(palette));
        palette.setCurrentColorGroup(QPalette::Inactive);
        QVERIFY(!TextColours::isDark(palette));
    }

    // Published WCAG 2 contrast figures.
    void contrast()
    {
        // QCOMPARE() takes doubles with a relative tolerance, which leaves no slack at zero: black
        // has to give exactly 0.0.
        QCOMPARE(TextColours::relativeLuminance(Qt::black), 0.0);
        QCOMPARE(TextColours::relativeLuminance(Qt::white), 1.0);
        // WCAG adds 0.05 to both luminances, so the widest ratio is (1.0 + 0.05) / (0.0 + 0.05) =
        // 21.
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
        // Taking the minimum from contrastRatio() itself makes both sides equal to the last bit,
        // so the row shows that the limit is inclusive.
        const double exact = TextColours::contrastRatio(Qt::red, Qt::white);
        QTest::newRow("equal passes")
            << QColor(Qt::red) << QColor(Qt::white) << exact << QColor(Qt::red);
        // Invalid input comes back as it went in: the fallback steps in only where a contrast can
        // be worked out and is too low.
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

    // A shade that falls short is moved toward white or black, whichever the background
    // contrasts with more, just far enough (its contrast is the ratio within a hair), its
    // hue kept; one that reads already is left alone.
    void readableShade_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<QString>("expected"); // "same", "lighter", "darker", "white", "black"
        const QColor darkBar(0x2d, 0x2d, 0x2d);
        const QColor lightBar(0xef, 0xef, 0xef);
        QTest::newRow("green on dark") << QColor(0, 128, 0) << darkBar << 4.5 << "lighter";
        QTest::newRow("red on dark") << QColor(255, 0, 0) << darkBar << 4.5 << "lighter";
        QTest::newRow("slate stroke on dark") << QColor(40, 48, 60) << darkBar << 4.5 << "lighter";
        QTest::newRow("black on dark") << QColor(Qt::black) << darkBar << 4.5 << "lighter";
        // Qt's green on Fusion's light bar: 4.47:1.
        QTest::newRow("green on light") << QColor(0, 128, 0) << lightBar << 4.5 << "darker";
        // About 6.5:1 already, so the shade must come back untouched.
        QTest::newRow("dark green on light") << QColor(0, 100, 0) << lightBar << 4.5 << "same";
        QTest::newRow("red on light") << QColor(255, 0, 0) << lightBar << 4.5 << "darker";
        QTest::newRow("yellow on white")
            << QColor(Qt::yellow) << QColor(Qt::white) << 4.5 << "darker";
        // On middle grey neither end reaches 7:1: the end that comes closest.
        QTest::newRow("out of reach")
            << QColor(0x80, 0x80, 0x80) << QColor(0x77, 0x77, 0x77) << 7.0 << "black";
        // Against #606060 white reaches about 6.3:1 and black about 3.3:1, so white is the nearer
        // end although 21:1 stays out of reach.
        QTest::newRow("out of reach, dark")
            << QColor(0x50, 0x50, 0x50) << QColor(0x60, 0x60, 0x60) << 21.0 << "white";
    }

    void readableShade()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        QFETCH(QString, expected);
        const QColor shade = TextColours::readableShade(colour, background, minimum);
        if (expected == u"same") {
            QCOMPARE(shade, colour);
            return;
        }
        // In these rows the minimum cannot be met, so the ratio checks below would fail; the
        // result must be the very end of the scale.
        if (expected == u"white" || expected == u"black") {
            QCOMPARE(shade, QColor(expected == u"white" ? Qt::white : Qt::black));
            return;
        }
        const double ratio = TextColours::contrastRatio(shade, background);
        QVERIFY2(ratio >= minimum, qPrintable(shade.name()));
        // Keeps the shift small: with a minimum of 4.5 a result from 4.5 up to just under 4.6
        // passes, while jumping straight to white or black does not.
        QVERIFY2(ratio < minimum + 0.1, qPrintable(shade.name()));
        QCOMPARE(shade.lightness() > colour.lightness(), expected == u"lighter");
        // Rounding to 8 bits moves the hue of a greyish colour by a few degrees.
        if (colour.hsvHue() >= 0)
            QVERIFY(qAbs(shade.hsvHue() - colour.hsvHue()) <= 4);
        // The alpha is the colour's own.
        QColor translucent = colour;
        translucent.setAlpha(90);
        QCOMPARE(TextColours::readableShade(translucent, background, minimum).alpha(), 90);
    }

    void readableShadeOfInvalid()
    {
        // Without a valid pair there is no contrast to aim for, so the colour is handed back,
        // valid or not.
        QCOMPARE(TextColours::readableShade(QColor(), Qt::white, 4.5), QColor());
        QCOMPARE(TextColours::readableShade(Qt::yellow, QColor(), 4.5), QColor(Qt::yellow));
    }
};

PELORIN_TEST_MAIN(TestTextColours)
#include "tst_text_colours.moc"
