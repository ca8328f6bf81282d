// The main window's session recording and replay commands: the one recording of the window
// with its status-bar button and bookmarks, the Record Session command, draining panes that
// close, and the replay windows over recordings and over what the panes hold in memory.
#include "app/mainwindow.h"

#include "export/session_exporter.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "replay/replay_dialogs.h"
#include "replay/replay_window.h"
#include "replay/vynlog_format.h"
#include "terminal/serialportwidget.h"
#include "terminal/session_record.h"
#include "ui/prompts.h"
#include "ui/screen_fit.h"

#include "ui_mainwindow.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <unistd.h>

namespace {

QSettings replayStore()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

QString defaultRecordingDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("VYN Recordings"));
}

QString dataSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

QString recorderKey(const SerialPortWidget *pane)
{
    return QString::number(pane->sessionRecorder().id());
}

// The shared temporary folder. Qt gives an empty path when TMPDIR names no folder; the
// session must then fail there with the system's reason, not land in the working folder.
QString temporaryFolder()
{
    const QString folder = QDir::tempPath();
    return folder.isEmpty() ? QDir::cleanPath(qEnvironmentVariable("TMPDIR")) : folder;
}

// The temporary file's name: the prefix, the six characters QTemporaryFile puts in place
// of "XXXXXX", the suffix. Nothing else in the shared folder is ours to delete.
const QRegularExpression &temporaryReplayName()
{
    static const QRegularExpression name(QStringLiteral("^VYN-session-[A-Za-z0-9]{6}\\.vynlog$"));
    return name;
}

} // namespace

// ---- set-up ----

void MainWindow::setupReplay()
{
    m_recording = new SessionRecording([this] { return recordingPorts(); }, this);
    connect(m_recording, &SessionRecording::stateChanged, this, &MainWindow::updateRecordingStatus);
    // Queued: the box must never open inside a poll.
    connect(m_recording, &SessionRecording::failed, this, &MainWindow::onRecordingFailed,
            Qt::QueuedConnection);

    m_recordingButton = new QToolButton(this);
    m_recordingButton->setObjectName(QStringLiteral("recordingStatus"));
    m_recordingButton->setAutoRaise(true);
    m_recordingButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_recordingButton->setCursor(Qt::PointingHandCursor);
    QPalette palette = m_recordingButton->palette();
    const QColor red(0xD3, 0x2F, 0x2F);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ButtonText, red);
        palette.setColor(group, QPalette::WindowText, red);
    }
    m_recordingButton->setPalette(palette);
    m_recordingButton->hide();
    connect(m_recordingButton, &QToolButton::clicked, this, &MainWindow::showRecordingMenu);

    m_recordingStatusTimer = new QTimer(this);
    m_recordingStatusTimer->setInterval(1000);
    connect(m_recordingStatusTimer, &QTimer::timeout, this, &MainWindow::updateRecordingStatus);

    m_showInFolder = [](const QString &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };

    removeStaleReplayFiles();
}

QList<SessionRecording::Port> MainWindow::recordingPorts() const
{
    QList<SessionRecording::Port> ports;
    for (SerialPortWidget *pane : livePortWidgets()) {
        if (!pane)
            continue;
        SessionRecording::Port port;
        port.key = recorderKey(pane);
        port.info = pane->sessionPortInfo();
        port.recorder = &pane->sessionRecorder();
        ports.append(port);
    }
    return ports;
}

void MainWindow::drainRecording(const QList<SerialPortWidget *> &ports)
{
    if (!m_recording || !m_recording->isActive())
        return;
    QStringList keys;
    for (SerialPortWidget *pane : ports)
        if (pane)
            keys.append(recorderKey(pane));
    m_recording->drainPorts(keys);
}

// ---- recording commands ----

void MainWindow::on_acFileRecordSession_triggered(bool checked)
{
    Q_UNUSED(checked);
    if (!m_recording->isActive())
        startRecording();
    else
        stopRecording();
    // Also takes the check mark back after a cancelled dialog.
    updateRecordingStatus();
}

