/*
 * Paints the lamp from three values held in a private struct that the widget owns. The slots only
 * store a value and ask for an update, so drawing happens later, when Qt calls paintEvent. Mouse
 * input takes two steps: the press is claimed, and the release decides whether it counts as a
 * click.
 */
#include "terminal/hled.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

struct HLed::Private
{
    QColor color = QColor(Qt::green);
    bool on = true;
    bool clickable = false;
};

HLed::HLed(QWidget *parent) : QWidget(parent), d(new Private) {}

HLed::~HLed()
{
    delete d;
}

QColor HLed::color() const
{
    return d->color;
}

bool HLed::isOn() const
{
    return d->on;
}

bool HLed::isClickable() const
{
    return d->clickable;
}

void HLed::setClickable(bool clickable)
{
    d->clickable = clickable;
}

int HLed::ledWidth() const
{
    return std::max(0, std::min(width(), height()) - 2);
}

QColor HLed::dimColor(const QColor &color)
{
    int h = 0;
    int s = 0;
    int v = 0;
    color.getHsv(&h, &s, &v);
    // The result stays at 70 or above: 212 gives 70, 213 gives 71 and 255 gives 85. Pure green
    // (120, 255, 255) thus becomes (120, 170, 85).
    const int value = v > 212 ? v / 3 : 70;
    return QColor::fromHsv(h, s * 2 / 3, value, 255);
}

void HLed::setColor(const QColor &color)
{
    if (d->color == color)
        return;
    d->color = color;
    update();
}

void HLed::toggle()
{
    d->on = !d->on;
    update();
}

void HLed::turnOn(bool on)
{
    d->on = on;
    update();
}

void HLed::turnOff(bool off)
{
    turnOn(!off);
}

QSize HLed::sizeHint() const
{
    return {20, 20};
}

QSize HLed::minimumSizeHint() const
{
    return {16, 16};
}

void HLed::mousePressEvent(QMouseEvent *event)
{
    if (d->clickable && event->button() == Qt::LeftButton) {
        // Accepting the press makes Qt send the matching release here; the base class would ignore
        // it and let it go to the parent.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HLed::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the widget before letting go cancels the click.
    if (d->clickable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HLed::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    const int side = std::min(width(), height());
    if (side <= 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double big = side / 2.0;
    const double r = 0.68 * big;
    const QPointF c(width() / 2.0, height() / 2.0);

    if (d->on) {
        QColor inner = d->color;
        inner.setAlpha(110);
        QColor outer = d->color;
        outer.setAlpha(0);
        QRadialGradient glow(c, big);
        // The glow starts fading just inside the body's edge: with side 20, big is 10 and r 6.8,
        // so this stop lies at 0.578, or 5.78 pixels out.
        glow.setColorAt(0.85 * r / big, inner);
        glow.setColorAt(1.0, outer);
        painter.setBrush(glow);
        painter.drawEllipse(c, big, big);

        // The centre sits above the middle, so the highlight looks lit from above.
        QRadialGradient body(QPointF(c.x(), c.y() - 0.35 * r), 1.9 * r);
        body.setColorAt(0.0, d->color.lighter(165));
        body.setColorAt(0.5, d->color);
        body.setColorAt(1.0, d->color.darker(120));
        painter.setPen(QPen(d->color.darker(135), 1));
        painter.setBrush(body);
        painter.drawEllipse(c, r, r);
        return;
    }

    const QColor dim = dimColor(d->color);
    QRadialGradient body(QPointF(c.x(), c.y() - 0.3 * r), 2 * r);
    body.setColorAt(0.0, dim.lighter(130));
    body.setColorAt(1.0, dim);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.setBrush(body);
    painter.drawEllipse(c, r, r);
}
