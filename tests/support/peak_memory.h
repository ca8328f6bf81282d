#pragma once

#include <QByteArray>
#include <QFile>

namespace testsupport {

// Memory figures of this process from /proc/self/status, in KiB; -1 when unknown. Header
// only, so benchmarks can use them without the test library.
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Peak resident memory (VmHWM) and current resident memory (VmRSS).
inline qint64 peakResidentKiB()
{
    return statusKiB("VmHWM");
}
inline qint64 residentKiB()
{
    return statusKiB("VmRSS");
}

// Lowers the peak to the current resident size (Linux: "5" into clear_refs), so that a
// later peakResidentKiB() tells the peak of what ran in between.
inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace testsupport
