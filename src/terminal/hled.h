#pragma once

#include <QColor>
#include <QWidget>

// A small round lamp: a glowing body when on, a dim one when off. It only draws; a
// click is reported through clicked() when the lamp is clickable, and every colour and
// state change repaints it.
class HLed : public QWidget
{
    Q_OBJECT

public:
    explicit HLed(QWidget *parent = nullptr);
    ~HLed() override;

    QColor color() const;
    bool isOn() const;
    bool isClickable() const;
    void setClickable(bool clickable);
    // The smaller of width and height minus 2, at least 0.
    int ledWidth() const;

    // The colour an off lamp is drawn in: the hue kept, two thirds of the saturation,
    // value 70 (or a third of a value above 212).
    static QColor dimColor(const QColor &color);

signals:
    void clicked();

public slots:
    void setColor(const QColor &color);
    void toggle();
    void turnOn(bool on = true);
    void turnOff(bool off = true);

public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Private;
    Private *d;
};
