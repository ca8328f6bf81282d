#pragma once

#include <QString>

// The names every per-user settings store of the program is opened with (also set on the
// application object at start-up), and the maker's web domain.
struct AppId
{
    static constexpr char kOrganisation[] = "KELVANE";
    static constexpr char kApplication[] = "Pelorin";
    static constexpr char kDomain[] = "kelvane.com";
};

// The program's version, build tag and web addresses, and where the maker's cloud service
// lives. No data and no cache: the address is read
// afresh on every call, so a changed environment or setting takes effect at once.
class Config
{
public:
    Config() {}

    // The service base address: "VYN_HOST" (trimmed) when set, else the per-user setting
    // "HostAddress" (as stored), else builtInHostAddress(). Account tokens travel to this
    // address, so only https/wss, or http/ws to a loopback host, is accepted; any other
    // value gives builtInHostAddress() and a warning in "vyn.cloud".
    static QString dasHostAddress();

    // "localhost" or an address of this computer (127.0.0.0/8, ::1): where plain http/ws
    // may go.
    static bool isLoopbackHost(const QString &host);

    // The address used when nothing else names one (fixed at build time).
    static QString builtInHostAddress();

    // The program version ("6.6.8"), the project version of the build; every text that
    // names the version takes it from here.
    static QString appVersion();
    // The build tag shown after the version ("0930"), the build setting PELORIN_BUILD_TAG.
    static QString buildTag();
    // The maker's home page and its online help page (build settings).
    static QString homepageAddress();
    static QString helpAddress();
    // The maker's downloads page: where the update check sends the user when the service
    // names no usable page (build setting PELORIN_DOWNLOADS_ADDRESS).
    static QString downloadsAddress();
};
