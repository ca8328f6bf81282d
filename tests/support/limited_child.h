#pragma once

#include <QByteArray>

#include <functional>

namespace testsupport {

// How a write fault is played in a child process.
struct ChildLimits
{
    // The largest file the child may write, in bytes (-1: no limit). SIGXFSZ is ignored, so
    // a write past it fails with EFBIG ("File too large") as on a disk that fills.
    qint64 fileSizeBytes = -1;
    // When this process is root: the child gives up root first, so it can neither put a
    // file into /dev nor write where an ordinary user may not.
    bool unprivileged = false;
};

struct ChildResult
{
    bool ok = false;   // the child ran `work` and ended normally
    QByteArray output; // what `work` returned
};

// Runs `work` in a child made by fork(), with the limits set there only, so nothing else
// this test process writes is limited. The child ends with _exit() right after `work`,
// running no destructors; what `work` returns comes back through a pipe. A child that does
// not end within timeoutMs is killed (ok false).
ChildResult runInChild(const ChildLimits &limits, const std::function<QByteArray()> &work,
                       int timeoutMs = 60000);

} // namespace testsupport
