#pragma once

#include "replay/vynlog_format.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <QString>

// Compares every field of two parse results; the first difference in words, else empty.
inline QString vynlogParseDifference(const Vynlog::ParsedLine &a, const Vynlog::ParsedLine &b)
{
    auto portDiff = [](const SessionExport::PortInfo &x, const SessionExport::PortInfo &y) {
        return x.id != y.id || x.label != y.label || x.mode != y.mode || x.settings != y.settings ||
               x.rxEncoding != y.rxEncoding || x.txEncoding != y.txEncoding ||
               x.rxFormat != y.rxFormat || x.txFormat != y.txFormat;
    };
    auto bookmarkDiff = [](const ReplayBookmark &x, const ReplayBookmark &y) {
        return x.id != y.id || x.t != y.t || x.port != y.port || x.name != y.name ||
               x.note != y.note;
    };
    if (a.kind != b.kind)
        return QStringLiteral("kind %1 / %2").arg(int(a.kind)).arg(int(b.kind));
    if (a.port != b.port)
        return QStringLiteral("port");
    const SessionEvent &x = a.event;
    const SessionEvent &y = b.event;
    if (x.seq != y.seq || x.tUs != y.tUs || x.kind != y.kind || x.peer != y.peer ||
        x.data != y.data || x.text != y.text)
        return QStringLiteral("event");
    if (a.bytes != b.bytes)
        return QStringLiteral("bytes %1 / %2").arg(a.bytes).arg(b.bytes);
    const Vynlog::HeaderInfo &h = a.header;
    const Vynlog::HeaderInfo &g = b.header;
    if (h.present != g.present || h.format != g.format || h.version != g.version ||
        h.appVersion != g.appVersion || h.exportedAt != g.exportedAt ||
        h.truncated != g.truncated || h.recording != g.recording || h.startedAt != g.startedAt ||
        h.part != g.part || h.previous != g.previous || h.timeZone != g.timeZone ||
        h.ports.size() != g.ports.size())
        return QStringLiteral("header");
    for (qsizetype i = 0; i < h.ports.size(); ++i) {
        if (portDiff(h.ports[i], g.ports[i]))
            return QStringLiteral("header port");
    }
    if (portDiff(a.portInfo, b.portInfo))
        return QStringLiteral("portInfo");
    if (a.t != b.t)
        return QStringLiteral("t");
    if (bookmarkDiff(a.bookmark, b.bookmark))
        return QStringLiteral("bookmark");
    if (a.bookmarks.size() != b.bookmarks.size())
        return QStringLiteral("bookmarks");
    for (qsizetype i = 0; i < a.bookmarks.size(); ++i) {
        if (bookmarkDiff(a.bookmarks[i], b.bookmarks[i]))
            return QStringLiteral("bookmarks item");
    }
    if (a.reason != b.reason || a.next != b.next)
        return QStringLiteral("end");
    return {};
}

// The fast path changes nothing: for one input, with and without data, both paths agree,
// and a record reused from earlier lines (parseLineInto) ends up as a fresh one.
inline QString vynlogFastPathDifference(QByteArrayView line)
{
    static Vynlog::ParsedLine reused;
    for (bool withData : {false, true}) {
        const Vynlog::ParsedLine fast = Vynlog::parseLine(line, withData, true);
        QString diff = vynlogParseDifference(fast, Vynlog::parseLine(line, withData, false));
        if (diff.isEmpty()) {
            Vynlog::parseLineInto(line, withData, &reused);
            diff = vynlogParseDifference(fast, reused);
            if (!diff.isEmpty())
                diff += QStringLiteral(" (reused record)");
        }
        if (!diff.isEmpty())
            return diff + (withData ? QStringLiteral(" (with data)") : QString());
    }
    return {};
}

// Whether Qt's JSON reader makes an object of a line, after the one line rule that comes
// first (a last CR is dropped; JSON would skip it as a space anyway).
inline bool vynlogQtReadsAnObject(QByteArrayView line)
{
    QByteArray text = line.toByteArray();
    if (text.endsWith('\r'))
        text.chop(1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

// What Qt's JSON reader refuses, the parser never reads (a blank line is decided before any
// JSON is looked at). Empty when they agree.
inline QString vynlogJsonLibraryDifference(QByteArrayView line)
{
    using Kind = Vynlog::ParsedLine::Kind;
    const Kind kind = Vynlog::parseLine(line, false).kind;
    if (kind == Kind::Unreadable || kind == Kind::Blank || vynlogQtReadsAnObject(line))
        return {};
    return QStringLiteral("kind %1 although Qt's JSON reader refuses the line").arg(int(kind));
}
