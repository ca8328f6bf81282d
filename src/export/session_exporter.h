#pragma once

#include "terminal/session_record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

class QIODevice;
struct SelectionPiece;

// Session export: plain records and stateless encoders that turn session-record events,
// port descriptions, bytes and times into export text, and the three writers (text,
// JSON Lines, CSV). The recording writer and the run report reuse the encoders, so
// exports and recordings carry byte-identical event lines and port objects.
namespace SessionExport {

struct PortInfo
{
    QString id;
    QString label;
    QString mode;
    QString settings;
    QString rxEncoding;
    QString txEncoding;
    QString rxFormat;
    QString txFormat;
};

struct Source
{
    PortInfo info;
    QList<SessionEvent> events;
    qint64 omitted = 0;
    qint64 dropped = 0;
};

struct Options
{
    QTimeZone timeZone = QTimeZone::utc();
    int textColumn = 0;
    bool hexData = false;
    QString appVersion;
    qint64 exportedAt = 0;
};

struct CArrayOptions
{
    QString name = QStringLiteral("vyn_data");
    int bytesPerLine = 12;
    int lengthStyle = 0; // 0 define line, 1 sizeof comment, 2 none
    bool includeStdint = false;
    bool isStatic = false;
};

// Encoders.
QString hexCompact(const QByteArray &bytes);
QString hexSpaced(const QByteArray &bytes);
QString jsonString(const QString &s);
QString formatTime(qint64 us, const QTimeZone &tz);
QString escapeText(const QByteArray &bytes);
QString bytesWord(qint64 n);
QString jsonlEvent(const SessionEvent &event, const QString &portId);
// Readers refuse lines over 16 MiB, so an event with more data than this is written as
// several consecutive data lines with the same time, port, direction and peer.
inline constexpr qsizetype kMaxDataPerLine = 4 * 1024 * 1024;
// The data or note lines of one event: one line, or for data over kMaxDataPerLine bytes,
// consecutive lines of at most that many bytes each.
QStringList eventLines(const SessionEvent &event, const QString &portId);
QString portJson(const PortInfo &info, qint64 omitted, qint64 dropped);

// Writers: the device must be open for writing; true when every byte reached it.
bool writeText(QIODevice *device, const QList<Source> &sources, const Options &options);
bool writeJsonl(QIODevice *device, const QList<Source> &sources, const Options &options);
bool writeCsv(QIODevice *device, const QList<Source> &sources, const Options &options);
QByteArray toText(const QList<Source> &sources, const Options &options);
QByteArray toJsonl(const QList<Source> &sources, const Options &options);
QByteArray toCsv(const QList<Source> &sources, const Options &options);
QString csvField(const QString &value, bool guardFormula);

// Selection renderings.
QString toHexDump(const QByteArray &bytes, qint64 baseOffset);
QString cIdentifier(const QString &wanted);
QString toCArray(const QByteArray &bytes, const CArrayOptions &options, const QString &comment,
                 qint64 declaredLength);
QString selectionComment(const QList<SelectionPiece> &pieces, const QString &label,
                         const QString &appVersion, const QTimeZone &tz);

} // namespace SessionExport
