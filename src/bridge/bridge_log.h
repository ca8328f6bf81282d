#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <memory>

class QFile;

// The bridge capture file format: a six-line header, then one line per forwarded frame
// with its time, direction, peer and data (hex or escaped text). Pure functions.
class BridgeLog
{
public:
    enum class Direction : int { AToB = 0, BToA = 1 };

    static QString formatHeader(const QString &linkName, const QString &endA, const QString &endB,
                                const QDateTime &started);
    static QString formatLine(const QDateTime &when, Direction direction, const QString &peer,
                              const QByteArray &bytes, bool hex);
    // The first line of every capture file, whatever the version that wrote it.
    static bool isHeaderLine(const QByteArray &firstLine);
};

// Buffers capture lines and writes them to the capture file in one piece per flush,
// creating the folder, writing the header into a new file and moving a full file to
// ".1". It only ever writes to a capture file of its own kind: an existing file that is
// neither empty nor a capture, or a ".1" that is not a capture, stops the capture and is
// left untouched. Any failure switches the writer off until it is configured again.
class BridgeLogWriter
{
    Q_DECLARE_TR_FUNCTIONS(BridgeLogWriter)

public:
    static constexpr qint64 kMinRotateBytes = 4096;

    BridgeLogWriter();
    ~BridgeLogWriter();
    BridgeLogWriter(const BridgeLogWriter &) = delete;
    BridgeLogWriter &operator=(const BridgeLogWriter &) = delete;

    void setHeaderFields(const QString &linkName, const QString &endA, const QString &endB);
    void configure(bool enabled, const QString &path, bool hex, qint64 rotateBytes);
    void append(BridgeLog::Direction direction, const QString &peer, const QByteArray &bytes,
                const QDateTime &when);
    // Writes the pending lines; false with the reason when the capture had to stop.
    bool flush(QString *error);
    // Writes the pending lines (opening the file as flush does), then closes it; false
    // with the reason when that write failed.
    bool close(QString *error = nullptr);

    bool isEnabled() const { return m_enabled; }
    bool isOpen() const;
    const QString &path() const { return m_path; }
    bool hex() const { return m_hex; }
    qint64 rotateBytes() const { return m_rotateBytes; }
    qint64 pendingLines() const { return m_pendingLines; }

private:
    bool openFile(QString *error);
    bool rotateIfNeeded(QString *error);
    bool writePending(QString *error);
    // Switches the capture off and drops what was pending.
    bool fail(const QString &reason, QString *error);

    bool m_enabled = false;
    QString m_path;
    bool m_hex = true;
    qint64 m_rotateBytes = 16777216;
    QString m_linkName;
    QString m_endA;
    QString m_endB;
    std::unique_ptr<QFile> m_file;
    QString m_pending;
    qint64 m_pendingLines = 0;
};
