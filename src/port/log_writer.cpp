#include "port/log_writer.h"

#include "port/config.h"
#include "port/file_write.h"
#include "port/utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <memory>

namespace {

// Rotations (and the start of a file) are kept at least this far apart.
constexpr int kRotationGuardSecs = 30;

QString cleanAbsolutePath(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

// The latest moment at or before `now` at which the clock showed the rotation time of day:
// today's when it has passed, else yesterday's.
QDateTime latestRotationTime(const QDateTime &now, const QTime &rotateAt)
{
    // Copied from `now` so that it keeps the clock's time spec or zone.
    QDateTime at = now;
    at.setDate(now.time() < rotateAt ? now.date().addDays(-1) : now.date());
    at.setTime(rotateAt);
    return at;
}

// "name.yyyyMMdd-hhmmss-zzz.suffix" beside the file, with ".1", ".2"... before the
// suffix while the name is taken.
QString archivePath(const QString &path, const QDateTime &at)
{
    const QFileInfo info(path);
    QString base = info.completeBaseName();
    QString suffix = info.suffix();
    if (base.isEmpty()) {
        base = info.fileName();
        suffix.clear();
    }
    const QString stem =
        base + QLatin1Char('.') + at.toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    const QString dotSuffix = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QDir dir = info.absoluteDir();
    QString candidate = dir.filePath(stem + dotSuffix);
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = dir.filePath(stem + QLatin1Char('.') + QString::number(n) + dotSuffix);
    return candidate;
}

// Encodes and writes the text in slices through one buffer, so that a flush of megabytes
// needs no second copy of the whole text; slices of 262144 units cost no more than one
// write of the whole (fewer, larger writes). The encoder keeps a surrogate pair that a
// slice boundary splits.
bool writeUtf8(QIODevice &file, QStringEncoder &encoder, QStringView text, QString *reason)
{
    constexpr qsizetype kSlice = 262144;
    QByteArray bytes(3 * std::min(kSlice, text.size()) + 4, Qt::Uninitialized);
    for (qsizetype at = 0; at < text.size(); at += kSlice) {
        const char *end = encoder.appendToBuffer(bytes.data(), text.mid(at, kSlice));
        if (!FileWrite::writeAll(file, QByteArrayView(bytes.constData(), end - bytes.constData()),
                                 reason))
            return false;
    }
    return true;
}

} // namespace

LogWriter::LogWriter(QObject *parent, Clock clock)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    const QDateTime now = m_clock();
    lastRotation = now.addSecs(-100);
    QDateTime startOfDay = now;
    startOfDay.setTime(QTime(0, 0));
    timeRotationMark = startOfDay.addMSecs(-1);
}

void LogWriter::noteLoggingState(bool on)
{
    if (on && !loggingActive)
        sessionFiles.clear();
    loggingActive = on;
}

void LogWriter::appendLine(const QString &text, const FormatSetting &format)
{
    noteLoggingState(format.LogSaveFlag);
    if (format.LogSaveFlag)
        buffer += text;
}

bool LogWriter::fail(FormatSetting &format, const QString &message, QString *error)
{
    format.LogSaveFlag = false;
    buffer.clear();
    if (error)
        *error = message;
    qWarning().noquote() << message;
    return false;
}

bool LogWriter::rotationSizeExceeded(const FormatSetting &format, qint64 size)
{
    if (!format.LogRotateAtSize)
        return false;
    // A size below 1 can only come from a hand-edited store; taken literally it would
    // start a new file at every flush the 30 s guard lets through.
    if (format.LogRotateSize < 1) {
        if (!m_warnedRotateSize) {
            qCWarning(lcTerminal) << "Ignoring log rotation size" << format.LogRotateSize
                                  << "(below 1 byte); no rotation by size";
            m_warnedRotateSize = true;
        }
        return false;
    }
    return size > format.LogRotateSize;
}

