#include "support/desktop_session.h"

#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace testsupport {

namespace {

// "Absolute upper-left X:  300" and friends of xwininfo.
QRect parseWinInfo(const QByteArray &text)
{
    const QString s = QString::fromLocal8Bit(text);
    const auto number = [&s](const char *label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        const QRegularExpressionMatch m = re.match(s);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

// How long Xvfb and openbox may take to come up: generous, since a busy machine running the
// suite in parallel can take many seconds; a session that is up ends the wait at once.
constexpr int kStartUpWaitMs = 60000;

// Polls without an event loop: the session starts before the application object exists.
template <typename Pred> bool pollUntil(Pred pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession()
{
    for (std::unique_ptr<QProcess> *p : {&m_windowManager, &m_server}) {
        if (*p && (*p)->state() != QProcess::NotRunning) {
            (*p)->terminate();
            if (!(*p)->waitForFinished(3000)) {
                (*p)->kill();
                (*p)->waitForFinished(3000);
            }
        }
    }
}

bool DesktopSession::start(int width, int height, QString *error, bool windowManager)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Xvfb picks the display itself (it takes the first number whose lock it can make) and
    // writes it to its standard output once clients can connect. Choosing a free number here
    // and starting Xvfb on it raced other sessions started at the same moment: both could
    // see the number free, and the loser took the winner's display for its own until its
    // server ended.
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server->waitForStarted(5000))
        return fail(QStringLiteral("Xvfb did not start: ") + server->errorString());
    QByteArray announced;
    QDeadlineTimer deadline(kStartUpWaitMs);
    while (!announced.contains('\n') && server->state() == QProcess::Running &&
           !deadline.hasExpired()) {
        server->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        announced += server->readAllStandardOutput();
    }
    bool isNumber = false;
    const int n = announced.trimmed().toInt(&isNumber);
    if (isNumber && announced.contains('\n') && server->state() == QProcess::Running) {
        m_display = QStringLiteral(":%1").arg(n);
        m_server = std::move(server);
    } else {
        server->kill();
        server->waitForFinished(2000);
    }
    if (!m_server)
        return fail(QStringLiteral("Xvfb announced no display"));
    if (!windowManager)
        return true;

    // On a busy machine openbox now and then fails to open a display that Xvfb has just
    // announced ("Failed to open the display") and ends at once: start it again then, a
    // few times, instead of waiting for a window manager that is gone.
    bool managed = false;
    for (int attempt = 0; attempt < 5 && !managed; ++attempt) {
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setProcessEnvironment(environment());
        m_windowManager->setStandardOutputFile(QProcess::nullDevice());
        m_windowManager->setStandardErrorFile(QProcess::nullDevice());
        m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager->waitForStarted(5000))
            return fail(QStringLiteral("openbox did not start: ") + m_windowManager->errorString());
        // A running window manager announces itself on the root window.
        pollUntil(
            [&] {
                managed = x(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                              .contains("window id");
                // No event loop runs here: waitForFinished(0) notices the end.
                return managed || m_windowManager->state() == QProcess::NotRunning ||
                       m_windowManager->waitForFinished(0);
            },
            kStartUpWaitMs);
    }
    if (!managed)
        return fail(QStringLiteral("openbox did not take the display"));
    return true;
}

QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QByteArray DesktopSession::x(const QString &program, const QStringList &arguments, int timeoutMs,
                             int *exitCode) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

quint64 DesktopSession::windowOfPid(qint64 pid, int timeoutMs) const
{
    quint64 window = 0;
    pollUntil(
        [&] {
            const QByteArray out = x(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), QString::number(pid)});
            const QList<QByteArray> ids = out.split('\n');
            window = ids.isEmpty() ? 0 : ids.first().trimmed().toULongLong();
            return window != 0;
        },
        timeoutMs);
    return window;
}

QString DesktopSession::windowName(quint64 window) const
{
    return QString::fromUtf8(x(QStringLiteral("xdotool"),
                               {QStringLiteral("getwindowname"), QString::number(window)}))
        .trimmed();
}

QRect DesktopSession::frameGeometry(quint64 window) const
{
    const QString tree = QString::fromLocal8Bit(
        x(QStringLiteral("xwininfo"),
          {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window)}));
    const QRegularExpressionMatch parent =
        QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(tree);
    const QRegularExpressionMatch root =
        QRegularExpression(QStringLiteral("Root window id: (0x[0-9a-f]+)")).match(tree);
    if (!parent.hasMatch() || (root.hasMatch() && root.captured(1) == parent.captured(1)))
        return clientGeometry(window);
    return parseWinInfo(x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), parent.captured(1)}));
}

QRect DesktopSession::clientGeometry(quint64 window) const
{
    return parseWinInfo(
        x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}));
}

QStringList DesktopSession::netWmState(quint64 window) const
{
    const QString out = QString::fromLocal8Bit(
        x(QStringLiteral("xprop"),
          {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")}));
    const int eq = out.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {};
    QStringList states;
    for (const QString &part : out.mid(eq + 1).split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            states << part.trimmed();
    return states;
}

void DesktopSession::key(quint64 window, const QString &keys) const
{
    x(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                  QString::number(window), QStringLiteral("key"), keys});
}

void DesktopSession::click(quint64 window, const QPoint &point) const
{
    x(QStringLiteral("xdotool"),
      {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
       QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
       QStringLiteral("1")});
}

bool DesktopSession::screenshot(const QString &path) const
{
    int code = -1;
    x(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, 20000,
      &code);
    return code == 0 && QFileInfo::exists(path);
}

} // namespace testsupport
