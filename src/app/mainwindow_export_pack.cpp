// The window's diagnostic pack commands: the pack dialog, the file name and the progress
// dialog of Help > Export Diagnostic Pack, the dialog-free variant, and the gathering of the
// program's state (panes, bridges, account, computer) into the pack's Input, with the list
// of values the pack must redact.

#include "app/mainwindow.h"
#include "app/appearance.h"

#include "bridge/bridge_link.h"
#include "bridge/bridge_log.h"
#include "bridge/bridge_manager.h"
#include "cloud/account_session.h"
#include "export/diagnostic_pack.h"
#include "export/export_dialogs.h"
#include "export/zip_writer.h"
#include "port/config.h"
#include "port/file_write.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QJsonArray>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

// Each bridge capture contributes at most its last 1 MiB.
constexpr qint64 kCaptureTailBytes = 1048576;

QSettings *openAppStore()
{
    return new QSettings(QString::fromLatin1(AppId::kOrganisation),
                         QString::fromLatin1(AppId::kApplication));
}

// The local time as it goes into default file names.
QString packTimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QJsonObject bridgeConfigJson(const BridgeConfig &config, const QList<QString> &homeFolders)
{
    QJsonArray peers;
    for (const QString &peer : config.allowedPeers)
        peers.append(peer);
    return QJsonObject{
        {QStringLiteral("portA"), config.portA},
        {QStringLiteral("portB"), config.portB},
        {QStringLiteral("useBuiltinListener"), config.useBuiltinListener},
        {QStringLiteral("listenPort"), int(config.listenPort)},
        {QStringLiteral("listenAllInterfaces"), config.listenAllInterfaces},
        {QStringLiteral("direction"), int(config.direction)},
        {QStringLiteral("enabled"), config.enabled},
        {QStringLiteral("protocol"), int(config.protocol)},
        {QStringLiteral("fanout"), int(config.fanoutMode)},
        {QStringLiteral("udpTarget"), int(config.udpTargetMode)},
        {QStringLiteral("allowedPeers"), peers},
        {QStringLiteral("logEnabled"), config.logEnabled},
        {QStringLiteral("logHex"), config.logHex},
        {QStringLiteral("logFilePath"),
         DiagnosticPack::redactHome(config.logFilePath, homeFolders)},
    };
}

QJsonObject bridgeStatsJson(const BridgeStats &stats)
{
    return QJsonObject{
        {QStringLiteral("forwardedBytes"), double(stats.forwardedBytes)},
        {QStringLiteral("forwardedFrames"), double(stats.forwardedFrames)},
        {QStringLiteral("droppedBytes"), double(stats.droppedBytes)},
        {QStringLiteral("droppedFrames"), double(stats.droppedFrames)},
        {QStringLiteral("truncatedFrames"), double(stats.truncatedFrames)},
        {QStringLiteral("writeFailures"), double(stats.writeFailures)},
        {QStringLiteral("queuedBytes"), double(stats.queuedBytes)},
        {QStringLiteral("queuePeakBytes"), double(stats.queuePeakBytes)},
        {QStringLiteral("throttleEngagedMs"), double(stats.throttleEngagedMs)},
        {QStringLiteral("lastError"), stats.lastError},
    };
}

// The last 1 MiB of a bridge capture file. The path comes from settings or a project file
// that someone else may have written, so only a regular file that begins as a capture file
// does ("# Pelorin <version> bridge capture"); anything else, like a file that does not
// open, counts as unreadable (a device or a pipe could also block the read).
bool readCaptureTail(const QString &path, QByteArray *tail)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !BridgeLog::isHeaderLine(file.readLine(512)))
        return false;
    const qint64 size = file.size();
    if (!file.seek(size > kCaptureTailBytes ? size - kCaptureTailBytes : 0))
        return false;
    *tail = file.readAll();
    return true;
}

QString liveSyncPeer(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("rfc2217");
    case 1:
        return QStringLiteral("console");
    case 2:
        return QStringLiteral("relay");
    default:
        return QStringLiteral("share");
    }
}

QString liveSyncLevel(LiveSyncLevel level)
{
    switch (int(level)) {
    case 0:
        return QStringLiteral("off");
    case 1:
        return QStringLiteral("armed");
    case 2:
        return QStringLiteral("in-use");
    default:
        return QStringLiteral("attention");
    }
}

QString appearanceName(const QSettings &settings)
{
    // A stored text that is no number reads 0, the system's appearance.
    switch (Appearance::fromSetting(settings.value(QStringLiteral("Appearance"), 0).toInt())) {
    case AppearanceMode::Light:
        return QStringLiteral("light");
    case AppearanceMode::Dark:
        return QStringLiteral("dark");
    default:
        return QStringLiteral("system");
    }
}