void MainWindow::startRecording()
{
    if (m_recording->isActive())
        return;
    QSettings settings = replayStore();
    QString folder = settings.value(QStringLiteral("Replay/RecordingDirectory")).toString();
    if (folder.isEmpty())
        folder = defaultRecordingDirectory();
    const QString proposed = QDir(folder).filePath(
        QStringLiteral("VYN-%1.vynlog")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));

    int heldPorts = 0;
    qint64 heldEvents = 0;
    qint64 heldBytes = 0;
    qint64 earliest = 0;
    for (SerialPortWidget *pane : livePortWidgets()) {
        const SessionRecorder::Stats stats = pane->sessionRecorder().stats();
        if (stats.retainedEvents <= 0)
            continue;
        ++heldPorts;
        heldEvents += stats.retainedEvents;
        heldBytes += stats.retainedBytes;
        if (heldPorts == 1 || stats.firstUs < earliest)
            earliest = stats.firstUs;
    }
    RecordSessionDialog::Context context;
    context.path = proposed;
    if (heldEvents > 0)
        context.heldSummary =
            tr("%n port(s)", nullptr, heldPorts) + QLatin1String(", ") +
            tr("%1 since %2")
                .arg(dataSize(heldBytes),
                     QDateTime::fromMSecsSinceEpoch(earliest / 1000, Qt::LocalTime)
                         .toString(QStringLiteral("HH:mm")));
    context.includeHeld = settings.value(QStringLiteral("Replay/IncludeHeld"), true).toBool();
    context.partMiB = settings.value(QStringLiteral("Replay/PartMiB"), 100).toInt();

    RecordSessionDialog dialog(context, this);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    const SessionRecording::Options options = dialog.options();
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(QStringLiteral("Replay/RecordingDirectory"),
                       QFileInfo(options.path).absolutePath());
        store.setValue(QStringLiteral("Replay/PartMiB"), dialog.partMiB());
        store.setValue(QStringLiteral("Replay/IncludeHeld"), options.includeHeld);
    });

    // Exactly the files the user agreed to replace: one that appeared after the question
    // is not deleted unseen (the recording then refuses to overwrite it as a next part).
    // The first part is overwritten when it is opened.
    for (const QString &file : dialog.confirmedParts()) {
        if (file == options.path)
            continue;
        const QFileInfo info(file);
        if (!info.exists() && !info.isSymLink())
            continue; // already gone
        // QFile::remove unlinks a symbolic link itself, never its target.
        if (!QFile::remove(file)) {
            Prompts::instance().warning(
                this, tr("Record Session"),
                tr("Could not remove %1, part of the earlier recording (another program may "
                   "have it open). The recording was not started.")
                    .arg(QDir::toNativeSeparators(file)));
            return;
        }
    }

    QString error;
    if (!startRecordingTo(options, &error))
        Prompts::instance().warning(this, tr("Record Session"),
                                    tr("Could not start recording: %1").arg(error));
}

bool MainWindow::startRecordingTo(const SessionRecording::Options &options, QString *error)
{
    SessionRecording::Options completed = options;
    completed.appVersion = Config::appVersion();
    completed.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    completed.bookmarks = m_bookmarks;
    const bool started = m_recording->start(completed, error);
    if (started) {
        showStatusNotice(tr("Recording to %1.").arg(QDir::toNativeSeparators(completed.path)),
                         NoticeInfo);
        updateRecordingStatus();
    }
    return started;
}

void MainWindow::stopRecording()
{
    if (!m_recording->isActive())
        return;
    const QStringList parts = m_recording->parts();
    // A failure reaches the user through the recording's failed signal.
    if (m_recording->stop(QStringLiteral("stopped")) && !parts.isEmpty())
        showStatusNotice(tr("Recording saved: %1 (%2).")
                             .arg(QDir::toNativeSeparators(m_recording->currentPath()),
                                  dataSize(m_recording->bytesWritten())),
                         NoticeInfo);
    updateRecordingStatus();
}

void MainWindow::onRecordingFailed(const QString &message)
{
    const QString text = tr("Recording stopped: %1").arg(message);
    showStatusNotice(text, NoticeError);
    Prompts::instance().warning(this, tr("Record Session"), text);
}

void MainWindow::on_acFileAddBookmark_triggered()
{
    addBookmark();
}

void MainWindow::addBookmark()
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane)
        return;
    ReplayBookmark bookmark;
    bookmark.t = SessionClock::nowUs();
    bookmark.id = QStringLiteral("b%1").arg(m_bookmarkCounter);
    bookmark.name = tr("Bookmark %1").arg(m_bookmarkCounter);
    ++m_bookmarkCounter;

    if (m_recording->isActive()) {
        const QString key = recorderKey(pane);
        bookmark.port = m_recording->portId(key);
        if (bookmark.port.isEmpty()) {
            // A pane opened since the last poll is tracked once the recording has seen it.
            m_recording->poll();
            bookmark.port = m_recording->portId(key);
        }
    }
    if (bookmark.port.isEmpty())
        bookmark.port = pane->sessionPortInfo().id;

    m_bookmarks.append(bookmark);
    // The note is data of the recording, not a text of the program: never translated.
    pane->noteSession(QStringLiteral("Bookmark: %1").arg(bookmark.name));
    if (m_recording->isActive())
        m_recording->addBookmark(bookmark);
    showStatusNotice(
        tr("Bookmark %1 added at %2.")
            .arg(bookmark.name, QDateTime::fromMSecsSinceEpoch(bookmark.t / 1000, Qt::LocalTime)
                                    .toString(QStringLiteral("HH:mm:ss.zzz"))),
        NoticeInfo);
}

