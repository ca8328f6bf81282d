// pelorin-cloud-standin: the local stand-in of the cloud service, for trying Pelorin's
// account, sync, Live Console, relays and guest shares on one machine.
#include "cloud_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler gets no context pointer, so the socket pair has to be global. The handler
// writes to end 1 and the event loop reads from end 0; both are -1 until watchSignals() fills
// them.
int g_signalPipe[2] = {-1, -1};

// Serves SIGINT and SIGTERM alike; the signal number is ignored because both end the program the
// same way.
void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Turns the two signals into a normal quit of the event loop. The pair is made before the handlers
// are installed, so the handler cannot run while its descriptor is still -1. Returns false if the
// pair or either handler could not be set up.
bool watchSignals(QCoreApplication *app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char byte = 0;
        // The byte must be taken out, since the notifier fires again for as long as unread data
        // waits on the socket.
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        app->quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls that support it resume after the handler instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

// Returns 2 for a bad argument, 1 when the signals or the server cannot be set up, and otherwise
// the event loop's code. Standard output carries only the key=value lines and the final "stopped";
// errors go to standard error, so a script can parse the former.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelorin-cloud-standin"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local stand-in of Pelorin's cloud service, on this computer only."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Keep the state in JSON files in <dir>."),
                                        QStringLiteral("dir"));
    const QCommandLineOption addressOption(
        QStringLiteral("address"),
        QStringLiteral("Listen on <address>: 127.0.0.1 (default), another 127.x.y.z or ::1."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Listen on <port> (default: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption lifetimeOption(
        QStringLiteral("lifetime"),
        QStringLiteral("End after <seconds> (default 43200, at most 604800)."),
        QStringLiteral("seconds"), QStringLiteral("43200"));
    const QCommandLineOption keyOption(
        QStringLiteral("control-key"),
        QStringLiteral("The key the control routes ask for (default: a random one)."),
        QStringLiteral("key"));
    parser.addOptions({dataOption, addressOption, portOption, lifetimeOption, keyOption});
    // Ends the process itself for --help and for unknown options.
    parser.process(app);

    standin::CloudStandin::Options options;
    // Text that is not an IP address, such as a host name, gives a null address, which is no
    // loopback address and so fails the check below.
    options.address = QHostAddress(parser.value(addressOption));
    bool numeric = false;
    const uint port = parser.value(portOption).toUInt(&numeric);
    // The range is checked before the cast to quint16: 65536 would wrap to 0 and silently mean any
    // free port.
    if (!numeric || port > 65535) {
        err << "pelorin-cloud-standin: --port takes 0 to 65535\n";
        return 2;
    }
    options.port = quint16(port);
    const qint64 lifetime = parser.value(lifetimeOption).toLongLong(&numeric);
    // The upper limit also keeps the timer below in range: 604800 s * 1000 = 604800000 ms, which
    // fits a 32-bit int.
    if (!numeric || lifetime < 1 || lifetime > 604800) {
        err << "pelorin-cloud-standin: --lifetime takes 1 to 604800 seconds\n";
        return 2;
    }
    options.dataFolder = parser.value(dataOption);
    options.controlKey = parser.value(keyOption);
    if (!standin::CloudStandin::isAllowedAddress(options.address)) {
        err << "pelorin-cloud-standin: refusing to listen on " << parser.value(addressOption)
            << ": only 127.0.0.0/8 and ::1 are taken\n";
        return 2;
    }
    // Done before the server starts, so a signal that arrives during the start leaves its byte in
    // the socket and ends the loop as soon as it runs.
    if (!watchSignals(&app)) {
        err << "pelorin-cloud-standin: cannot watch SIGINT and SIGTERM\n";
        return 1;
    }

    standin::CloudStandin standin;
    QString error;
    if (!standin.start(options, &error)) {
        err << "pelorin-cloud-standin: " << error << "\n";
        return 1;
    }
    // The registration code goes where a mail would have gone: here.
    QObject::connect(&standin, &standin::CloudStandin::registrationCodeIssued, &app,
                     [&out](const QString &email, const QString &code) {
                         // Qt::endl flushes, so a program reading through a pipe sees the line at
                         // once.
                         out << "registration_code=" << email << ' ' << code << Qt::endl;
                     });
    // Printed after the start because with port 0 the port is not known before.
    out << "base_address=" << standin.baseAddress() << Qt::endl;
    out << "control_key=" << standin.controlKey() << Qt::endl;
    QTimer::singleShot(lifetime * 1000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    // Reached after a signal and after the lifetime alike, so both ways out close the sockets and
    // write the state.
    standin.stop();
    out << "stopped" << Qt::endl;
    return code;
}
