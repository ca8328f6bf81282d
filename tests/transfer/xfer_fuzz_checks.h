#pragma once

// What must hold for any input to the parts of the file transfer that read what a
// device sends: the YMODEM header parser, the receiver and the safe file name. Each
// check returns the first rule broken, in words, or an empty string. The in-suite
// random tests and the libFuzzer harnesses (tests/fuzz) share them.

#include "transfer/xfer_safe_name.h"
#include "transfer/xfer_xmodem.h"
#include "xfer_test_util.h"

#include <QByteArray>
#include <QChar>
#include <QString>

namespace xfertest {

inline QString headerViolation(const QByteArray &data)
{
    XferFileMeta meta;
    if (!XmodemCodec::parseHeaderBlock(data, &meta))
        return {};
    if (meta.size < -1)
        return QStringLiteral("size %1 below -1").arg(meta.size);
    if (meta.mtime < 0)
        return QStringLiteral("mtime %1 below 0").arg(meta.mtime);
    return {};
}

// The name is one plain, visible, bounded name, and cleaning it again changes nothing.
inline QString safeNameViolation(const QString &name)
{
    const QString safe = xferSafeFileName(name, 0);
    if (safe.isEmpty())
        return QStringLiteral("empty");
    if (safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("a dot name");
    if (safe.contains(QLatin1Char('/')) || safe.contains(QLatin1Char('\\')) ||
        safe.contains(QLatin1Char(':')))
        return QStringLiteral("a separator in \"%1\"").arg(safe);
    if (safe.toUtf8().size() > kXferSafeNameMaxBytes)
        return QStringLiteral("%1 UTF-8 bytes").arg(safe.toUtf8().size());
    if (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        return QStringLiteral("ends with a dot or blank");
    for (char32_t c : safe.toUcs4()) {
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return QStringLiteral("control character U+%1")
                .arg(quint32(c), 4, 16, QLatin1Char('0'));
        if (QChar::category(c) == QChar::Other_Format)
            return QStringLiteral("format character U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'));
        if (c >= 0xd800 && c <= 0xdfff)
            return QStringLiteral("surrogate U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'));
    }
    if (xferSafeFileName(safe, 0) != safe)
        return QStringLiteral("not stable: \"%1\"").arg(safe);
    return {};
}

// The same for a name as bytes, read as UTF-8 (the fuzzer's and the seeds' form).
inline QString utf8SafeNameViolation(const QByteArray &utf8)
{
    return safeNameViolation(QString::fromUtf8(utf8));
}

// Plays a receiver from a script: the first byte picks the protocol, then each command
// byte c below 0xF0 feeds the next c + 1 bytes, and 0xF0 to 0xFF lets (c - 0xEF) * 3 s
// pass. Every failure has a message, nothing follows the end, and no more is written
// than was received.
inline QString receiverViolation(const QByteArray &script)
{
    if (script.isEmpty())
        return {};
    const auto protocol = XferProtocol(quint8(script.at(0)) % 5);
    XmodemCodec codec(XmodemCodec::Role::Receiver, protocol, 1024);
    MemorySink sink;
    codec.setSink(&sink);
    Wire wire(codec);
    XferFileMeta meta;
    meta.name = QStringLiteral("f");
    wire.begin(meta);
    qsizetype fed = 0;
    for (qsizetype i = 1; i < script.size();) {
        const quint8 c = quint8(script.at(i++));
        const bool wasEnded = codec.isEnded();
        XferStep step;
        if (c < 0xF0) {
            const QByteArray piece = script.mid(i, c + 1);
            i += piece.size();
            fed += piece.size();
            step = wire.in(piece);
        } else {
            step = wire.at(wire.now + (c - 0xEF) * 3000);
        }
        if (step.failed && step.message.isEmpty())
            return QStringLiteral("a failure without a message");
        if (step.done && step.failed)
            return QStringLiteral("done and failed at once");
        if (wasEnded && (!step.bytes.isEmpty() || step.timeoutMs >= 0))
            return QStringLiteral("a step after the end");
        if (step.timeoutMs < -1)
            return QStringLiteral("time-out %1").arg(step.timeoutMs);
        if (sink.data.size() > fed)
            return QStringLiteral("%1 bytes written from %2 received")
                .arg(sink.data.size())
                .arg(fed);
    }
    return {};
}

} // namespace xfertest