QString defaultLoginName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

QList<MainWindow::DiagnosticInterface> systemInterfaces()
{
    QList<MainWindow::DiagnosticInterface> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        out.append(
            {iface.flags().testFlag(QNetworkInterface::IsLoopBack), iface.hardwareAddress()});
    return out;
}

// Where the snapshot's temporary folder goes first: a folder in memory where the system
// has one (the user's runtime folder, else /dev/shm). The settings API flushes the file
// to disk when it writes it, and on a busy disk that flush and the deletion took tens of
// milliseconds while the event loop waits for collection to end.
QStringList snapshotFolderTemplates()
{
    const QString name = QCoreApplication::applicationName().isEmpty()
                             ? QStringLiteral("qt_temp")
                             : QCoreApplication::applicationName();
    QStringList templates;
#ifdef Q_OS_LINUX
    for (const QString &base :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
        const QFileInfo info(base);
        if (!base.isEmpty() && info.isDir() && info.isWritable())
            templates.append(QDir(base).filePath(name + QStringLiteral("-XXXXXX")));
    }
#endif
    templates.append(QDir(QDir::tempPath()).filePath(name + QStringLiteral("-XXXXXX")));
    return templates;
}

// Writes the work space as a project file into a temporary folder and reads its keys
// back; empty when no folder can be made. The folder goes with its contents on return.
QMap<QString, QVariant> projectSnapshot(const std::function<void(const QString &)> &writer,
                                        const QString &fileName)
{
    QMap<QString, QVariant> values;
    std::unique_ptr<QTemporaryDir> made;
    for (const QString &pattern : snapshotFolderTemplates()) {
        made = std::make_unique<QTemporaryDir>(pattern);
        if (made->isValid())
            break;
    }
    QTemporaryDir &folder = *made;
    if (!folder.isValid() || !writer)
        return values;
    const QString path = folder.filePath(fileName);
    writer(path);
    QSettings file(path, QSettings::IniFormat);
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

} // namespace

std::function<void(const QString &)> MainWindow::packProjectWriter()
{
    if (m_packSeams.writeProject)
        return m_packSeams.writeProject;
    // The work space as a project file, without a progress window or event processing.
    return [this](const QString &path) { writeSettingFile(path, false); };
}

QStringList MainWindow::diagnosticSecrets() const
{
    QStringList secrets;
    const auto add = [&secrets](const QString &value) {
        if (!value.isEmpty() && !secrets.contains(value))
            secrets.append(value);
    };
    const std::unique_ptr<QSettings> settings(openAppStore());
    for (const char *key :
         {"ValueD", "AccountUserId", "AccountEmail", "AccountUsername", "AccountRefreshToken"}) {
        const QString value = settings->value(QString::fromLatin1(key)).toString();
        // A signed-out profile stores the user id 0, which names nobody.
        if (qstrcmp(key, "AccountUserId") == 0 && value == QLatin1String("0"))
            continue;
        add(value);
    }
    const QList<DiagnosticInterface> interfaces =
        m_packSeams.interfaces ? m_packSeams.interfaces() : systemInterfaces();
    for (const DiagnosticInterface &iface : interfaces) {
        if (iface.loopback)
            continue;
        const QString address = iface.hardwareAddress.toUpper();
        QString bare = address;
        bare.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
        if (bare.isEmpty() || bare.count(QLatin1Char('0')) == bare.size())
            continue;
        add(bare);
        add(QString(address).replace(QLatin1Char(':'), QLatin1Char('-')));
        add(QString(address).replace(QLatin1Char('-'), QLatin1Char(':')));
    }
    // The stored refresh token is at most a scrambled form and the access token, the
    // relay codes and passcodes and the guest shares are not stored at all, so the values
    // the program holds are added too.
    const AccountSession *account = AccountSession::instance();
    add(account->email());
    add(account->username());
    add(account->accessToken());
    add(account->refreshToken());
    if (account->userId() != 0)
        add(QString::number(account->userId()));
    for (SerialPortWidget *pane : livePortWidgets()) {
        const Settings s = pane->settings();
        add(s.relayInviteCode);
        add(s.relayPasscode);
    }
    const QStringList guest =
        m_packSeams.guestSecrets ? m_packSeams.guestSecrets() : guestSecrets();
    for (const QString &value : guest)
        add(value);
    return secrets;
}

