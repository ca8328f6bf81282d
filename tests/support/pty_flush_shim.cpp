// Preloaded into terminal programs that the tests run on one end of a PtyPair.
//
// On a serial port, tcdrain() waits until the last byte has left the UART, so an
// output flush right after it discards nothing. A pseudo-terminal cannot drain: its
// tcdrain() returns at once and an output flush deletes every byte the other end has
// not read yet. Programs that drain, flush and exit (lrzsz's receivers do this after
// their last ACK) would lose their final answer on a pty that a serial line delivers.
// This shim keeps output flushes from deleting written bytes; input flushes are left
// as they are.
#include <dlfcn.h>
#include <termios.h>

extern "C" int tcflush(int fd, int queueSelector)
{
    using Fn = int (*)(int, int);
    static const Fn realTcflush = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tcflush"));
    if (queueSelector == TCOFLUSH)
        return 0;
    if (queueSelector == TCIOFLUSH)
        queueSelector = TCIFLUSH;
    return realTcflush ? realTcflush(fd, queueSelector) : 0;
}
