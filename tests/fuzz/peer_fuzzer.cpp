// libFuzzer harnesses for the readers of bytes from a port or a peer, one per reader (the
// build picks it with PELORIN_PEER_FUZZ_CHECK): the RFC 2217 client and server sessions,
// the Modbus stream decoder, the plot parser and the wire-text decoders. No input may
// crash a reader or break the rules in peer_readers_check.h.
#include "fuzz/peer_readers_check.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The legacy text codecs and the translations look for the application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = PELORIN_PEER_FUZZ_CHECK(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
