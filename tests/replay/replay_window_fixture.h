/*
 * Recording passes its calls on to a VynlogWriter that writes into a QBuffer of its own; a test
 * chains event and bookmark calls and then takes the result with bytes or write. Rig hands a
 * window its services, with the time and the settings kept in plain fields. Those services hold a
 * pointer to the Rig, so it has to outlive whatever uses them.
 */
#pragma once

#include "port/settings_service.h"
#include "replay/replay_port_view.h"
#include "replay/replay_services.h"
#include "replay/replay_window.h"
#include "replay/vynlog_writer.h"
#include "replay_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QTextBrowser>

// Recordings written by the program's own recording writer, and a window whose clock the
// test moves.
namespace replaywindowfixture {

constexpr qint64 kT0 = 1700000000000000;

inline QList<SessionExport::PortInfo> textPorts(int n)
{
    QList<SessionExport::PortInfo> list;
    // Ids count from 1 but list positions from 0: textPorts(2) gives p1 at position 0 and p2 at
    // position 1.
    for (int i = 1; i <= n; ++i) {
        SessionExport::PortInfo p = replayfixture::port(QStringLiteral("p%1").arg(i));
        p.rxFormat = p.txFormat = QStringLiteral("text");
        list << p;
    }
    return list;
}

// Builds one recording part through VynlogWriter: header, then events and bookmarks in the
// order they are added.
class Recording
{
public:
    explicit Recording(const QList<SessionExport::PortInfo> &ports) : m_ports(ports)
    {
        // The buffer has to be open before the header goes to the writer, a few lines below.
        m_buffer.open(QIODevice::WriteOnly);
        Vynlog::RecordingHeader h;
        h.ports = ports;
        h.appVersion = QStringLiteral("1.0");
        h.timeZone = QStringLiteral("UTC");
        h.startedAt = kT0;
        m_writer.header(h);
    }
    // kind 0 rx, 1 tx, 2 note (text from data).
    Recording &event(int port, qint64 t, const QByteArray &data, quint8 kind = 0)
    {
        RecordingPlan::Item item;
        // The port is a position in the constructor's list, not an id, and has to be in range for
        // at().
        item.port = port;
        item.event.tUs = t;
        item.event.kind = kind;
        if (kind == 2)
            item.event.text = QString::fromUtf8(data);
        else
            item.event.data = data;
        m_writer.item(item, m_ports.at(port).id);
        return *this;
    }
    Recording &bookmark(const QString &id, qint64 t, const QString &name, const QString &port = {},
                        const QString &note = {})
    {
        RecordingPlan::Item item;
        // No port position applies here, so the item gets -1 and an empty id; a port the bookmark
        // names travels inside the bookmark.
        item.port = -1;
        item.event.tUs = t;
        item.bookmark = ReplayBookmark{id, t, port, name, note};
        m_writer.item(item, QString());
        return *this;
    }
    int portCount() const { return int(m_ports.size()); }
    QByteArray bytes()
    {
        m_writer.flush();
        return m_buffer.data();
    }
    QString write(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes()) < 0)
            return {};
        return path;
    }

private:
    QList<SessionExport::PortInfo> m_ports;
    QBuffer m_buffer;
    // Declared after the buffer it points to, so it is built later and destroyed earlier.
    VynlogWriter m_writer{&m_buffer};
};

struct Rig
{
    qint64 now = 1000000;
    QHash<QString, QVariant> settings;
    ReplayServices services()
    {
        ReplayServices s;
        s.displayFormat = SettingsService::defaultFormatSettings();
        s.appVersion = QStringLiteral("9.9");
        // Reads the field on each call, so a later change of now reaches services already handed
        // out.
        s.clock = [this] { return now; };
        s.readSetting = [this](const QString &key, const QVariant &value) {
            return settings.value(key, value);
        };
        s.writeSetting = [this](const QString &key, const QVariant &value) {
            settings.insert(key, value);
        };
        return s;
    }
};

inline QString paneText(const ReplayWindow &w, int port)
{
    return w.view(port)->receiveView()->toPlainText();
}

} // namespace replaywindowfixture
