#pragma once

#include "export/session_exporter.h"
#include "replay/session_recording.h"
#include "replay/vynlog_format.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

class QIODevice;

// Builds the lines of one recording part and hands them to the part's device in one write
// per flush, counting what the device accepted. It never opens, closes or deletes the
// device and knows nothing of parts, ports or timing; only flush can fail, and the caller
// takes the reason from the device.
class VynlogWriter
{
public:
    explicit VynlogWriter(QIODevice *device);

    void line(const QString &text);
    void header(const Vynlog::RecordingHeader &header);
    void port(const SessionExport::PortInfo &info, qint64 t);
    void item(const RecordingPlan::Item &item, const QString &portId);
    void note(const QString &portId, const QString &text, qint64 t);
    void end(qint64 t, const QString &reason, const QString &next);
    bool flush();

    static QString missedNote(qint64 count);

    QIODevice *device() const { return m_device; }
    const QByteArray &buffer() const { return m_buffer; }
    qint64 buffered() const { return m_buffer.size(); }
    qint64 written() const { return m_written; }

private:
    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    qint64 m_written = 0;
    QStringEncoder m_encoder;
};