void MainWindow::updateRecordingStatus()
{
    if (!m_recording)
        return;
    const bool active = m_recording->isActive();
    ui->acFileRecordSession->setChecked(active);
    ui->acFileRecordSession->setText(active ? tr("Stop Recording") : tr("Record Session..."));
    m_recordingButton->setVisible(active);
    const QString recordingPath = active ? m_recording->currentPath() : QString();
    for (ReplayWindow *window : replayWindows())
        window->setRecordingPath(recordingPath);
    if (!active) {
        m_recordingStatusTimer->stop();
        return;
    }
    const qint64 seconds =
        std::max<qint64>(0, (m_recording->now() - m_recording->startedAt()) / 1000000);
    const QChar zero(QLatin1Char('0'));
    const QString elapsed = QStringLiteral("%1:%2:%3")
                                .arg(seconds / 3600, 2, 10, zero)
                                .arg((seconds / 60) % 60, 2, 10, zero)
                                .arg(seconds % 60, 2, 10, zero);
    m_recordingButton->setText(
        tr("● REC %1 · %2").arg(elapsed, dataSize(m_recording->bytesWritten())));
    m_recordingButton->setToolTip(
        tr("Recording to %1").arg(QDir::toNativeSeparators(m_recording->currentPath())));
    if (!m_recordingStatusTimer->isActive())
        m_recordingStatusTimer->start();
}

void MainWindow::showRecordingMenu()
{
    if (!m_recording->isActive())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("recordingMenu"));
    QAction *stop = menu.addAction(tr("Stop Recording"));
    QAction *bookmark = menu.addAction(tr("Add Bookmark"));
    QAction *folder = menu.addAction(tr("Show in Folder"));
    QAction *replay = menu.addAction(tr("Replay This Recording"));
    // The menu's bottom-left corner at the button's top-left corner.
    const QPoint at =
        m_recordingButton->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu.sizeHint().height());
    QAction *chosen = Prompts::instance().execMenu(&menu, at);
    // The recording may have ended while the menu was open.
    const QString path = m_recording->currentPath();
    if (chosen == stop) {
        stopRecording();
    } else if (chosen == bookmark) {
        addBookmark();
    } else if (chosen == folder) {
        if (m_showInFolder)
            m_showInFolder(QFileInfo(path).absolutePath());
    } else if (chosen == replay) {
        openRecording(path);
    }
}

// ---- replay ----

ReplayServices MainWindow::replayServices() const
{
    ReplayServices services;
    services.frameTemplates = m_frameTemplates;
    SerialPortWidget *focused = focusedPortWidget();
    services.displayFormat =
        focused ? focused->formatSettings() : SettingsService::defaultFormatSettings();
    services.appVersion = Config::appVersion();
    if (m_recording && m_recording->isActive())
        services.recordingPath = m_recording->currentPath();
    services.readSetting = ReplaySettings::storeReader();
    services.writeSetting = ReplaySettings::storeWriter();
    // A picture run changes the replay window's choices (its speed) for the picture only.
    if (screenshotRun())
        services.writeSetting = [](const QString &, const QVariant &) {};
    return services;
}

QList<ReplayWindow *> MainWindow::replayWindows() const
{
    QList<ReplayWindow *> windows;
    for (const QPointer<ReplayWindow> &window : m_replayWindows)
        if (window)
            windows.append(window);
    return windows;
}

