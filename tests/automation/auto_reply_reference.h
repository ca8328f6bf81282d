#pragma once

// The auto-reply matching steps written the plain way: every rule searched over a fresh
// copy of the whole window on every pass. A rule whose search the expression library gave
// up (its match limit) counts as not matching for the rest of that chunk. Tests and the
// benchmark compare the engine's hits with it.

#include "automation/auto_reply_engine.h"

#include <QHash>
#include <QRegularExpression>

class PlainAutoReply
{
public:
    void setRules(const QList<AutoReplyRule> &rules,
                  const QString &encoding = QStringLiteral("UTF-8"))
    {
        m_rules = rules;
        m_patterns.clear();
        m_active.clear();
        m_hits = QList<int>(rules.size(), 0);
        m_windows.clear();
        for (const AutoReplyRule &rule : rules) {
            QRegularExpression re;
            QByteArray reply;
            const bool ok = AutoReplyEngine::compilePattern(rule, encoding, &re, nullptr) &&
                            AutoReplyEngine::encodeReply(rule, encoding, &reply, nullptr);
            m_patterns.append(AutoReplyEngine::withSearchLimit(re));
            m_active.append(ok && rule.enabled);
        }
    }

    // The indices of the rules that matched, in order.
    QList<int> feed(const QByteArray &bytes, const QString &peer, qint64 now)
    {
        QList<int> out;
        if (bytes.isEmpty() || !m_active.contains(true))
            return out;
        Window &w = m_windows[peer];
        if (!w.bytes.isEmpty() && now - w.lastMs > 1000)
            w.bytes.clear();
        w.bytes.append(bytes);
        w.lastMs = now;
        if (w.bytes.size() > 4096)
            w.bytes.remove(0, w.bytes.size() - 4096);
        QList<bool> gaveUp(m_rules.size(), false);
        while (!w.bytes.isEmpty()) {
            const QString text = QString::fromLatin1(w.bytes);
            int best = -1;
            qsizetype bestEnd = std::numeric_limits<qsizetype>::max();
            for (qsizetype r = 0; r < m_rules.size(); ++r) {
                if (!m_active[r] || gaveUp[r] ||
                    (m_rules[r].maxHits > 0 && m_hits[r] >= m_rules[r].maxHits))
                    continue;
                const QRegularExpressionMatch m = m_patterns[r].match(text);
                if (!m.isValid()) {
                    gaveUp[r] = true;
                    continue;
                }
                if (!m.hasMatch() || m.capturedLength(0) == 0)
                    continue;
                if (m.capturedEnd(0) < bestEnd) {
                    best = int(r);
                    bestEnd = m.capturedEnd(0);
                }
            }
            if (best < 0)
                break;
            w.bytes.remove(0, bestEnd);
            ++m_hits[best];
            out.append(best);
        }
        return out;
    }

    QByteArray window(const QString &peer) const { return m_windows.value(peer).bytes; }

private:
    struct Window
    {
        QByteArray bytes;
        qint64 lastMs = 0;
    };
    QList<AutoReplyRule> m_rules;
    QList<QRegularExpression> m_patterns;
    QList<bool> m_active;
    QList<int> m_hits;
    QHash<QString, Window> m_windows;
};