bool LogWriter::flush(FormatSetting &format, const QString &portName, const QString &headerText,
                      QString *error)
{
    if (!format.LogSaveFlag) {
        loggingActive = false;
        buffer.clear();
        return true;
    }
    noteLoggingState(true);
    const QDateTime now = m_clock();
    const QString badName = QStringLiteral("Please input correct log file name!");

    if (!logFileNameResolved(format.LogFileName)) {
        format.LogFileName = decode_file_name(format.LogFilePath, portName, now);
        if (!logFileNameResolved(format.LogFileName))
            return fail(format, badName, error);
    }
    if (QFileInfo(format.LogFileName).isDir())
        return fail(
            format,
            QStringLiteral("Log path is a directory, not a file: %1").arg(format.LogFileName),
            error);

    QString path = cleanAbsolutePath(format.LogFileName);
    const bool fresh = !format.LogAppend && !sessionFiles.contains(path);
    bool writeHeader = false;

    if (fresh) {
        writeHeader = true;
        qCDebug(lcTerminal) << "Create log file as file does not exist. file:"
                            << format.LogFileName;
    } else {
        const QFileInfo current(path);
        const bool exists = current.exists();
        const bool timeRotation = format.LogRotateAtTime && exists &&
                                  latestRotationTime(now, format.LogRotateTime) > timeRotationMark;

        if (!exists) {
            writeHeader = true;
            qCDebug(lcTerminal) << "Create log file as file does not exist. file:"
                                << format.LogFileName;
        } else {
            const bool sizeRotation = rotationSizeExceeded(format, current.size());
            if (sizeRotation)
                qCDebug(lcTerminal) << "Rotate log file for file size:" << current.size();
            else if (timeRotation)
                qCDebug(lcTerminal) << "Rotate log file for time";

            if ((sizeRotation || timeRotation) && lastRotation.addSecs(kRotationGuardSecs) >= now) {
                qCDebug(lcTerminal) << "Keep current log file because it was rotated recently";
            } else if (sizeRotation || timeRotation) {
                const QString newName = decode_file_name(format.LogFilePath, portName, now);
                if (!logFileNameResolved(newName))
                    return fail(format, badName, error);
                const QString newPath = cleanAbsolutePath(newName);
                if (newPath == path && QFileInfo::exists(path)) {
                    const QString archive = archivePath(path, now);
                    QFile file(path);
                    if (!file.rename(archive))
                        return fail(format,
                                    QStringLiteral("Could not rotate log file '%1': %2")
                                        .arg(format.LogFileName, file.errorString()),
                                    error);
                    qCDebug(lcTerminal)
                        << "Archive log file" << format.LogFileName << "to" << archive;
                }
                lastRotation = now;
                format.LogFileName = newName;
                path = newPath;
                qCDebug(lcTerminal) << "Change log file to" << newName;
                writeHeader = !QFileInfo::exists(path);
                sessionFiles.insert(path);
                // A size rotation at a due time stands for the day's time rotation.
                if (timeRotation)
                    timeRotationMark = now;
            }
        }
    }

    if (!format.NeedHourTimeStamp)
        hourMarkArmed = false;

    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists() && !QDir().mkpath(folder.absolutePath()))
        return fail(
            format,
            QStringLiteral("Could not create log directory '%1'").arg(folder.absolutePath()),
            error);

    // A file started fresh replaces the old one only once all of it is written; an append
    // that fails is taken back to where the file ended (a file it created goes again), so
    // a full disk leaves each file as it was before this flush.
    const FileWrite::AppendMark before(path);
    std::unique_ptr<FileWrite::Target> fresher;
    std::unique_ptr<QFile> appended;
    QFileDevice *file = nullptr;
    QString reason;
    if (fresh) {
        fresher = std::make_unique<FileWrite::Target>(path);
        if (fresher->open(&reason))
            file = &fresher->device();
    } else {
        appended = std::make_unique<QFile>(path);
        if (appended->open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append))
            file = appended.get();
        else
            reason = appended->errorString();
    }
    if (!file)
        return fail(
            format,
            QStringLiteral("Could not open log file '%1': %2").arg(format.LogFileName, reason),
            error);
    if (fresh)
        sessionFiles.insert(path);

    QString lead;
    if (writeHeader) {
        // A file started now holds nothing from before the latest rotation time.
        lastRotation = now;
        timeRotationMark = now;
        lead = QStringLiteral("  Product: Pelorin\n") +
               QStringLiteral("  Version: %1.%2\n").arg(Config::appVersion(), Config::buildTag()) +
               QStringLiteral("File Name: ") + format.LogFileName + QLatin1Char('\n') +
               QStringLiteral("Launch at: ") + now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) +
               QLatin1Char('\n') + headerText;
    } else if (now.time().minute() != 0) {
        hourMarkArmed = true;
    } else if (hourMarkArmed) {
        lead = QStringLiteral("\nCurrent Time: ") +
               now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        hourMarkArmed = false;
    }

    // The write is checked: a full disk must not pass for a successful flush.
    QStringEncoder encoder(QStringConverter::Utf8);
    bool written =
        writeUtf8(*file, encoder, lead, &reason) && writeUtf8(*file, encoder, buffer, &reason);
    buffer.clear();
    if (fresher) {
        written = written && fresher->commit(&reason);
    } else {
        written = written && FileWrite::flush(*appended, &reason);
        appended->close();
        if (!written)
            before.takeBack();
    }
    if (!written)
        return fail(
            format,
            QStringLiteral("Could not write log file '%1': %2").arg(format.LogFileName, reason),
            error);
    return true;
}
