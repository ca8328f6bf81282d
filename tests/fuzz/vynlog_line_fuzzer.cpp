// libFuzzer harness: every input line parses to the same result on the fast path and on
// the general reader, neither reads a line Qt's JSON reader refuses, and neither crashes.
#include "fuzz/vynlog_line_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString diff = vynlogFastPathDifference(line);
    if (!diff.isEmpty()) {
        std::fprintf(stderr, "fast and general parse differ: %s\n", qPrintable(diff));
        std::abort();
    }
    const QString json = vynlogJsonLibraryDifference(line);
    if (!json.isEmpty()) {
        std::fprintf(stderr, "the parser and Qt's JSON reader differ: %s\n", qPrintable(json));
        std::abort();
    }
    return 0;
}
