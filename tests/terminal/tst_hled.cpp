/*
 * Checks the HLed lamp through its setters, its mouse events and the pixels it paints. drawn
 * renders a lamp into an empty image, and mix works out the colour a gradient should have at one
 * point, so the colour tests compare painted pixels with computed ones. The repaint test instead
 * counts paint events on a shown window, since an image cannot tell how often a lamp repaints.
 */
#include "terminal/hled.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// A lamp that counts its paints, so a test sees which calls schedule one.
class CountingLed : public HLed
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        HLed::paintEvent(event);
    }
};

// What paintEvent alone draws, on a transparent image.
QImage drawn(HLed &led)
{
    QImage image(led.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the alpha checks depend on this fill.
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background that the default flags draw; it would
    // fill the corners and hide what the lamp leaves transparent.
    led.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

bool allTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // t = 0 gives a and t = 1 gives b, with each channel running straight in between, as a
    // gradient does between two stops.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

} // namespace

class TestHLed : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        HLed led;
        QCOMPARE(led.color(), QColor(Qt::green));
        QVERIFY(led.isOn());
        QVERIFY(!led.isClickable());
        QCOMPARE(led.sizeHint(), QSize(20, 20));
        QCOMPARE(led.minimumSizeHint(), QSize(16, 16));
        led.resize(30, 12);
        // The width is the shorter side less 2: min(30, 12) - 2 = 10. For 1 by 40 that would be -1
        // and is held at 0.
        QCOMPARE(led.ledWidth(), 10);
        led.resize(1, 40);
        QCOMPARE(led.ledWidth(), 0);
    }

    void stateSlots()
    {
        HLed led;
        led.turnOff();
        QVERIFY(!led.isOn());
        // The argument false turns the call into its opposite, so turnOff(false) lights the lamp.
        led.turnOff(false);
        QVERIFY(led.isOn());
        led.turnOn(false);
        QVERIFY(!led.isOn());
        led.toggle();
        QVERIFY(led.isOn());
    }

    // turnOn, turnOff and toggle always repaint (even without a change), setColor only
    // on a change, setClickable never.
    void repaints()
    {
        CountingLed led;
        led.resize(20, 20);
        led.show();
        QVERIFY(QTest::qWaitForWindowExposed(&led));
        QTRY_VERIFY(led.paints > 0);
        const auto paintsAfter = [&](const std::function<void()> &call) {
            // Paints still queued are used up first, so that they do not count. An update is
            // carried out by the event loop, so without the calls after it the count would read 0.
            QCoreApplication::processEvents();
            led.paints = 0;
            call();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            return led.paints;
        };
        QCOMPARE(paintsAfter([&] { led.turnOn(); }), 1); // already on
        QCOMPARE(paintsAfter([&] { led.turnOff(); }), 1);
        QCOMPARE(paintsAfter([&] { led.turnOff(); }), 1); // already off
        QCOMPARE(paintsAfter([&] { led.toggle(); }), 1);
        QCOMPARE(paintsAfter([&] { led.setColor(Qt::green); }), 0);
        QCOMPARE(paintsAfter([&] { led.setColor(Qt::red); }), 1);
        QCOMPARE(paintsAfter([&] { led.setClickable(true); }), 0);
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("clicked");
        QTest::newRow("not clickable") << false << int(Qt::LeftButton) << QPoint(10, 10) << 0;
        QTest::newRow("left inside") << true << int(Qt::LeftButton) << QPoint(10, 10) << 1;
        // A 20 by 20 lamp has pixels 0 to 19, so 19 is still a hit and 25 a miss. The place of the
        // release decides, as the press is at 10, 10 in every row.
        QTest::newRow("left at the last pixel")
            << true << int(Qt::LeftButton) << QPoint(19, 19) << 1;
        QTest::newRow("left outside") << true << int(Qt::LeftButton) << QPoint(25, 10) << 0;
        QTest::newRow("right inside") << true << int(Qt::RightButton) << QPoint(10, 10) << 0;
    }
    void clicks()
    {
        QFETCH(bool, clickable);
        QFETCH(int, button);
        QFETCH(QPoint, release);
        QFETCH(int, clicked);
        HLed led;
        led.resize(20, 20);
        led.setClickable(clickable);
        QSignalSpy spy(&led, &HLed::clicked);
        const auto b = Qt::MouseButton(button);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), b, b,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&led, &press);
        // An ignored press passes on to a parent widget, so the lamp accepts only the presses it
        // can turn into a click.
        QCOMPARE(press.isAccepted(), clickable && b == Qt::LeftButton);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(release), QPointF(release), b,
                       Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&led, &up);
        QCOMPARE(spy.size(), clicked);
    }

    void tinyLampsDrawNothing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("empty");
        QTest::newRow("2x2 on") << QSize(2, 2) << true << true;
        QTest::newRow("2x40 on") << QSize(2, 40) << true << true;
        QTest::newRow("40x2 off") << QSize(40, 2) << false << true;
        QTest::newRow("1x1 off") << QSize(1, 1) << false << true;
        // ledWidth is 3 - 2 = 1 here and the lamp leaves marks; with a side of 2 or less it is 0
        // and nothing is drawn.
        QTest::newRow("3x3 on") << QSize(3, 3) << true << false;
        QTest::newRow("3x3 off") << QSize(3, 3) << false << false;
    }
    void tinyLampsDrawNothing()
    {
        QFETCH(QSize, size);
        QFETCH(bool, on);
        QFETCH(bool, empty);
        HLed led;
        led.resize(size);
        led.turnOn(on);
        QCOMPARE(allTransparent(drawn(led)), empty);
    }

    // The off colour: hue kept, two thirds of the saturation, value 70 up to 212 and a
    // third above.
    void offColour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<int>("value");
        QTest::newRow("green") << QColor(Qt::green) << 120 << 170 << 85;
        QTest::newRow("orange") << QColor(240, 160, 32) << 36 << 147 << 80;
        QTest::newRow("grey") << QColor(144, 144, 144) << -1 << 0 << 70;
        // 212 / 3 rounded down is 70, so the fixed value and the third meet here; 213 gives 71.
        QTest::newRow("value 212") << QColor::fromHsv(200, 100, 212) << 200 << 66 << 70;
        QTest::newRow("value 213") << QColor::fromHsv(200, 100, 213) << 200 << 66 << 71;
        QTest::newRow("dark red") << QColor::fromHsv(0, 255, 40) << 0 << 170 << 70;
        // Two thirds of 1 round down to 0, yet the hue of 300 is kept, unlike grey, which has no
        // hue and reports -1.
        QTest::newRow("saturation 1") << QColor::fromHsv(300, 1, 255) << 300 << 0 << 85;
    }
    void offColour()
    {
        QFETCH(QColor, color);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(int, value);
        const QColor dim = HLed::dimColor(color);
        QCOMPARE(dim.hsvHue(), hue);
        QCOMPARE(dim.hsvSaturation(), saturation);
        QCOMPARE(dim.value(), value);
        QCOMPARE(dim.alpha(), 255);

        // The drawn body: at the lamp's centre the gradient from the dim colour lightened
        // to 130 % (0.3 r above the centre) to the dim colour (2 r out).
        HLed led;
        led.resize(40, 40);
        led.setColor(color);
        led.turnOff();
        const QImage image = drawn(led);
        const double r = 0.68 * 20;
        // Pixel 20, 20 has its middle half a pixel right of and below the lamp's centre. With r =
        // 13.6 the gradient starts 4.08 above the centre, so the distance is about 4.61 and t =
        // 4.61 / 27.2, about 0.17.
        const double t = std::hypot(0.5, 0.5 + 0.3 * r) / (2 * r);
        const QColor expected = mix(dim.lighter(130), dim, t);
        const QColor got = image.pixelColor(20, 20);
        QVERIFY2(
            std::abs(got.red() - expected.red()) <= 4 &&
                std::abs(got.green() - expected.green()) <= 4 &&
                std::abs(got.blue() - expected.blue()) <= 4 && got.alpha() == 255,
            qPrintable(QStringLiteral("got %1, expected %2").arg(got.name(), expected.name())));
        // No glow around an off lamp: the corner stays empty.
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
    }

    // An on lamp: the body lightened to 165 % at 0.35 r above the centre, the colour half
    // way out; a faint glow around it.
    void onColour()
    {
        HLed led;
        led.resize(40, 40);
        led.setColor(QColor(240, 160, 32));
        const QImage image = drawn(led);
        const double r = 0.68 * 20;
        const double t = std::hypot(0.5, 0.5 + 0.35 * r) / (1.9 * r);
        const QColor c(240, 160, 32);
        // The plain colour sits at half the gradient's length, so t, about 0.20, is divided by
        // 0.5: the pixel is about 41 % of the way from the lightened colour to the plain one.
        const QColor expected = mix(c.lighter(165), c, t / 0.5);
        const QColor got = image.pixelColor(20, 20);
        QVERIFY2(
            std::abs(got.red() - expected.red()) <= 4 &&
                std::abs(got.green() - expected.green()) <= 4 &&
                std::abs(got.blue() - expected.blue()) <= 4,
            qPrintable(QStringLiteral("got %1, expected %2").arg(got.name(), expected.name())));
        // The glow: translucent between the body (r = 13.6) and the rim (R = 20).
        const int glowAlpha = qAlpha(image.pixel(20, 20 + 15));
        // The pixel's middle is 15.5 below the centre, past the body and inside the rim. An alpha
        // above 0 shows that the glow is there, below 110 that it stays well short of solid.
        QVERIFY2(glowAlpha > 0 && glowAlpha < 110, qPrintable(QString::number(glowAlpha)));
    }
};

QTEST_MAIN(TestHLed)
#include "tst_hled.moc"
