// libFuzzer harnesses for the readers of what the cloud service sends, one per reader (the
// build picks it with PELORIN_SERVICE_FUZZ_CHECK): the live console's replies, the relay
// session and the settings a sync brings in. No input may crash a reader or break the rules
// in service_readers_check.h.
#include "fuzz/service_readers_check.h"

#include "app/privacy_consent.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // A settings store of its own, no keyring, no window system, a service address on a
    // closed loopback port and no consent, so that no request is even made: nothing leaves
    // the process or touches the user's settings.
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"))
        .setValue(QStringLiteral("HostAddress"), QStringLiteral("http://127.0.0.1:9"));
    PrivacyConsent::withdraw();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = PELORIN_SERVICE_FUZZ_CHECK(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
