// Traffic text through the live console's receiving end while a browser watches: the work
// the pane's receive road pays for each chunk it hands to the console (cut into pieces,
// queued, the oldest dropped beyond the cap). Bars: at least 30 MB/s (100 times a 3 Mbaud
// line), the queue never above 32768 bytes, and ten times the text in at most about twelve
// times the time.
#include "app/privacy_consent.h"
#include "bench_report.h"
#include "cloud/account_session.h"
#include "console/cloud_console_service.h"
#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Run
{
    double seconds = 0;
    qint64 maxQueued = 0;
};

Run feed(CloudConsoleService &service, const QString &chunk, qint64 totalBytes)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    const qint64 chunkBytes = chunk.toUtf8().size();
    for (qint64 done = 0; done < totalBytes; done += chunkBytes) {
        service.onPortTraffic(QStringLiteral("ser-0"), false, chunk);
        run.maxQueued = std::max(run.maxQueued, service.queuedBytes());
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    // Nothing leaves this computer: the service address is a closed loopback port.
    qputenv("VYN_HOST", "http://127.0.0.1:9");
    PrivacyConsent::grant();

    AccountSession account(
        std::make_unique<FileSecretStore>(settingsFolder.filePath("settings.ini")));
    account.applyLoginResponse({{"status", true}, {"access_token", "tok"}, {"expires_in", 3600}});
    CloudConsoleService service;
    service.setAccountSession(&account);
    service.setCid(QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab"));
    CloudConsoleService::Intervals far;
    far.heartbeatMs = far.uploadMs = far.resultRetryMs = far.socketWatchdogMs = far.snapshotMs =
        3600000;
    far.pollLadderMs = {3600000, 3600000, 3600000, 3600000};
    service.setIntervals(far);
    service.setEnabled(true);
    service.onConsoleResponse({{"status", true}, {"watching", true}, {"authoritative", true}});
    if (!service.isWatching()) {
        std::fprintf(stderr, "the service did not start watching\n");
        return 1;
    }

    // A received line mix as a pane renders it: mostly ASCII with some CJK text.
    QString chunk;
    while (chunk.size() < 4000)
        chunk += QStringLiteral("t=12.5 temp=21.4C 湿度=40% ok\r\n");
    const qint64 big = 64ll << 20;
    const qint64 small = big / 10;
    QList<double> bigRuns, smallRuns;
    qint64 maxQueued = 0;
    for (int round = 0; round < 5; ++round) {
        const Run s = feed(service, chunk, small);
        const Run b = feed(service, chunk, big);
        smallRuns.append(s.seconds);
        bigRuns.append(b.seconds);
        maxQueued = std::max({maxQueued, s.maxQueued, b.maxQueued});
    }
    const double bigSeconds = median(bigRuns);
    const double smallSeconds = median(smallRuns);
    const double rate = big / 1e6 / bigSeconds;
    std::printf("64 MiB of traffic text in %.3f s: %.1f MB/s (median of 5)\n", bigSeconds, rate);
    std::printf("6.4 MiB in %.3f s; ratio %.2f\n", smallSeconds, bigSeconds / smallSeconds);
    std::printf("largest queue: %lld bytes\n", static_cast<long long>(maxQueued));
    bool met = benchreport::bar("at least 30 MB/s", rate >= 30.0);
    met = benchreport::bar("queue never above 32768 bytes", maxQueued <= 32768) && met;
    met = benchreport::bar("10x the text in at most ~12x the time",
                           bigSeconds <= 12.0 * smallSeconds) &&
          met;
    return met ? 0 : 2;
}
