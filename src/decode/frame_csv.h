#pragma once

#include "decode/decoded_frame.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Turns decoded frames into the two spreadsheet files of the Protocol Decode panel: one row
// per frame, or one row per explained field. Cells that a spreadsheet would run as a formula
// get an apostrophe in front, except plain numbers. Stateless: the caller passes the frames
// and the explanation function, and writes the bytes itself.
class FrameCsv
{
public:
    using Explain = std::function<QList<DecodedField>(const DecodedFrame &)>;

    static QString directionToken(FrameDirection direction);
    static QString statusToken(FrameStatus status);
    static QString escape(const QString &text, bool guard);
    static QString escapeValue(const QString &text);
    static QString defaultFileName(const QString &portName, const QDateTime &time);
    static QByteArray frames(const QList<DecodedFrame> &frames, const Explain &explain,
                             const QString &protocol);
    static QByteArray fields(const QList<DecodedFrame> &frames, const Explain &explain);

    // Writes `bytes` to `path` through a save file, so the old file is replaced only when
    // everything was written and committed; `error` receives the reason otherwise.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error);
};
