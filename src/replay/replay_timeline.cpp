/*
 * Paints the time strip and turns mouse positions into play times and back. The setters store what
 * they are given and ask for a repaint. Drawing and hit testing both go through xOf, so they agree
 * on where a bookmark lies. A left press either activates a bookmark or starts a drag; during the
 * drag movePlayhead shifts the playhead and emits scrubbing, and the release emits one
 * seekRequested. Times are in microseconds, horizontal positions in widget pixels.
 */
#include "replay/replay_timeline.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Rounds a non-negative value half up.
long long roundHalfUp(double v)
{
    return static_cast<long long>(v + 0.5);
}

QPoint roundedPosition(const QMouseEvent *event)
{
    return event->position().toPoint();
}

} // namespace

ReplayTimeline::ReplayTimeline(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("replayTimeline"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
}

// An end before the start is raised to the start. That leaves an empty range, for which xOf
// answers the left margin and timeAt the start.
void ReplayTimeline::setRange(long long start, long long end)
{
    m_startUs = start;
    m_endUs = std::max(start, end);
    update();
}

void ReplayTimeline::setLoop(long long start, long long end)
{
    m_loopStartUs = start;
    m_loopEndUs = end;
    update();
}

void ReplayTimeline::setActivity(const QList<long long> &activity)
{
    m_activity = activity;
    update();
}

void ReplayTimeline::setBookmarks(const QList<ReplayBookmark> &bookmarks)
{
    m_bookmarks = bookmarks;
    update();
}

void ReplayTimeline::setPlayhead(long long playUs)
{
    // Called on every position update while playing; an unchanged value costs nothing.
    if (playUs == m_playheadUs)
        return;
    m_playheadUs = playUs;
    update();
}

// At least 1, even when the widget is narrower than its two margins, because the conversions
// divide by it.
int ReplayTimeline::trackWidth() const
{
    return std::max(1, width() - 2 * kMargin);
}

// A time outside the range is clamped to the nearer end. With a range of 0 to 1000 on 200 pixels,
// t = 253 gives 200 * 253 / 1000 = 50.6, which is pixel 51.
int ReplayTimeline::xForTime(long long t, long long start, long long end, int width)
{
    if (width < 1 || start >= end)
        return 0;
    const long long c = std::clamp(t, start, end);
    return int(roundHalfUp(double(width) * double(c - start) / double(end - start)));
}

// Undoes xForTime only up to a pixel's worth of time: pixel 51 of 200 in a range of 0 to 1000
// gives 255, not the 253 it may have come from.
long long ReplayTimeline::timeForX(int x, long long start, long long end, int width)
{
    if (width < 1 || end <= start)
        return start;
    const int c = std::clamp(x, 0, width);
    return start + roundHalfUp(double(end - start) * double(c) / double(width));
}

int ReplayTimeline::xOf(long long t) const
{
    if (m_endUs <= m_startUs)
        return kMargin;
    return kMargin + xForTime(t, m_startUs, m_endUs, trackWidth());
}

long long ReplayTimeline::timeAt(int x) const
{
    if (m_startUs >= m_endUs)
        return m_startUs;
    return timeForX(x - kMargin, m_startUs, m_endUs, trackWidth());
}

QString ReplayTimeline::bookmarkAt(const QPoint &p) const
{
    if (p.y() >= kTrackTop)
        return {};
    // The limit is inclusive: a marker 7 pixels away is hit, one 8 pixels away is not.
    int best = kMarkerHit;
    QString result;
    for (const ReplayBookmark &b : m_bookmarks) {
        const int d = std::abs(xOf(b.t) - p.x());
        // "<=": of markers at the same distance the later one, drawn on top, is hit.
        if (d <= best) {
            result = b.id;
            best = d;
        }
    }
    return result;
}

bool ReplayTimeline::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QString id = bookmarkAt(help->pos());
    const auto it =
        std::find_if(m_bookmarks.cbegin(), m_bookmarks.cend(),
                     [&](const ReplayBookmark &b) { return !id.isEmpty() && b.id == id; });
    if (it != m_bookmarks.cend()) {
        const QString when =
            QDateTime::fromMSecsSinceEpoch(it->t / 1000).toString(QStringLiteral("HH:mm:ss.zzz"));
        QToolTip::showText(help->globalPos(), QStringLiteral("%1 — %2").arg(it->name, when), this);
    } else {
        QToolTip::hideText();
        // An ignored tool tip event is passed on to the parent widget.
        event->ignore();
    }
    return true;
}

