#pragma once

#include "replay/replay_bookmarks.h"

#include <QList>
#include <QWidget>

// The time strip of a replay window: the recording's span as a track with an activity
// histogram, the loop band, bookmark markers above the track and the playhead. Holds no
// document; the window feeds it range, activity, loop, bookmarks and playhead, and it answers
// with signals for scrubbing, seeking and bookmark clicks. Never moves the playhead on a
// release: the window's seek does.
class ReplayTimeline : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMargin = 8;
    static constexpr int kHeight = 48;
    static constexpr int kTrackTop = 12;
    static constexpr int kTrackHeight = 20;
    static constexpr int kBaseLineY = 40;
    static constexpr int kMarkerHit = 7;
    static constexpr QRgb kBookmarkColour = 0xe08e0b;

    explicit ReplayTimeline(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setRange(long long start, long long end);
    void setLoop(long long start, long long end);
    void setActivity(const QList<long long> &activity);
    void setBookmarks(const QList<ReplayBookmark> &bookmarks);
    const QList<ReplayBookmark> &bookmarks() const { return m_bookmarks; }
    void setPlayhead(long long playUs);

    int trackWidth() const;
    int xOf(long long t) const;
    long long timeAt(int x) const;
    QString bookmarkAt(const QPoint &p) const;
    bool isDragging() const { return m_dragging; }

    long long startUs() const { return m_startUs; }
    long long endUs() const { return m_endUs; }
    long long playheadUs() const { return m_playheadUs; }

    static int xForTime(long long t, long long start, long long end, int width);
    static long long timeForX(int x, long long start, long long end, int width);

signals:
    void seekRequested(qint64 playUs);
    void scrubbing(qint64 playUs);
    void bookmarkActivated(const QString &id);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void movePlayhead(long long t);

    long long m_startUs = 0;
    long long m_endUs = 0;
    long long m_loopStartUs = -1;
    long long m_loopEndUs = -1;
    long long m_playheadUs = 0;
    QList<long long> m_activity;
    QList<ReplayBookmark> m_bookmarks;
    bool m_dragging = false;
};
