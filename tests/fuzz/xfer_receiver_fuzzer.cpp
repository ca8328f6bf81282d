// libFuzzer harness for the XMODEM/YMODEM receiver, driven by a script of pieces and pauses: no
// input crashes it or breaks the rules in tests/transfer/xfer_fuzz_checks.h.
#include "transfer/xfer_fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = xfertest::receiverViolation(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