QSize ReplayTimeline::sizeHint() const
{
    return {600, kHeight};
}

QSize ReplayTimeline::minimumSizeHint() const
{
    return {32, kHeight};
}

void ReplayTimeline::movePlayhead(long long t)
{
    if (t != m_playheadUs) {
        m_playheadUs = t;
        update();
    }
    emit scrubbing(t);
}

void ReplayTimeline::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = roundedPosition(event);
    const QString id = bookmarkAt(p);
    if (!id.isEmpty()) {
        // No drag starts here, so letting go of the button on a marker asks for no seek.
        emit bookmarkActivated(id);
        return;
    }
    m_dragging = true;
    movePlayhead(timeAt(p.x()));
}

void ReplayTimeline::mouseMoveEvent(QMouseEvent *event)
{
    // With mouse tracking on, moves arrive without a button held; those must not scrub.
    if (!m_dragging)
        return;
    movePlayhead(timeAt(roundedPosition(event).x()));
}

void ReplayTimeline::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    // Cleared before the signal, so a slot that asks isDragging during the seek gets false.
    m_dragging = false;
    emit seekRequested(timeAt(roundedPosition(event).x()));
}

// Later layers cover earlier ones: track, loop band, histogram, outlines, markers, and the
// playhead on top.
void ReplayTimeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette &pal = palette();
    const int w = trackWidth();
    const auto pen = [](const QColor &colour, double width) {
        return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    };

    painter.fillRect(QRect(kMargin, kTrackTop, w, kTrackHeight), pal.color(QPalette::Base));

    if (m_loopStartUs >= 0 && m_loopStartUs < m_loopEndUs) {
        const int a = xOf(m_loopStartUs);
        const int bw = std::max(1, xOf(m_loopEndUs) - a);
        QColor band = pal.color(QPalette::Highlight);
        band.setAlpha(50);
        painter.fillRect(QRect(a, kTrackTop, bw, 44 - kTrackTop), band);
    }

    if (!m_activity.isEmpty()) {
        const long long m = *std::max_element(m_activity.cbegin(), m_activity.cend());
        if (m > 0) {
            QColor bar = pal.color(QPalette::Highlight);
            bar.setAlpha(170);
            const double bw = double(w) / double(m_activity.size());
            const int bottom = kTrackTop + kTrackHeight;
            for (int i = 0; i < m_activity.size(); ++i) {
                const long long v = m_activity.at(i);
                if (v <= 0)
                    continue;
                // Heights are relative to the fullest bin. With a peak of 200, a count of 50 is 5
                // of the 20 pixels high; a count of 3 comes to 0.3 and is raised to 1, so that a
                // little traffic still shows.
                const int h = std::max(1, int(double(v) * double(kTrackHeight) / double(m)));
                painter.fillRect(QRectF(kMargin + i * bw, bottom - h, std::max(bw, 1.0), h), bar);
            }
        }
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(pal.color(QPalette::Mid), 1));
    painter.drawRect(QRect(QPoint(kMargin, kTrackTop), QPoint(kMargin + w - 2, 30)));
    painter.setPen(pen(pal.color(QPalette::Mid), 2));
    painter.drawLine(QPoint(kMargin, kBaseLineY), QPoint(kMargin + w, kBaseLineY));

    painter.setPen(Qt::NoPen);
    // The constant has no alpha bits. fromRgb ignores alpha and gives an opaque colour, where
    // fromRgba would make the markers invisible.
    painter.setBrush(QColor::fromRgb(kBookmarkColour));
    for (const ReplayBookmark &b : m_bookmarks) {
        const int x = xOf(b.t);
        QPainterPath marker;
        marker.moveTo(x - 5, 0);
        marker.lineTo(x + 5, 0);
        marker.lineTo(x, 9);
        marker.closeSubpath();
        painter.drawPath(marker);
    }

    const int x = xOf(m_playheadUs);
    painter.setPen(pen(pal.color(QPalette::Highlight), 2));
    painter.drawLine(QPoint(x, kTrackTop), QPoint(x, kBaseLineY));
    painter.setPen(pen(pal.color(QPalette::Base), 1.5));
    painter.setBrush(pal.color(QPalette::Highlight));
    // The knob is 11 pixels across and centred on the base line: 34.5 + 5.5 = 40.
    painter.drawEllipse(QRectF(x - 5.5, 34.5, 11, 11));
}
