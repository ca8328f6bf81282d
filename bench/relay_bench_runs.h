#pragma once

// The workload of the relay benchmarks, the same for every guest end: 16 MiB each way
// paced at 4 MiB/s (half the bridge flood guard), random and all-0xFF; an unpaced 4 MiB
// burst to the device; and the time 16-byte writes take to reach the other side, either
// way. Every byte is counted and compared. A guest end is whatever the remote computer
// speaks through: a bare socket or a pane. The device is the far end of the pty.
#include "bench_report.h"
#include "bridge/ser2net_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace relaybench {

constexpr qint64 kPacedBytes = 16 << 20;
constexpr double kPaceBytesPerSec = 4 << 20;
constexpr int kPaceChunk = 32768;
constexpr qint64 kBurstBytes = 4 << 20;
constexpr int kSmallWrites = 300;

template <typename Ready> bool spin(Ready ready, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

inline QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    return bytes;
}

// The remote computer's end: takes payload toward the device (the count it took, 0 for
// "not now") and collects the payload that came from the device in `received`.
struct GuestEnd
{
    virtual ~GuestEnd() = default;
    virtual qint64 write(const QByteArray &payload) = 0;
    QByteArray received;
};

struct Figures
{
    double upPacedRandom = 0, upPacedFf = 0, downPacedRandom = 0, downPacedFf = 0;
    bool exact = true;
    double burst = 0;
    double upP50 = 0, upP99 = 0, downP50 = 0, downP99 = 0;
};

inline double rate(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / (1 << 20) / (double(ns) / 1e9) : 0;
}

inline void check(const char *what, const QByteArray &got, const QByteArray &want, bool done,
                  bool *exact)
{
    const bool same = done && got == want;
    if (!same)
        std::printf("%s: %lld of %lld bytes, %s\n", what, qint64(got.size()), qint64(want.size()),
                    done ? "different" : "incomplete");
    *exact = *exact && same;
}

// Hands `data` to `write` (the count it took, 0 for "not now") in pieces of `piece` bytes,
// never ahead of `bytesPerSec` (0: all at once), until `arrived` holds it all; MiB/s from
// the first piece to the last byte in.
template <typename Write, typename Arrived>
double carry(const char *what, const QByteArray &data, double bytesPerSec, qint64 piece,
             Write write, Arrived arrived, bool *exact)
{
    QElapsedTimer t;
    t.start();
    qint64 sent = 0;
    const bool done = spin(
        [&] {
            const qint64 due =
                bytesPerSec > 0
                    ? std::min<qint64>(data.size(), qint64(t.nsecsElapsed() / 1e9 * bytesPerSec))
                    : data.size();
            while (sent < due && (due - sent >= piece || due == data.size())) {
                const qint64 n = write(data.mid(sent, std::min<qint64>(piece, due - sent)));
                if (n <= 0)
                    break; // not taken now: again on the next turn
                sent += n;
            }
            return arrived().size() >= data.size();
        },
        60000);
    check(what, arrived(), data, done, exact);
    return rate(data.size(), t.nsecsElapsed());
}

// Guest to device: 32 KiB writes, paced or not.
inline double up(const char *what, GuestEnd &guest, rfc2217test::PtyEnd &device,
                 const QByteArray &data, double bytesPerSec, bool *exact)
{
    device.clear();
    return carry(
        what, data, bytesPerSec, kPaceChunk, [&](const QByteArray &b) { return guest.write(b); },
        [&] { return device.read(); }, exact);
}

// Device to guest: what the pty takes of 4 KiB writes, paced.
inline double pacedDown(GuestEnd &guest, rfc2217test::PtyEnd &device, const QByteArray &data,
                        bool *exact)
{
    guest.received.clear();
    return carry(
        "paced down", data, kPaceBytesPerSec, 4096,
        [&](const QByteArray &b) { return device.writeSome(b); }, [&] { return guest.received; },
        exact);
}

