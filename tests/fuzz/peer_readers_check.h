#pragma once

// What must hold for any bytes a port or a peer sends to the readers of such bytes: the
// RFC 2217 client and server sessions, the Modbus stream decoder, the plot parser and the
// wire-text decoders. Each check plays its reader from the input as a script and returns
// the first rule broken, in words, or an empty string. Above all, a reader fed the same
// bytes in one piece, byte by byte or cut anywhere gives the same result. The libFuzzer
// harness (peer_fuzzer.cpp) and the seed test (tst_fuzz_seeds) share them.

#include "bridge/rfc2217_client_session.h"
#include "bridge/rfc2217_server_session.h"
#include "decode/modbus_stream_decoder.h"
#include "plot/plot_parser.h"
#include "port/wire_text_codec.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <map>
#include <utility>

namespace peerfuzz {

// A script's pieces: each command byte c below `limit` is followed by a piece of
// (c % span) + 1 bytes; the other command bytes are the reader's own actions.
struct ScriptStep
{
    int command = 0;  // the command byte
    QByteArray piece; // the bytes of a piece, empty for an action
};

inline QList<ScriptStep> scriptSteps(const QByteArray &script, qsizetype from, int limit, int span)
{
    QList<ScriptStep> steps;
    for (qsizetype i = from; i < script.size();) {
        const int c = quint8(script.at(i++));
        ScriptStep step;
        step.command = c;
        if (c < limit) {
            step.piece = script.mid(i, c % span + 1);
            i += step.piece.size();
        }
        steps.append(step);
    }
    return steps;
}

// The client session from the remote's bytes, with its own requests in between: 0xF0 to
// 0xF8 let (c - 0xEF) s pass, 0xF9 is the negotiation timer, 0xFA pushes line settings,
// 0xFB a break, 0xFC forwards a bridged client's baud rate query, 0xFD withdraws it. All
// it sends, hands on and matches is the same whether the pieces come whole or byte by byte.
struct ClientRun
{
    QByteArray toRemote;
    QByteArray data;
    QString answers;
    int settled = 0;
    QString broken;
};

inline ClientRun playClient(const QList<ScriptStep> &steps, bool bytewise)
{
    ClientRun run;
    Rfc2217ClientSession session;
    qint64 now = 1000;
    session.setClock([&now] { return now; });
    run.toRemote += session.begin();
    auto take = [&](const Rfc2217ClientSession::Outcome &o) {
        run.toRemote += o.toRemote;
        run.data += o.data;
        run.settled += o.settled ? 1 : 0;
        for (const auto &answer : o.answers)
            run.answers += QStringLiteral("%1:%2:%3 ")
                               .arg(answer.id)
                               .arg(int(answer.event.type))
                               .arg(answer.event.value);
    };
    quint64 forwarded = 0;
    int baud = 1200;
    bool breakOn = false;
    for (const ScriptStep &step : steps) {
        if (!step.piece.isEmpty()) {
            if (bytewise) {
                for (const char c : step.piece)
                    take(session.receive(QByteArray(1, c)));
            } else {
                take(session.receive(step.piece));
            }
        } else if (step.command <= 0xF8) {
            now += (step.command - 0xEF) * 1000;
        } else if (step.command == 0xF9) {
            take(session.onNegotiationTimeout());
        } else if (step.command == 0xFA) {
            Settings settings;
            settings.baudRate = baud;
            baud = baud >= 921600 ? 1200 : baud * 2;
            settings.dataBits = 8;
            settings.parity = 2;
            settings.stopBits = 1;
            run.toRemote += session.settingsUpdate(settings);
        } else if (step.command == 0xFB) {
            breakOn = !breakOn;
            run.toRemote += session.breakCommand(breakOn);
        } else if (step.command == 0xFC) {
            Rfc2217Codec::Event query;
            query.type = Rfc2217Codec::Event::Type::BaudRate;
            query.query = true;
            QByteArray bytes;
            forwarded = session.forwardRequest(query, &bytes);
            run.toRemote += bytes;
            if (forwarded != 0)
                session.commitForward(forwarded);
        } else if (forwarded != 0) {
            session.withdraw(forwarded);
            forwarded = 0;
        }
        if (session.outstanding.size() > Rfc2217ClientSession::kMaxOutstanding)
            run.broken = QStringLiteral("%1 requests outstanding").arg(session.outstanding.size());
        if (session.codec.subnegotiationBuffer.size() > Rfc2217Codec::kMaxSubnegotiation)
            run.broken = QStringLiteral("a subnegotiation of %1 bytes kept")
                             .arg(session.codec.subnegotiationBuffer.size());
        if (!run.broken.isEmpty())
            break;
    }
    run.answers += QStringLiteral("state %1, remote %2 %3 %4 %5 %6, %7")
                       .arg(int(session.state))
                       .arg(session.remoteBaudRate)
                       .arg(session.remoteDataBits)
                       .arg(session.remoteParity)
                       .arg(session.remoteStopBits)
                       .arg(session.remoteFlowControl)
                       .arg(session.remoteSummary());
    return run;
}

inline QString rfc2217ClientViolation(const QByteArray &script)
{
    const QList<ScriptStep> steps = scriptSteps(script, 0, 0xF0, 0xF0);
    const ClientRun whole = playClient(steps, false);
    if (!whole.broken.isEmpty())
        return whole.broken;
    const ClientRun bytes = playClient(steps, true);
    if (!bytes.broken.isEmpty())
        return bytes.broken + QStringLiteral(" (byte by byte)");
    if (whole.data != bytes.data)
        return QStringLiteral("data %1 whole, %2 byte by byte")
            .arg(QString::fromLatin1(whole.data.toHex()), QString::fromLatin1(bytes.data.toHex()));
    if (whole.toRemote != bytes.toRemote)
        return QStringLiteral("sent %1 whole, %2 byte by byte")
            .arg(QString::fromLatin1(whole.toRemote.toHex()),
                 QString::fromLatin1(bytes.toRemote.toHex()));
    if (whole.answers != bytes.answers || whole.settled != bytes.settled)
        return QStringLiteral("answers \"%1\" whole, \"%2\" byte by byte")
            .arg(whole.answers, bytes.answers);
    return {};
}

// The served port as the server session drives it: every setting the client asks for
// within what a port takes is applied, the rest keeps the old value.
inline Settings applyServed(Settings port, const QJsonObject &config,
                            const QList<Rfc2217ServerSession::ControlAction> &actions)
{
    const int baud = config.value(QLatin1String("baud_rate")).toInt(0);
    if (baud > 0 && baud <= 4000000)
        port.baudRate = baud;
    const int bits = config.value(QLatin1String("data_bits")).toInt(0);
    if (bits >= 5 && bits <= 8)
        port.dataBits = bits;
    const QString parity = config.value(QLatin1String("parity")).toString();
    if (parity == QLatin1String("none"))
        port.parity = 0;
    else if (parity == QLatin1String("even"))
        port.parity = 2;
    else if (parity == QLatin1String("odd"))
        port.parity = 3;
    const double stop = config.value(QLatin1String("stop_bits")).toDouble(0);
    if (stop == 1.0 || stop == 2.0)
        port.stopBits = int(stop);
    const QString flow = config.value(QLatin1String("flow_control")).toString();
    if (flow == QLatin1String("none"))
        port.flowControl = 0;
    else if (flow == QLatin1String("rtscts"))
        port.flowControl = 1;
    for (const auto &action : actions) {
        if (action.line == Rfc2217ServerSession::Line::Dtr)
            port.dtrOn = action.on;
        else if (action.line == Rfc2217ServerSession::Line::Rts)
            port.rtsOn = action.on;
    }
    return port;
}

struct ServerRun
{
    QByteArray reply;
    QByteArray data;
    QString port;
    QString broken;
};

// The server session from a client's bytes: command bytes 0xF0 and above poll the modem
// state (the low nibble is the port's modem byte) after (c - 0xEF) * 100 ms.
inline ServerRun playServer(const QList<ScriptStep> &steps, bool bytewise)
{
    ServerRun run;
    Rfc2217ServerSession session;
    Settings port;
    port.baudRate = 9600;
    port.dataBits = 8;
    port.stopBits = 1;
    run.reply += session.codec.greeting();
    qint64 now = 0;
    const Rfc2217ServerSession::Applier applier =
        [&](const QJsonObject &config, const QList<Rfc2217ServerSession::ControlAction> &actions) {
            port = applyServed(port, config, actions);
            return port;
        };
    auto take = [&](const QByteArray &bytes) {
        const Rfc2217ServerSession::Outcome o = session.receive(bytes, port, applier);
        run.reply += o.reply;
        run.data += o.data;
    };
    for (const ScriptStep &step : steps) {
        if (!step.piece.isEmpty()) {
            if (bytewise) {
                for (const char c : step.piece)
                    take(QByteArray(1, c));
            } else {
                take(step.piece);
            }
        } else {
            now += (step.command - 0xEF) * 100;
            run.reply += session.modemReporter.report(session.codec,
                                                      quint8((step.command & 0x0F) << 4), now);
        }
        if (session.codec.subnegotiationBuffer.size() > Rfc2217Codec::kMaxSubnegotiation) {
            run.broken = QStringLiteral("a subnegotiation of %1 bytes kept")
                             .arg(session.codec.subnegotiationBuffer.size());
            break;
        }
    }
    run.port = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                   .arg(port.baudRate)
                   .arg(port.dataBits)
                   .arg(port.parity)
                   .arg(port.stopBits)
                   .arg(port.flowControl)
                   .arg(port.dtrOn)
                   .arg(port.rtsOn);
    return run;
}

// The server's replies as two streams, each in its order: the answers to option
// negotiations (IAC and a verb) and the rest (confirmations and notifications). A piece that
// holds both a negotiation and a request is answered negotiation first, so only the order
// within each stream is the same however the bytes are cut.
inline std::pair<QByteArray, QByteArray> replyStreams(const QByteArray &reply)
{
    QByteArray answers;
    QByteArray rest;
    for (qsizetype i = 0; i < reply.size();) {
        const quint8 verb =
            i + 1 < reply.size() && quint8(reply.at(i)) == 0xFF ? quint8(reply.at(i + 1)) : 0;
        if (verb >= 0xFB && verb <= 0xFE) {
            answers += reply.mid(i, 3);
            i += 3;
            continue;
        }
        if (verb == 0xFF) { // a doubled 0xFF of data
            rest += reply.mid(i, 2);
            i += 2;
            continue;
        }
        if (verb == 0xFA) {
            qsizetype j = i + 2;
            while (j + 1 < reply.size() &&
                   !(quint8(reply.at(j)) == 0xFF && quint8(reply.at(j + 1)) == 0xF0))
                j += quint8(reply.at(j)) == 0xFF ? 2 : 1;
            rest += reply.mid(i, j + 2 - i);
            i = j + 2;
            continue;
        }
        rest += reply.at(i++);
    }
    return {answers, rest};
}

inline QString rfc2217ServerViolation(const QByteArray &script)
{
    const QList<ScriptStep> steps = scriptSteps(script, 0, 0xF0, 0xF0);
    const ServerRun whole = playServer(steps, false);
    if (!whole.broken.isEmpty())
        return whole.broken;
    const ServerRun bytes = playServer(steps, true);
    if (!bytes.broken.isEmpty())
        return bytes.broken + QStringLiteral(" (byte by byte)");
    if (whole.data != bytes.data)
        return QStringLiteral("data %1 whole, %2 byte by byte")
            .arg(QString::fromLatin1(whole.data.toHex()), QString::fromLatin1(bytes.data.toHex()));
    if (replyStreams(whole.reply) != replyStreams(bytes.reply))
        return QStringLiteral("replied %1 whole, %2 byte by byte")
            .arg(QString::fromLatin1(whole.reply.toHex()),
                 QString::fromLatin1(bytes.reply.toHex()));
    if (whole.port != bytes.port)
        return QStringLiteral("port \"%1\" whole, \"%2\" byte by byte").arg(whole.port, bytes.port);
    return {};
}

// The Modbus stream decoder of the variant the first byte picks. Command bytes below 0xC0
// carry (c % 64) + 1 bytes of one stream (c / 64: received, sent, received from a second
// peer); 0xC0 and above let (c - 0xBF) * 7 ms pass and tick. Every byte comes out in exactly
// one frame or garbage run of its stream, in order; numbers rise; a frame pairs only with
// an earlier request; and byte by byte at the same times gives the same frames.
struct ModbusRun
{
    QList<DecodedFrame> frames;
    QList<PairUpdate> pairs;
    std::map<int, QByteArray> fed;
    QString broken;
};

inline ModbusRun playModbus(ModbusStreamDecoder::Variant variant, const QList<ScriptStep> &steps,
                            bool bytewise)
{
    ModbusRun run;
    ModbusStreamDecoder decoder(variant);
    DecodeOutput out;
    qint64 now = 0;
    const QString peers[3] = {QString(), QString(), QStringLiteral("127.0.0.2:502")};
    for (const ScriptStep &step : steps) {
        if (!step.piece.isEmpty()) {
            const int stream = step.command / 64;
            const FrameDirection direction = stream == 1 ? FrameDirection::Tx : FrameDirection::Rx;
            run.fed[stream] += step.piece;
            if (bytewise) {
                for (const char c : step.piece)
                    decoder.ingest(direction, peers[stream], QByteArrayView(&c, 1), now, {}, &out);
            } else {
                decoder.ingest(direction, peers[stream], step.piece, now, {}, &out);
            }
        } else {
            now += (step.command - 0xBF) * 7;
            decoder.tick(now, &out);
        }
        if (decoder.nextTimeoutMs(now) < -1) {
            run.broken = QStringLiteral("time-out %1").arg(decoder.nextTimeoutMs(now));
            break;
        }
    }
    decoder.flush(&out);
    run.frames = out.frames;
    run.pairs = out.pairs;
    return run;
}

inline QString frameLine(const DecodedFrame &f)
{
    return QStringLiteral("#%1 %2 %3 %4 status %5 response %6 paired %7")
        .arg(f.seq)
        .arg(int(f.direction))
        .arg(f.peer, QString::fromLatin1(f.raw.toHex()))
        .arg(int(f.status))
        .arg(f.modbus.isResponse)
        .arg(f.pairedSeq);
}

inline QString modbusStreamViolation(const QByteArray &script)
{
    if (script.isEmpty())
        return {};
    const auto variant = ModbusStreamDecoder::Variant(quint8(script.at(0)) % 3);
    const QList<ScriptStep> steps = scriptSteps(script, 1, 0xC0, 64);
    const ModbusRun whole = playModbus(variant, steps, false);
    if (!whole.broken.isEmpty())
        return whole.broken;
    std::map<int, QByteArray> out;
    std::map<qint64, const DecodedFrame *> bySeq;
    qint64 lastSeq = 0;
    for (const DecodedFrame &f : whole.frames) {
        if (f.raw.isEmpty())
            return QStringLiteral("an empty frame: ") + frameLine(f);
        if (f.seq <= lastSeq)
            return QStringLiteral("number %1 after %2").arg(f.seq).arg(lastSeq);
        lastSeq = f.seq;
        const int stream = !f.peer.isEmpty() ? 2 : f.direction == FrameDirection::Tx ? 1 : 0;
        out[stream] += f.raw;
        if (f.pairedSeq != 0) {
            const auto request = bySeq.find(f.pairedSeq);
            if (request == bySeq.end())
                return QStringLiteral("paired with no earlier frame: ") + frameLine(f);
            if (request->second->modbus.isResponse)
                return QStringLiteral("paired with a response: ") + frameLine(f);
            if (f.latencyMs < 0)
                return QStringLiteral("latency %1: ").arg(f.latencyMs) + frameLine(f);
        }
        bySeq[f.seq] = &f;
    }
    for (const auto &entry : whole.fed) {
        if (out[entry.first] != entry.second)
            return QStringLiteral("stream %1: %2 bytes in, %3 out")
                .arg(entry.first)
                .arg(entry.second.size())
                .arg(out[entry.first].size());
    }
    const ModbusRun bytes = playModbus(variant, steps, true);
    const qsizetype n = std::min(whole.frames.size(), bytes.frames.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString a = frameLine(whole.frames.at(i));
        const QString b = frameLine(bytes.frames.at(i));
        if (a != b)
            return QStringLiteral("frame %1: %2 whole, %3 byte by byte").arg(i).arg(a, b);
    }
    if (whole.frames.size() != bytes.frames.size())
        return QStringLiteral("%1 frames whole, %2 byte by byte")
            .arg(whole.frames.size())
            .arg(bytes.frames.size());
    return {};
}

// The plot parser in the form the first byte picks, fed the rest whole, cut where the
// second byte says, and byte by byte: the same rows and channels each way, and never more
// than 32 channels. The text forms also skip the same lines; float frames count each time
// 132 bytes pile up without a tail, which depends on how the bytes arrive, so their count
// is left out.
struct PlotRun
{
    QList<QList<double>> rows;
    QStringList names;
    qint64 skipped = 0;
};

inline PlotRun playPlot(PlotFormat format, const QByteArray &data, qsizetype cut, bool bytewise)
{
    PlotRun run;
    PlotParser parser;
    parser.setFormat(format);
    if (format == PlotFormat::Regex)
        parser.setRegex(QStringLiteral("(?<x>[-+]?[0-9.]+)[^0-9.+-]+(?<y>[-+]?[0-9.eE]+)"));
    if (bytewise) {
        for (const char c : data)
            parser.feed(QByteArray(1, c), run.rows);
    } else {
        parser.feed(data.first(cut), run.rows);
        parser.feed(data.sliced(cut), run.rows);
    }
    run.names = parser.channelNames;
    run.skipped = parser.skipped;
    return run;
}

inline bool sameRows(const QList<QList<double>> &a, const QList<QList<double>> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype k = 0; k < a[i].size(); ++k) {
            const double x = a[i][k];
            const double y = b[i][k];
            if (!(x == y || (std::isnan(x) && std::isnan(y))))
                return false;
        }
    }
    return true;
}

