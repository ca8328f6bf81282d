#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class QTimer;

// Carries out the front trims of every receive view of the program one step per event-loop
// turn. Views fed at the same rate outgrow their budgets in the same seconds; their trims,
// each already cut into short steps by its view, take turns here, so that they never add up
// within one turn. One per program, a child of the application object; it owns the one timer
// that runs the turns. The views size their own steps; this only chooses whose comes next,
// round and round. GUI thread only.
class TrimRunner : public QObject
{
    Q_OBJECT

public:
    // Removes one step of a view's pending trim; true while more of it is left.
    using Step = std::function<bool()>;

    static TrimRunner *instance();

    // `owner` has a trim to carry out: its step joins the turns, once however often it
    // asks (a later request replaces the step). A step whose owner is gone is dropped.
    void request(QObject *owner, Step step);
    bool waiting(const QObject *owner) const;
    // Views whose trims wait for a turn, the gone ones still counted until their turn.
    int waitingCount() const { return int(m_waiting.size()); }
    // One turn, as the timer runs it: the step of the next view in line, which goes to the
    // end of the line while it has more to remove. False once no trim is left.
    bool runTurn();

private:
    explicit TrimRunner(QObject *parent);

    struct Waiting
    {
        QPointer<QObject> owner;
        Step step;
    };

    std::deque<Waiting> m_waiting;
    QTimer *m_timer = nullptr;
};
