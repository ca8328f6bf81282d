#pragma once

// Shared pieces of the transfer tests against real peers on a socat pty pair.

#include "support/test_support.h"
#include "transfer/xfer_session.h"
#include "xfer_port_driver.h"
#include "xfer_test_util.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QtTest/QtTest>

#include <memory>

namespace xfertest {

inline bool waitForBoth(XferPortDriver &driver, QProcess &process, int timeoutMs)
{
    return testsupport::waitUntil(
        [&] { return driver.finished() && process.state() == QProcess::NotRunning; }, timeoutMs);
}

// XMODEM has no length: the copy is the original followed only by SUB padding up to
// the block boundary.
inline bool paddedCopy(const QByteArray &original, const QByteArray &copy, QString *why)
{
    if (!copy.startsWith(original)) {
        *why = QStringLiteral("copy differs within the original's %1 bytes (copy has %2)")
                   .arg(original.size())
                   .arg(copy.size());
        return false;
    }
    const QByteArray tail = copy.mid(original.size());
    if (tail.count(char(0x1A)) != tail.size() || tail.size() >= 1024 ||
        (!tail.isEmpty() && copy.size() % 128 != 0)) {
        *why = QStringLiteral("tail of %1 bytes is not block padding").arg(tail.size());
        return false;
    }
    return true;
}

// A fresh folder with the peer's working folder and ours.
struct Folders
{
    testsupport::TempFolder folder;
    QString peerDir = folder.filePath("peer");
    QString ourDir = folder.filePath("ours");
    bool ok = QDir().mkpath(peerDir) && QDir().mkpath(ourDir);
};

// A socat pty pair with our driver open on its first end; the peer goes on the second.
struct DriverOnPair
{
    testsupport::PtyPair pair;
    std::unique_ptr<XferPortDriver> driver;
    QString error;

    bool start()
    {
        if (!pair.start(&error))
            return false;
        driver = std::make_unique<XferPortDriver>(pair.portA());
        return driver->open(&error);
    }
};

inline XferConfig config(int protocol, XferDirection direction, int blockSize)
{
    XferConfig c;
    c.protocol = XferProtocol(protocol);
    c.direction = direction;
    c.blockSize = blockSize;
    return c;
}

// One row of a table of runs against an lrzsz program: the mode, the program's
// arguments (FILE replaced by the file's name) and the file.
struct LrzszRow
{
    int protocol = 0;
    int blockSize = 0;
    QString program;
    QStringList args;
    int size = 0;
    QString name;
    QByteArray original;

    static void addColumns()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args"); // FILE stands for the file's name
        QTest::addColumn<int>("size");
    }

    // A row per size: empty, one byte, both sides of both block sizes, and 4 MiB.
    static void addSizes(const char *label, int protocol, int blockSize, const QString &program,
                         const QStringList &args)
    {
        for (int size : {0, 1, 127, 128, 129, 1023, 1024, 1025, 4 * 1048576})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(label).arg(size)))
                << protocol << blockSize << program << args << size;
    }

    // The current row, with its file's name and random content.
    static LrzszRow fetch()
    {
        QFETCH(int, protocol);
        QFETCH(int, blockSize);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, size);
        const QString name = QStringLiteral("file%1.bin").arg(size);
        args.replaceInStrings("FILE", name);
        return {protocol,
                blockSize,
                program,
                args,
                size,
                name,
                randomBytes(size, quint32(size + protocol))};
    }
};

// Text for a failed wait: our side's summary and the end of the peer's messages.
inline QString peerFailure(XferPortDriver &driver, QProcess &peer)
{
    return driver.summary() + " / " + driver.sinkError() + " / " +
           QString::fromLocal8Bit(peer.readAllStandardError()).right(300);
}

} // namespace xfertest