inline QString plotParserViolation(const QByteArray &input)
{
    if (input.size() < 2)
        return {};
    const auto format = PlotFormat(quint8(input.at(0)) % 3);
    const QByteArray data = input.sliced(2);
    // A line longer than what waits between pieces is taken only when it comes whole.
    if (data.size() > PlotParser::kMaxCarry)
        return {};
    const qsizetype cut = quint8(input.at(1)) * data.size() / 256;
    const PlotRun whole = playPlot(format, data, data.size(), false);
    for (const QList<double> &row : whole.rows) {
        if (row.size() > PlotParser::kMaxChannels)
            return QStringLiteral("a row of %1 values").arg(row.size());
    }
    if (whole.names.size() > PlotParser::kMaxChannels)
        return QStringLiteral("%1 channels").arg(whole.names.size());
    for (const PlotRun &other :
         {playPlot(format, data, cut, false), playPlot(format, data, 0, true)}) {
        if (!sameRows(whole.rows, other.rows))
            return QStringLiteral("%1 rows whole, %2 in pieces")
                .arg(whole.rows.size())
                .arg(other.rows.size());
        if (whole.names != other.names)
            return QStringLiteral("channels \"%1\" whole, \"%2\" in pieces")
                .arg(whole.names.join(QLatin1Char(',')), other.names.join(QLatin1Char(',')));
        if (format != PlotFormat::JustFloat && whole.skipped != other.skipped)
            return QStringLiteral("%1 skipped whole, %2 in pieces")
                .arg(whole.skipped)
                .arg(other.skipped);
    }
    return {};
}

