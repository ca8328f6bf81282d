// libFuzzer harnesses for the file transfer's readers of device input, one per reader
// (the build picks it with PELORIN_XFER_FUZZ_CHECK): the YMODEM header parser, the
// XMODEM/YMODEM receiver driven by a script of pieces and pauses, and the safe name of
// a file a device offers (the input as UTF-8). No input may crash a reader or break
// the rules in tests/transfer/xfer_fuzz_checks.h.
#include "transfer/xfer_fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = PELORIN_XFER_FUZZ_CHECK(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
