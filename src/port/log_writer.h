#pragma once

#include "port/port_settings.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// A pane's port log file writer. The pane appends log text and hands it over every few
// seconds to flush(), which resolves the file name, creates the folder, rotates the file
// by size or time of day, writes a header into every file it starts and appends the
// text. The file is never kept open between flushes; the writer owns no timer (the pane
// decides when to flush) and reads "now" only from its clock.
class LogWriter : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // clock: the local time now (default: QDateTime::currentDateTime).
    explicit LogWriter(QObject *parent = nullptr, Clock clock = Clock());

    // Collects text (the caller supplies line ends). With logging off the text is dropped
    // and the session ends; with logging on a session begins if none runs.
    void appendLine(const QString &text, const FormatSetting &format);
    // The session bookkeeping of appendLine alone: on after off starts a new session.
    void noteLoggingState(bool on);
    // Writes the collected text to the log file of `format` (%S in the pattern becomes
    // portName); headerText follows the fixed header lines of every new file verbatim.
    // Stores the resolved name in format.LogFileName. On failure logging is switched off
    // in `format`, the text is dropped, the reason goes to `error` and the warning log,
    // and the result is false; files already written are left as they were.
    bool flush(FormatSetting &format, const QString &portName, const QString &headerText,
               QString *error);
    // Characters collected since the last flush.
    qsizetype bufferedChars() const { return buffer.size(); }

private:
    bool fail(FormatSetting &format, const QString &message, QString *error);
    bool rotationSizeExceeded(const FormatSetting &format, qint64 size);

    // Cleaned absolute paths of the files this logging session started by truncating.
    QSet<QString> sessionFiles;
    bool loggingActive = false;
    QString buffer;
    // When the current file began its stretch of the day: when it was started or last
    // rotated by time. The time rotation is due once the latest rotation time of day lies
    // after this, so it happens at the first flush at or after that time however seldom
    // the pane flushes. Starts at the end of the day before construction: a writer created
    // after the day's rotation time rotates an existing file at its first flush.
    QDateTime timeRotationMark;
    bool hourMarkArmed = true;
    // When a file was last started or rotated; rotations stay 30 s apart.
    QDateTime lastRotation;

    Clock m_clock;
    bool m_warnedRotateSize = false;
};
