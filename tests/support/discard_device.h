#pragma once

#include <QIODevice>

namespace testsupport {

// A write-only device that takes every byte and keeps only their count: archives and
// exports of any size can be written without storage. Header only, for benchmarks too.
class DiscardDevice : public QIODevice
{
public:
    DiscardDevice() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        written += len;
        return len;
    }
};

} // namespace testsupport