// The median and 99th percentile of `kSmallWrites` 16-byte writes, each timed until all 16
// bytes arrived; `toDevice` picks the direction.
inline void smallWrites(GuestEnd &guest, rfc2217test::PtyEnd &device, bool toDevice, double *p50,
                        double *p99, bool *exact)
{
    std::vector<double> ms;
    for (int i = 0; i < kSmallWrites; ++i) {
        device.clear();
        guest.received.clear();
        const QByteArray data = randomBytes(16);
        QElapsedTimer t;
        t.start();
        const bool written = toDevice ? guest.write(data) == data.size() : device.write(data);
        const bool done =
            written &&
            spin([&] { return (toDevice ? device.read() : guest.received).size() >= data.size(); },
                 5000);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        check(toDevice ? "16-byte write to the device" : "16-byte write to the guest",
              toDevice ? device.read() : guest.received, data, done, exact);
    }
    std::sort(ms.begin(), ms.end());
    *p50 = ms.at(ms.size() / 2);
    *p99 = ms.at(ms.size() * 99 / 100);
}

inline void measure(GuestEnd &guest, rfc2217test::PtyEnd &device, Figures *f)
{
    const QByteArray random = randomBytes(kPacedBytes);
    const QByteArray ff(kPacedBytes, char(0xFF));
    f->upPacedRandom = up("paced up", guest, device, random, kPaceBytesPerSec, &f->exact);
    f->upPacedFf = up("paced up", guest, device, ff, kPaceBytesPerSec, &f->exact);
    f->downPacedRandom = pacedDown(guest, device, random, &f->exact);
    f->downPacedFf = pacedDown(guest, device, ff, &f->exact);
    f->burst = up("burst", guest, device, randomBytes(kBurstBytes), 0, &f->exact);
    smallWrites(guest, device, true, &f->upP50, &f->upP99, &f->exact);
    smallWrites(guest, device, false, &f->downP50, &f->downP99, &f->exact);
}

inline void print(const char *name, const Figures &f)
{
    std::printf("%-7s paced up %.2f / %.2f MiB/s (random / 0xFF), paced down %.2f / %.2f, "
                "burst %.2f MiB/s, 16-byte to device p50 %.2f ms p99 %.2f ms, to guest p50 "
                "%.2f ms p99 %.2f ms, exact %s\n",
                name, f.upPacedRandom, f.upPacedFf, f.downPacedRandom, f.downPacedFf, f.burst,
                f.upP50, f.upP99, f.downP50, f.downP99, f.exact ? "yes" : "NO");
    std::fflush(stdout);
}

// The bars, the relay against the direct link; true when every one was met.
inline bool bars(const Figures &relay, const Figures &direct)
{
    const double pace = kPaceBytesPerSec / (1 << 20);
    const double least =
        std::min({relay.upPacedRandom, relay.upPacedFf, relay.downPacedRandom, relay.downPacedFf});
    bool met = benchreport::bar("relay keeps 4 MiB/s within 5% each way", least >= pace * 0.95);
    met &= benchreport::bar("relay loses nothing", relay.exact);
    met &= benchreport::bar("direct link loses nothing", direct.exact);
    met &= benchreport::bar("relay burst at least half the direct rate",
                            relay.burst >= direct.burst / 2);
    met &= benchreport::bar("16-byte writes to the device: p50 within direct + 10 ms",
                            relay.upP50 <= direct.upP50 + 10);
    met &= benchreport::bar("16-byte writes to the device: p99 within direct + 40 ms",
                            relay.upP99 <= direct.upP99 + 40);
    met &= benchreport::bar("16-byte writes to the guest: p50 within direct + 10 ms",
                            relay.downP50 <= direct.downP50 + 10);
    met &= benchreport::bar("16-byte writes to the guest: p99 within direct + 40 ms",
                            relay.downP99 <= direct.downP99 + 40);
    return met;
}

} // namespace relaybench
