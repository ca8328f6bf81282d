// The cloud client's cost over a bare access manager: GET "/api/v3/account/me" to the
// local stand-in, 1000 one after another and 100 at once (ten batches), through
// NetworkServices (its request building, consent gate, dispatch by type) and through a
// bare QNetworkAccessManager that sets the same headers and parses the same JSON. The two
// alternate over five rounds in one run; the medians are compared. Bar: ours within 1.3x.
// Run by hand: build/bench/bench_network_services
#include "app/privacy_consent.h"
#include "cloud/network_services.h"
#include "cloud_standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One run sends 1000 requests in either shape, since ten batches of 100 equal the sequential
// count. The odd number of rounds gives the median a true middle value.
constexpr int kSequential = 1000;
constexpr int kParallel = 100;
constexpr int kBatches = 10;
constexpr int kRounds = 5;
constexpr double kBar = 1.3;

// Replies are delivered by this thread's event loop, so waiting has to turn that loop. The
// condition is tested before the clock, so one that already holds returns true at once.
template <typename Ready> bool spinUntil(Ready ready, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// One way of asking: send(count) starts `count` requests; done() is the replies handled.
struct Client
{
    // A request that fails never raises done, so the wait for it ends by timeout and not by a
    // count.
    std::function<void(int)> send;
    int done = 0;
};

// Returns milliseconds, or -1 once a single reply takes longer than the 60 s default of spinUntil.
// The count restarts here, so replies to earlier requests must be in before a run begins.
double runSequential(Client &client)
{
    client.done = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kSequential; ++i) {
        client.send(1);
        // Request i is answered when done reaches i + 1; for i = 0 that is the first reply. The
        // next request starts only then, so one is in flight at a time.
        if (!spinUntil([&] { return client.done > i; }))
            return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Each batch drains before the next is sent, so at most 100 requests are outstanding: batch 3
// starts at done = 200 and ends at 300. Returns -1 on a timeout, like the sequential run.
double runParallel(Client &client)
{
    client.done = 0;
    QElapsedTimer timer;
    timer.start();
    for (int batch = 1; batch <= kBatches; ++batch) {
        client.send(kParallel);
        if (!spinUntil([&] { return client.done >= batch * kParallel; }))
            return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Sorts its own copy, so the caller keeps the order of rounds. The list must not be empty; five
// values give index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    QCoreApplication::setOrganizationName(QStringLiteral("KELVANE"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    // Must precede the consent grant and any other use of QSettings, so that the user's native
    // settings path already points into the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    PrivacyConsent::grant();

    standin::CloudStandin standin;
    QString error;
    if (!standin.start({}, &error) ||
        !standin.service().createAccount("bench@example.org", "Bench", "correct horse", true)) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("VYN_HOST", standin.baseAddress().toUtf8());
    NetworkServices *services = NetworkServices::instance();

    QString token;
    // Sign-in and account fetches answer through the same signal. Only the first non-empty token
    // is kept, so later replies leave it unchanged.
    QObject::connect(services, &NetworkServices::accountResponse, &app,
                     [&](const QJsonObject &reply) {
                         if (token.isEmpty())
                             token = reply.value("access_token").toString();
                     });
    services->loginAccount("bench@example.org", "correct horse", "pc-bench", "Bench", "6.6.8");
    if (!spinUntil([&] { return !token.isEmpty(); }, 10000)) {
        std::fprintf(stderr, "no sign-in\n");
        return 1;
    }

    Client ours;
    // Connected after the sign-in has been answered, so that reply is not counted as a fetch.
    QObject::connect(services, &NetworkServices::accountResponse, &app,
                     [&](const QJsonObject &) { ++ours.done; });
    QObject::connect(services, &NetworkServices::networkError, &app,
                     [&](const QString &, const QString &message, const QString &) {
                         std::fprintf(stderr, "error: %s\n", qPrintable(message));
                     });
    ours.send = [&](int count) {
        for (int i = 0; i < count; ++i)
            services->fetchAccount(token);
    };

    QNetworkAccessManager bare;
    bare.setTransferTimeout(10000);
    Client plain;
    QObject::connect(&bare, &QNetworkAccessManager::finished, &app, [&](QNetworkReply *reply) {
        // A reply must not be deleted directly inside a slot for finished. Deletion waits for the
        // event loop, so the body can still be read below.
        reply->deleteLater();
        const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
        // The finished signal also comes for failed requests; only a body that parses to an
        // account object counts as done.
        if (object.value("type").toString() == QLatin1String("account"))
            ++plain.done;
    });
    const QUrl url(standin.baseAddress() + "/api/v3/account/me");
    plain.send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QNetworkRequest request(url);
            request.setRawHeader("Accept-Language", "en");
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            bare.get(request);
        }
    };

    // A warm-up of each, so connections are open for both.
    runParallel(ours);
    runParallel(plain);
    std::vector<double> oursSeq, plainSeq, oursPar, plainPar;
    for (int round = 0; round < kRounds; ++round) {
        // Both clients run within each round, so a slow change in machine load falls on both and
        // not on one.
        plainSeq.push_back(runSequential(plain));
        oursSeq.push_back(runSequential(ours));
        plainPar.push_back(runParallel(plain));
        oursPar.push_back(runParallel(ours));
        std::printf("round %d: sequential bare %.1f ms, ours %.1f ms; parallel bare %.1f ms, "
                    "ours %.1f ms\n",
                    round + 1, plainSeq.back(), oursSeq.back(), plainPar.back(), oursPar.back());
    }
    // Above 1 means NetworkServices is slower: medians of 480 ms against 400 ms give 1.20x, which
    // meets the 1.3x bar.
    const double seqRatio = median(oursSeq) / median(plainSeq);
    const double parRatio = median(oursPar) / median(plainPar);
    std::printf("\n%d sequential GET: bare %.1f ms, NetworkServices %.1f ms (medians): %.2fx; "
                "bar %.1fx: %s\n",
                kSequential, median(plainSeq), median(oursSeq), seqRatio, kBar,
                seqRatio > 0 && seqRatio <= kBar ? "met" : "missed");
    std::printf("%d x %d parallel GET: bare %.1f ms, NetworkServices %.1f ms (medians): %.2fx; "
                "bar %.1fx: %s\n",
                kBatches, kParallel, median(plainPar), median(oursPar), parRatio, kBar,
                parRatio > 0 && parRatio <= kBar ? "met" : "missed");
    standin.stop();
    // The verdicts are only printed; a missed bar does not change the exit code.
    return 0;
}
