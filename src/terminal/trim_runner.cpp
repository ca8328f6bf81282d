#include "terminal/trim_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

TrimRunner *TrimRunner::instance()
{
    // Made with the first request and gone with the application object.
    static QPointer<TrimRunner> runner;
    if (!runner)
        runner = new TrimRunner(QCoreApplication::instance());
    return runner;
}

TrimRunner::TrimRunner(QObject *parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("trimTurn"));
    m_timer->setSingleShot(true);
    // The next turn comes once the loop has handled what waited meanwhile (input, reads,
    // paints): a step never follows another within one pass.
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] { runTurn(); });
}

void TrimRunner::request(QObject *owner, Step step)
{
    if (!owner)
        return;
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [owner](const Waiting &w) { return w.owner == owner; });
    if (found != m_waiting.end())
        found->step = std::move(step);
    else
        m_waiting.push_back({owner, std::move(step)});
    if (!m_timer->isActive())
        m_timer->start();
}

bool TrimRunner::waiting(const QObject *owner) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [owner](const Waiting &w) { return w.owner == owner; });
}

bool TrimRunner::runTurn()
{
    while (!m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!next.owner)
            continue;
        const bool more = next.step();
        // The step may have asked again for its owner: it waits once.
        if (more && next.owner && !waiting(next.owner))
            m_waiting.push_back(std::move(next));
        break;
    }
    if (!m_waiting.empty() && !m_timer->isActive())
        m_timer->start();
    return !m_waiting.empty();
}
