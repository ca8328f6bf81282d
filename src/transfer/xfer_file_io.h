#pragma once

#include "transfer/xfer_xmodem.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

// The file being sent. Remembers the size and modification time it had when opened,
// so the codec can tell when it changed during the send.
class XferFileSource : public XferSource
{
public:
    XferFileSource() = default;
    ~XferFileSource() override;

    bool open(const QString &path, QString *error);
    XferFileMeta meta() const;
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 offset, qint32 length) override;
    bool hasError() const override { return m_error; }
    bool stillIntact() const override;
    void close();

private:
    QFile m_file;
    QString m_path;
    qint64 m_size = 0;
    QDateTime m_modified;
    bool m_error = false;
};

// The destination of a received file in one folder. Writes into a hidden ".name.part"
// file that it creates itself (never an existing file, never through a link) and at
// the end renames it, without replacing anything, to a free name, or keeps what
// arrived as "name.partial". The name the device asks for is made safe first.
class XferFileSink : public XferSink
{
public:
    // Bytes available on the volume that holds the folder; -1 when unknown.
    using FreeSpaceQuery = std::function<qint64(const QString &folder)>;

    XferFileSink(const QString &folder, const QString &fallbackName, qint64 nowSecs);
    ~XferFileSink() override;

    bool open(const XferFileMeta &meta) override;
    bool write(const QByteArray &bytes) override;
    bool commit(qint64 size) override;
    void discard(bool keep) override;
    qint64 bytesWritten() const override { return m_bytesWritten; }

    // At least 1 MiB must remain beyond the file; an unknown volume never blocks.
    bool checkFreeSpace(qint64 needed);
    void setFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }
    static qint64 storageFreeSpace(const QString &folder);

    QString deviceName() const { return m_deviceName; }
    QString partPath() const { return m_partPath; }
    QString finalPath() const { return m_finalPath; }
    QString keptPath() const { return m_keptPath; }
    QString errorText() const { return m_errorText; }
    bool nameTaken() const { return m_nameTaken; }
    bool committed() const { return m_committed; }

private:
    bool createPartFile();
    // Renames the temporary file to the first free numbered form of `name`; true when
    // it moved, with the new path in `*moved`.
    bool renameToFree(const QString &name, QString *moved);

    QString m_folder;
    QString m_fallbackName;
    qint64 m_nowSecs;
    QFile m_file;
    QString m_safeName;
    QString m_partPath;
    QString m_finalPath;
    QString m_keptPath;
    QString m_errorText;
    QString m_deviceName;
    bool m_nameTaken = false;
    bool m_committed = false;
    qint64 m_bytesWritten = 0;
    qint64 m_mtime = 0;
    FreeSpaceQuery m_freeSpace = &XferFileSink::storageFreeSpace;
};