ReplayWindow *MainWindow::openReplayWindow(const QString &path, bool temporary, QString *error,
                                           bool quiet)
{
    auto *window = new ReplayWindow(replayServices(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!window->openFile(path, temporary, error, quiet)) {
        delete window;
        return nullptr;
    }
    // The next part of a split recording opens in a window of its own.
    connect(window, &ReplayWindow::openRequested, this, &MainWindow::openRecording);
    m_replayWindows.removeAll(QPointer<ReplayWindow>());
    m_replayWindows.append(window);
    // Centred over this window and no larger than the screen leaves room for: a 1100 x 720
    // window placed by the platform can reach past a small screen's edge.
    ScreenFit::placeInside(window, this);
    window->show();
    window->raise();
    return window;
}

void MainWindow::on_acFileOpenRecording_triggered()
{
    openRecording(QString());
}

void MainWindow::openRecording(const QString &path)
{
    QString file = path;
    if (file.isEmpty()) {
        QSettings settings = replayStore();
        QString folder = settings.value(QStringLiteral("Replay/LastDirectory")).toString();
        if (folder.isEmpty())
            folder = settings.value(QStringLiteral("Replay/RecordingDirectory")).toString();
        if (folder.isEmpty())
            folder = defaultRecordingDirectory();
        file = Prompts::instance().openFileName(
            this, tr("Open Recording"), folder,
            tr("Recordings and session exports (*.vynlog *.jsonl);;All files (*)"));
        if (file.isEmpty())
            return;
        SettingsFile::update(settings, [&](QSettings &store) {
            store.setValue(QStringLiteral("Replay/LastDirectory"), QFileInfo(file).absolutePath());
        });
    }
    QString error;
    if (!openReplayWindow(file, false, &error, false))
        Prompts::instance().warning(this, tr("Open Recording"), error);
}

void MainWindow::on_acFileReplaySession_triggered()
{
    QString error;
    if (!replaySessionWindow(&error, false))
        Prompts::instance().information(this, tr("Replay This Session"), error);
}

ReplayWindow *MainWindow::replaySessionWindow(QString *error, bool quiet)
{
    const qint64 now = SessionClock::nowUs();
    QList<SessionExport::Source> sources;
    qint64 events = 0;
    for (SerialPortWidget *pane : livePortWidgets()) {
        if (!pane)
            continue;
        SessionExport::Source source;
        source.info = pane->sessionPortInfo();
        const std::deque<SessionEvent> &held = pane->sessionRecorder().events();
        source.events = QList<SessionEvent>(held.begin(), held.end());
        events += source.events.size();
        sources.append(std::move(source));
    }
    if (events == 0) {
        if (error)
            *error = tr("VYN holds nothing from this session to replay yet.");
        return nullptr;
    }

    // The session can hold what was typed into device consoles: the file in the shared
    // temporary folder is readable by its owner only (QTemporaryFile's 0600).
    QTemporaryFile temporary(
        QDir(temporaryFolder()).filePath(QStringLiteral("VYN-session-XXXXXX.vynlog")));
    temporary.setAutoRemove(false);
    if (!temporary.open()) {
        if (error)
            *error = tr("Could not write a temporary file: %1").arg(temporary.errorString());
        return nullptr;
    }
    SessionExport::Options options;
    options.timeZone = QTimeZone::systemTimeZone();
    options.textColumn = 0;
    options.hexData = true;
    options.appVersion = Config::appVersion();
    options.exportedAt = now;
    bool written = SessionExport::writeJsonl(&temporary, sources, options);
    if (written && !m_bookmarks.isEmpty()) {
        const QByteArray line =
            (Vynlog::bookmarksLine(m_bookmarks, now) + QLatin1Char('\n')).toUtf8();
        written = temporary.write(line) == line.size();
    }
    // A write the buffer still holds fails only here, not at close.
    written = written && temporary.flush();
    const QString fileName = temporary.fileName();
    const QString fileError = temporary.errorString();
    temporary.close();
    if (!written) {
        QFile::remove(fileName);
        if (error)
            *error = tr("Could not write a temporary file: %1").arg(fileError);
        return nullptr;
    }
    ReplayWindow *window = openReplayWindow(fileName, true, error, quiet);
    if (!window) {
        if (QFileInfo::exists(fileName))
            QFile::remove(fileName);
        return nullptr;
    }
    window->setDisplayName(
        tr("This Session (%1)").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
    return window;
}

void MainWindow::closeReplayWindows()
{
    for (ReplayWindow *window : replayWindows()) {
        window->setClosingWithApp(true);
        window->close();
    }
}

void MainWindow::removeStaleReplayFiles()
{
    // Only this user's own regular files of exactly our name, never through a link: the
    // folder is shared, and a name and an age alone would take in other people's files.
    const QString tempPath = QDir::tempPath();
    if (tempPath.isEmpty())
        return; // no temporary folder: never the working folder
    const QDir folder(tempPath);
    const QDateTime before = QDateTime::currentDateTime().addDays(-1);
    const uint me = uint(::geteuid());
    const QFileInfoList entries = folder.entryInfoList({QStringLiteral("VYN-session-*.vynlog")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : entries) {
        if (info.isSymLink() || !info.isFile() || info.ownerId() != me)
            continue;
        if (!temporaryReplayName().match(info.fileName()).hasMatch())
            continue;
        if (info.lastModified() >= before)
            continue;
        QFile::remove(info.absoluteFilePath());
    }
}