DiagnosticPack::Input MainWindow::collectDiagnosticInput(const DiagnosticPack::Options &options)
{
    DiagnosticPack::Input input;
    input.createdAt = QDateTime::currentDateTime();
    input.timeZone = QTimeZone::systemTimeZone();
    input.appVersion = Config::appVersion();
    input.options = options;

    const QString home = m_packSeams.homePath ? m_packSeams.homePath() : QDir::homePath();
    input.homeFolders = {home};
    const QString folderName = QDir(home).dirName();
    if (!folderName.isEmpty())
        input.userNames.append(folderName);
    const QString login = m_packSeams.loginName ? m_packSeams.loginName() : defaultLoginName();
    if (!login.isEmpty() && !input.userNames.contains(login))
        input.userNames.append(login);
    input.hostNames = {m_packSeams.hostName ? m_packSeams.hostName() : QHostInfo::localHostName()};
    input.identifiers = diagnosticSecrets();

    const std::shared_ptr<QSettings> store(openAppStore());
    DiagnosticPack::Environment &env = input.environment;
    env.appName = QStringLiteral("Pelorin");
    env.appVersion = Config::appVersion();
    env.appBuild = Config::buildTag();
    env.channel = QStringLiteral("DIRECT").toLower();
    env.qtRuntime = QString::fromLatin1(qVersion());
    env.qtBuild = QStringLiteral(QT_VERSION_STR);
    env.os = QSysInfo::prettyProductName();
    env.osType = QSysInfo::productType();
    env.osVersion = QSysInfo::productVersion();
    env.kernelType = QSysInfo::kernelType();
    env.kernelVersion = QSysInfo::kernelVersion();
    env.cpuArch = QSysInfo::currentCpuArchitecture();
    env.buildAbi = QSysInfo::buildAbi();
    env.locale = QLocale::system().name();
    env.uiLanguage = uiLanguageTag();
    env.appearance = appearanceName(*store);
    const QList<QScreen *> screens = QGuiApplication::screens();
    env.screens = int(screens.size());
    for (const QScreen *screen : screens)
        env.screenScales.append(screen->devicePixelRatio());
    env.signedIn = AccountSession::instance()->isSignedIn();
    env.uptimeSeconds =
        m_startTime.isValid() ? m_startTime.secsTo(QDateTime::currentDateTime()) : 0;
    env.portCount = portCount;
    env.layout = tabbedLayout ? QStringLiteral("tabs") : QStringLiteral("grid");
    env.createdAt = input.createdAt;

    // One store shared by every copy of the reader (the plan keeps one).
    input.readPreference = [store](const QString &key) {
        return store->contains(key) ? store->value(key) : QVariant();
    };

    if (options.project)
        input.projectValues = projectSnapshot(packProjectWriter(), QStringLiteral("project.vyn"));

    for (const SerialPortListing &port : listUsableSerialPorts()) {
        DiagnosticPack::SerialPortEntry entry;
        entry.portName = port.portName();
        entry.description = port.description();
        entry.manufacturer = port.manufacturer();
        entry.systemLocation = port.systemLocation();
        entry.vid = port.hasVendorIdentifier() ? int(port.vendorIdentifier()) : -1;
        entry.pid = port.hasProductIdentifier() ? int(port.productIdentifier()) : -1;
        input.serialPorts.append(entry);
    }
    for (const LiveSyncState &row : liveSyncStates())
        input.liveSync.append(
            {liveSyncPeer(row.kind), liveSyncLevel(row.level), row.sharedCount, row.inUseCount});

    const QList<SerialPortWidget *> panes = livePortWidgets();
    for (int i = 0; i < panes.size(); ++i) {
        SerialPortWidget *pane = panes.at(i);
        DiagnosticPack::PortSnapshot snapshot;
        snapshot.index = i;
        snapshot.info = pane->sessionPortInfo();
        snapshot.open = pane->portIsOpen();
        const QJsonObject counters = pane->consoleSnapshot();
        snapshot.rxBytes = qint64(counters.value(QLatin1String("rx_bytes")).toDouble());
        snapshot.txBytes = qint64(counters.value(QLatin1String("tx_bytes")).toDouble());
        snapshot.bridged = pane->bridgeActive();
        snapshot.autoReplyRules = int(pane->autoReplyConfig().rules.size());
        snapshot.plotVisible = pane->plotVisible();
        DiagnosticPack::fillTraffic(snapshot, pane->sessionRecorder(), options);
        if (options.sequences)
            snapshot.sequenceRuns = pane->sequenceReportLog().runs;
        input.ports.append(snapshot);
    }

    if (m_bridgeManager) {
        const QList<BridgeConfig> configs = m_bridgeManager->configs();
        for (int i = 0; i < configs.size(); ++i) {
            const BridgeConfig &config = configs.at(i);
            DiagnosticPack::BridgeSnapshot bridge;
            bridge.name = config.name;
            bridge.config = bridgeConfigJson(config, input.homeFolders);
            if (const BridgeLink *link = m_bridgeManager->linkAt(i)) {
                bridge.statsAToB = bridgeStatsJson(link->statsAToB());
                bridge.statsBToA = bridgeStatsJson(link->statsBToA());
            }
            if (options.bridgeCaptures && config.logEnabled && !config.logFilePath.isEmpty())
                bridge.captureUnreadable =
                    !readCaptureTail(config.logFilePath, &bridge.captureTail);
            input.bridges.append(bridge);
        }
    }
    return input;
}

