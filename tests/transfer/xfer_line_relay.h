#pragma once

// A line between two pty ends that loses one chosen byte: everything written at one end
// is passed on to the other, except the first byte the rule picks. The rule watches one
// direction for a pattern (a header block, the end-of-batch block) and then drops the
// next byte of a given value, or the byte at a given offset, in the direction it names.
// Used by the peer tests to show what a transfer does when a line loses one byte.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

class XferLineRelay : public QObject
{
public:
    enum Direction {
        ToPeer = 0,   // from our program's end to the peer's end
        FromPeer = 1, // from the peer's end to our program's end
    };

    struct Rule
    {
        Direction watch = ToPeer;
        QByteArray pattern; // dropping starts once this has passed in `watch`
        Direction drop = FromPeer;
        int value = -1; // the next byte with this value; -1: any byte
        int skip = 0;   // with value -1: bytes to pass first
    };

    XferLineRelay(const QString &ourEnd, const QString &peerEnd)
    {
        m_ports[ToPeer].setPortName(ourEnd);
        m_ports[FromPeer].setPortName(peerEnd);
        for (int d : {ToPeer, FromPeer})
            QObject::connect(&m_ports[d], &QSerialPort::readyRead, this,
                             [this, d] { forward(Direction(d)); });
    }

    void setRule(const Rule &rule) { m_rule = rule; }

    bool open(QString *error)
    {
        for (QSerialPort &port : m_ports) {
            port.setBaudRate(115200);
            if (!port.open(QIODevice::ReadWrite)) {
                *error = port.portName() + ": " + port.errorString();
                return false;
            }
        }
        return true;
    }

    // The byte that was dropped, or -1 while the rule has not fired.
    int dropped() const { return m_dropped; }
    // Everything that passed (or was dropped) in one direction, in order.
    const QByteArray &seen(Direction d) const { return m_seen[d]; }

private:
    // Bytes read at our end go out at the peer's end, and the other way round.
    void forward(Direction d)
    {
        const QByteArray in = m_ports[d].readAll();
        QByteArray out;
        out.reserve(in.size());
        for (char b : in) {
            m_seen[d].append(b);
            if (!m_armed && d == m_rule.watch && !m_rule.pattern.isEmpty() &&
                m_seen[d].endsWith(m_rule.pattern)) {
                m_armed = true;
                out.append(b); // the pattern's own last byte passes
                continue;
            }
            if (m_armed && m_dropped < 0 && d == m_rule.drop) {
                if (m_rule.value >= 0 ? quint8(b) == m_rule.value : m_skipped++ == m_rule.skip) {
                    m_dropped = quint8(b);
                    continue;
                }
            }
            out.append(b);
        }
        if (!out.isEmpty())
            m_ports[1 - d].write(out);
    }

    QSerialPort m_ports[2];
    QByteArray m_seen[2];
    Rule m_rule;
    bool m_armed = false;
    int m_skipped = 0;
    int m_dropped = -1;
};
