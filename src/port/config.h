#pragma once

#include <QString>

// Where the maker's cloud service lives. No data and no cache: the address is read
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

    // The address used when nothing else names one (fixed at build time).
    static QString builtInHostAddress();
};
