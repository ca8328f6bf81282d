// Preloaded into terminal programs that the tests run on one end of a PtyPair, so that
// what the program reads is exactly what its peer wrote, as on a serial line.
//
// A pty differs from a serial port in two ways that make flushes delete bytes a serial
// line would have delivered:
// - Output: tcdrain() on a serial port waits until the last byte has left the UART, so
//   an output flush after it discards nothing. A pty cannot drain; its flush deletes
//   every byte the other end has not read yet. lrzsz drains, flushes and exits after
//   its last ACK, which then never arrives.
// - Input: a pty passes the other end's answer on within microseconds. lrzsz flushes
//   its input right after every ACK or NAK it sends; on a serial line the answer has not
//   started to arrive by then, on a pty it may already be there and is deleted, and
//   the transfer crawls from time-out to time-out.
// Flushes (tcflush(), and ioctl(TCFLSH), which lrzsz also calls directly) therefore
// discard nothing here.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

bool isQueueSelector(long selector)
{
    return selector == TCIFLUSH || selector == TCOFLUSH || selector == TCIOFLUSH;
}

} // namespace

extern "C" int tcflush(int, int queueSelector)
{
    if (isQueueSelector(queueSelector))
        return 0;
    errno = EINVAL;
    return -1;
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (request == TCFLSH && isQueueSelector(reinterpret_cast<long>(argument)))
        return 0;
    using Fn = int (*)(int, unsigned long, ...);
    static const Fn realIoctl = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ioctl"));
    if (!realIoctl) {
        errno = ENOSYS;
        return -1;
    }
    return realIoctl(fd, request, argument);
}
