/*
 * Forks a child that lowers its own limits, runs the work and sends the result through a pipe,
 * while the parent collects the bytes until end of file or the deadline and then reaps the child.
 * Exit codes 3, 4 and 5 mark a failed privilege drop, file limit or pipe write, which the caller
 * sees only as ok being false.
 */
#include "support/limited_child.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool writeWhole(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

ChildResult runInChild(const ChildLimits &limits, const std::function<QByteArray()> &work,
                       int timeoutMs)
{
    ChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first, because after setuid() the process may no longer change it.
        if (limits.unprivileged && ::geteuid() == 0 &&
            (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        if (limits.fileSizeBytes >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lowered{};
            ::getrlimit(RLIMIT_FSIZE, &lowered);
            lowered.rlim_cur = rlim_t(limits.fileSizeBytes);
            if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
                ::_exit(4);
        }
        const QByteArray output = work();
        ::_exit(writeWhole(fds[1], output) ? 0 : 5);
    }
    ::close(fds[1]);
    QDeadlineTimer deadline(timeoutMs);
    bool finished = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // Recomputed each round, so the timeout bounds the whole transfer and not each chunk.
        const int wait = deadline.isForever() ? -1 : int(qMax<qint64>(0, deadline.remainingTime()));
        const int ready = ::poll(&p, 1, wait);
        // A signal (the child's own end among them) interrupts the wait, not the run.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file arrives only once every write end is closed, hence the parent's earlier
            // close of its own copy.
            finished = n == 0;
            break;
        }
        result.output.append(buffer, qsizetype(n));
    }
    ::close(fds[0]);
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    const bool reaped = ::waitpid(child, &status, 0) == child;
    // On failure, output may still hold the bytes read so far.
    result.ok = finished && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace testsupport
