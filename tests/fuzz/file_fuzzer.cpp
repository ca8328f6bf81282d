// libFuzzer harnesses for the readers of files a user opens or imports, one per reader (the
// build picks it with PELORIN_FILE_FUZZ_CHECK): the project file, the command file, frame
// templates, the script library and the replay reader. No input may crash a reader or break
// the rules in file_readers_check.h.
#include "fuzz/file_readers_check.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = PELORIN_FILE_FUZZ_CHECK(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