bool MainWindow::writeDiagnosticPack(const QString &path, DiagnosticPack::Options options,
                                     QString *error, const std::function<bool(int, int)> &progress)
{
    // Every pack takes each port's whole session record.
    options.trafficLimitPerPort = 0;
    DiagnosticPack::Plan plan;
    {
        // The plan holds copies of all it needs, so the input goes at once.
        const DiagnosticPack::Input input = collectDiagnosticInput(options);
        plan = DiagnosticPack::plan(input);
    }
    FileWrite::Target file(path);
    QString reason;
    if (!file.open(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    ZipWriter zip(&file.device());
    QString writeError;
    if (!DiagnosticPack::write(plan, zip, QDateTime::currentDateTime(), &writeError, progress)) {
        file.cancel();
        if (error)
            *error = writeError;
        return false;
    }
    // Flushed before the rename: an archive's last bytes held in the file's buffer could
    // otherwise fail unseen and the cut archive be renamed into place.
    if (!file.commit(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

bool MainWindow::exportDiagnosticPackTo(const QString &path, const DiagnosticPack::Options &options,
                                        QString *error)
{
    return writeDiagnosticPack(path, options, error, {});
}

void MainWindow::exportDiagnosticPack()
{
    DiagnosticPack::Options options;
    bool accepted = false;
    if (m_packSeams.runDialog) {
        accepted = m_packSeams.runDialog(&options);
    } else {
        DiagnosticPackDialog dialog(this);
        accepted = Prompts::instance().execDialog(&dialog) == QDialog::Accepted;
        if (accepted)
            options = dialog.options();
    }
    if (!accepted)
        return;

    const QString name = QStringLiteral("VYN-diagnostic-%1.zip").arg(packTimeStamp());
    const QString file = Prompts::instance().saveFileName(
        this, tr("Export Diagnostic Pack"), QDir(ExportDialogs::lastDirectory()).filePath(name),
        tr("Zip archives (*.zip)"));
    if (file.isEmpty())
        return;
    ExportDialogs::rememberDirectory(file);

    QProgressDialog progressDialog(tr("Collecting diagnostic data..."), tr("Cancel"), 0, 100, this);
    progressDialog.setWindowModality(Qt::WindowModal);
    progressDialog.setMinimumDuration(300);
    const auto progress = [&progressDialog](int done, int total) {
        progressDialog.setMaximum(total);
        progressDialog.setValue(done);
        QCoreApplication::processEvents();
        return !progressDialog.wasCanceled();
    };
    QString error;
    const bool saved = writeDiagnosticPack(file, options, &error, progress);
    progressDialog.reset();

    const QString shown = QDir::toNativeSeparators(file);
    if (saved) {
        const QString size =
            QLocale().formattedDataSize(QFileInfo(file).size(), 2, QLocale::DataSizeIecFormat);
        QMessageBox box(QMessageBox::Information, tr("Export Diagnostic Pack"),
                        tr("Saved %1 (%2).").arg(shown, size), QMessageBox::NoButton, this);
        QPushButton *showButton = box.addButton(tr("Show in Folder"), QMessageBox::ActionRole);
        box.addButton(QMessageBox::Ok);
        Prompts::instance().execDialog(&box);
        if (box.clickedButton() == showButton) {
            const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
            if (m_packSeams.showInFolder)
                m_packSeams.showInFolder(folder);
            else
                QDesktopServices::openUrl(folder);
        }
        return;
    }
    if (error == QLatin1String("cancelled"))
        return;
    Prompts::instance().warning(this, tr("Export Diagnostic Pack"),
                                tr("Could not save %1: %2").arg(shown, error));
}

QStringList MainWindow::projectKeysForTest()
{
    return projectSnapshot(packProjectWriter(), QStringLiteral("keys.vyn")).keys();
}

void MainWindow::on_acHelpDiagnosticPack_triggered()
{
    exportDiagnosticPack();
}
