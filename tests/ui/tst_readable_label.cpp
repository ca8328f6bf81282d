/*
 * Checks what a label paints, not only what it reports. One test runs over rows of text, bar
 * colour and expected shading, takes the strongest ink of the drawn label, and holds it against
 * both a contrast bound and the shade the label says it uses. The other covers texts that need no
 * other shade, then compares where the ink falls with a plain QLabel given the same palette,
 * indent and size.
 */
#include "ui/readable_label.h"

#include "ui/text_colours.h"

#include "support/drawn_ink.h"
#include "support/test_support.h"

#include <QImage>
#include <QPalette>

namespace {

const QColor kDarkBar(0x2d, 0x2d, 0x2d);
const QColor kLightBar(0xef, 0xef, 0xef);

QPalette barPalette(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    // The window colour must be set before this, because isDark chooses the text colour from the
    // same palette.
    palette.setColor(QPalette::WindowText,
                     TextColours::isDark(palette) ? QColor(0xe6, 0xe6, 0xe6) : QColor(Qt::black));
    return palette;
}

} // namespace

class TestReadableLabel : public QObject
{
    Q_OBJECT

private slots:
    // What the status texts name (Qt's green and red, #008000 and #ff0000) is drawn at
    // least 4.5:1 on either bar, in a shade of the same hue; text() stays as set.
    void drawnReadable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("bar");
        QTest::addColumn<QColor>("named");
        // True where the label must draw another colour than the one its font tag names.
        QTest::addColumn<bool>("shaded");
        const QString open = QStringLiteral("<font color = green> ttyP0 OPENED, 115200 </font>");
        const QString closed = QStringLiteral("<font color = red> ttyP0 CLOSED </font>");
        QTest::newRow("green on dark") << open << kDarkBar << QColor(0, 128, 0) << true;
        QTest::newRow("red on dark") << closed << kDarkBar << QColor(255, 0, 0) << true;
        // By the usual WCAG formula this green reaches about 4.47:1 on the light bar, just short
        // of 4.5, so it is shaded here too. The darker #006400 below comes to about 6.5:1 and is
        // drawn as named.
        QTest::newRow("green on light") << open << kLightBar << QColor(0, 128, 0) << true;
        QTest::newRow("red on light") << closed << kLightBar << QColor(255, 0, 0) << true;
        QTest::newRow("named readable") << QStringLiteral("<font color = \"#90ee90\">up</font>")
                                        << kDarkBar << QColor(0x90, 0xee, 0x90) << false;
        QTest::newRow("dark green on light")
            << QStringLiteral("<font color = \"#006400\">up</font>") << kLightBar
            << QColor(0, 100, 0) << false;
    }

    void drawnReadable()
    {
        QFETCH(QString, text);
        QFETCH(QColor, bar);
        QFETCH(QColor, named);
        QFETCH(bool, shaded);
        ReadableLabel label;
        label.setPalette(barPalette(bar));
        label.setIndent(3);
        label.setText(text);
        label.resize(label.sizeHint() + QSize(20, 6));
        QCOMPARE(label.text(), text);
        QCOMPARE(label.drawsOtherShades(), shaded);
        const QColor drawn = testsupport::strongestInk(label, bar);
        // The bound is a little under 4.5 to leave room for rounding in the drawn pixels.
        QVERIFY2(TextColours::contrastRatio(drawn, bar) >= 4.4,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(drawn.name(), bar.name())
                                .arg(TextColours::contrastRatio(drawn, bar), 0, 'f', 2)));
        // Drawn in the shade chosen for it (within the rounding of the text's drawing).
        const QColor expected = shaded ? label.shownColour(named) : named;
        // For a shaded row this proves that shownColour really gives another colour; without it, a
        // label that returned the named colour unchanged could pass the comparison below.
        QCOMPARE(expected != named, shaded);
        QVERIFY2(qAbs(drawn.red() - expected.red()) <= 2 &&
                     qAbs(drawn.green() - expected.green()) <= 2 &&
                     qAbs(drawn.blue() - expected.blue()) <= 2,
                 qPrintable(drawn.name() + QLatin1String(" for ") + expected.name()));
    }

    // Plain text, a text in the label's own colour, and one laid out like QLabel's own.
    void plainTextIsQLabels()
    {
        ReadableLabel label;
        label.setPalette(barPalette(kDarkBar));
        label.setText(QStringLiteral("Tx: 0 B"));
        QVERIFY(!label.drawsOtherShades());
        label.setText(QStringLiteral("<b>bold</b>"));
        QVERIFY(!label.drawsOtherShades());
        // A text far longer than a bar shows is not parsed for its colours.
        label.setText(QStringLiteral("<font color = green>%1</font>").arg(QString(20000, u'x')));
        // The same green on the dark bar is shaded in a short text, so only the length makes the
        // difference here.
        QVERIFY(!label.drawsOtherShades());
        // The same place and size as QLabel's drawing of the same text in a readable colour.
        const QString readable = QStringLiteral("<font color = \"#8fd18f\">ttyP0 OPENED</font>");
        // Differs from the readable text in its colour alone, so both labels should ink the same
        // glyphs in the same places.
        const QString faint = QStringLiteral("<font color = green>ttyP0 OPENED</font>");
        QLabel plain;
        for (QLabel *l : {static_cast<QLabel *>(&label), &plain}) {
            l->setPalette(barPalette(kDarkBar));
            l->setIndent(3);
            l->resize(300, 24);
        }
        plain.setText(readable);
        label.setText(faint);
        // Finds the smallest rectangle around all pixels that stand out from the background by
        // more than 1.5:1. The box starts null, and uniting it with the first such pixel gives
        // that pixel alone. Ink at (3,5) and (40,15) gives a box at 3,5 that is 38 wide and 11
        // high; a blank drawing leaves it null.
        const auto inkBox = [](QLabel &l) {
            const QImage image = l.grab().toImage();
            const QColor background = l.palette().color(QPalette::Window);
            QRect box;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (TextColours::contrastRatio(image.pixelColor(x, y), background) > 1.5)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        const QRect drawn = inkBox(label);
        const QRect expected = inkBox(plain);
        // Two blank drawings would have equal boxes and pass the comparison below, so ink is
        // required first.
        QVERIFY(!drawn.isEmpty());
        // The two colours differ in strength, so a soft glyph edge can pass the 1.5:1 threshold in
        // one drawing and miss it in the other. A pixel of slack on each side allows for that,
        // hence 2 for the width. The height is shown in the message but not compared.
        QVERIFY2(qAbs(drawn.left() - expected.left()) <= 1 &&
                     qAbs(drawn.top() - expected.top()) <= 1 &&
                     qAbs(drawn.width() - expected.width()) <= 2,
                 qPrintable(QStringLiteral("drawn %1,%2 %3x%4, QLabel %5,%6 %7x%8")
                                .arg(drawn.x())
                                .arg(drawn.y())
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(expected.x())
                                .arg(expected.y())
                                .arg(expected.width())
                                .arg(expected.height())));
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp, not in a
// header.
PELORIN_TEST_MAIN(TestReadableLabel)
#include "tst_readable_label.moc"
