#include "replay/vynlog_writer.h"

#include <QFileDevice>
#include <QIODevice>

VynlogWriter::VynlogWriter(QIODevice *device)
    : m_device(device), m_encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
{}

void VynlogWriter::line(const QString &text)
{
    // Encoded straight into the buffer: no temporary array per line.
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + m_encoder.requiredSpace(text.size()) + 1);
    char *end = m_encoder.appendToBuffer(m_buffer.data() + at, text);
    *end++ = '\n';
    m_buffer.truncate(end - m_buffer.constData());
}

void VynlogWriter::header(const Vynlog::RecordingHeader &header)
{
    line(Vynlog::headerLine(header));
}

void VynlogWriter::port(const SessionExport::PortInfo &info, qint64 t)
{
    line(Vynlog::portLine(info, t));
}

void VynlogWriter::item(const RecordingPlan::Item &item, const QString &portId)
{
    if (item.port < 0) {
        line(Vynlog::bookmarkLine(item.bookmark));
        return;
    }
    // Data over the reader's line limit goes out as several lines of the same event.
    const QStringList lines = SessionExport::eventLines(item.event, portId);
    for (const QString &text : lines)
        line(text);
}

void VynlogWriter::note(const QString &portId, const QString &text, qint64 t)
{
    SessionEvent event;
    event.tUs = t;
    event.kind = 2;
    event.text = text.left(SessionRecorder::kMaxNoteLength);
    line(SessionExport::jsonlEvent(event, portId));
}

void VynlogWriter::end(qint64 t, const QString &reason, const QString &next)
{
    line(Vynlog::endLine(t, reason, next));
}

bool VynlogWriter::flush()
{
    if (!m_buffer.isEmpty()) {
        const qint64 accepted = m_device ? m_device->write(m_buffer) : -1;
        if (accepted <= 0)
            return false;
        m_written += accepted;
        if (accepted < m_buffer.size()) {
            // The rest stays for a later flush, in order.
            m_buffer.remove(0, accepted);
            return false;
        }
        // Keeps its capacity for the next poll's lines.
        m_buffer.resize(0);
    }
    // Push the file's own write-behind buffer to the operating system, so a full disk
    // shows up in this flush and not at some later point.
    if (auto *file = qobject_cast<QFileDevice *>(m_device))
        return file->flush();
    return true;
}

QString VynlogWriter::missedNote(qint64 count)
{
    // Written into the recording itself, so it stays in English like the format's keys.
    return QStringLiteral("Recording missed %1 event(s): the port moved faster than the file.")
        .arg(count);
}