// The wire-text decoder of the encoding the first byte picks, fed the rest whole, cut where
// the second byte says, and byte by byte: the same text and the same count of invalid
// sequences, and the text is well-formed UTF-16.
inline QString wireTextViolation(const QByteArray &input)
{
    if (input.size() < 2)
        return {};
    const QStringList encodings = WireTextCodecRegistry::supportedEncodings();
    const QString encoding = encodings.at(quint8(input.at(0)) % encodings.size());
    const QByteArray data = input.sliced(2);
    const qsizetype cut = quint8(input.at(1)) * data.size() / 256;
    auto decoder = WireTextCodecRegistry::createDecoder(encoding);
    const QString whole = decoder->decode(data);
    const qint64 invalid = decoder->invalidSequenceCount();
    if (!QStringView(whole).isValidUtf16())
        return encoding + QStringLiteral(": ill-formed UTF-16");
    auto split = WireTextCodecRegistry::createDecoder(encoding);
    QString pieces = split->decode(QByteArrayView(data).first(cut));
    pieces += split->decode(QByteArrayView(data).sliced(cut));
    if (pieces != whole || split->invalidSequenceCount() != invalid)
        return QStringLiteral("%1: cut at %2 gives another text (%3 / %4 invalid)")
            .arg(encoding)
            .arg(cut)
            .arg(split->invalidSequenceCount())
            .arg(invalid);
    auto bytewise = WireTextCodecRegistry::createDecoder(encoding);
    QString byByte;
    for (const char c : data)
        byByte += bytewise->decode(QByteArrayView(&c, 1));
    if (byByte != whole || bytewise->invalidSequenceCount() != invalid)
        return QStringLiteral("%1: byte by byte gives another text (%2 / %3 invalid)")
            .arg(encoding)
            .arg(bytewise->invalidSequenceCount())
            .arg(invalid);
    return {};
}

} // namespace peerfuzz
