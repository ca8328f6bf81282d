// The Live Sync label in the status bar: what this computer's ports are shared through
// (bridge listeners, Live Console, Live Relay, Live Share), coloured by how urgent it is.
#include "app/mainwindow.h"

#include "bridge/bridge_manager.h"
#include "bridge/rfc2217_quickshare_dialog.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QTextDocument>

// Gathers the bridge listeners and the live services into one list of states. A function set in
// m_onlineSeams replaces the window's own source, separately for each of the two.
QList<LiveSyncState> MainWindow::liveSyncStates() const
{
    QList<BridgeListenerInfo> listeners;
    BridgeManager *manager =
        m_onlineSeams.bridgeManager ? m_onlineSeams.bridgeManager() : m_bridgeManager;
    if (manager) {
        listeners = LiveSyncSources::bridgeListeners(*manager, [this](int index) {
            // The index comes from the bridge side, so it is checked against the ports in use, the
            // array size and an empty slot before it is used. A port that cannot be found gets an
            // empty name.
            if (index < 0 || index >= portCount || index >= kMaxPorts || !portWidgets[index])
                return QString();
            const Settings s = portWidgets[index]->settings();
            if (connectionModeIsRemoteSerial(connectionModeFromInt(s.mode)))
                return remoteSerialPortLabel(s);
            return s.name;
        });
    }
    const LiveServiceInfo service =
        m_onlineSeams.liveServices ? m_onlineSeams.liveServices() : liveServiceInfo();
    return LiveSyncSources::allStates(listeners, service);
}

// Each level has a darker shade for a light status bar and a brighter one for a dark bar. Inactive
// yields an invalid colour, which the caller takes as "keep the normal text colour".
QColor MainWindow::liveSyncAccent(LiveSyncLevel level) const
{
    const bool light = !statusBarIsDark();
    switch (level) {
    case LiveSyncLevel::Shared:
        return QColor(light ? "#b26a00" : "#f0a020");
    case LiveSyncLevel::InUse:
        return QColor(light ? "#e65100" : "#ff8a3d");
    case LiveSyncLevel::Problem:
        return QColor(light ? "#d32f2f" : "#ef5350");
    case LiveSyncLevel::Inactive:
        break;
    }
    return QColor();
}

void MainWindow::updateLiveSyncIndicator()
{
    if (!liveSyncLabel)
        return;
    const LiveSyncSummary summary = LiveSyncStatus::summarize(liveSyncStates());
    // An unchanged summary leaves the label alone. The valid flag makes the first call draw even
    // if the summary equals the default one.
    if (m_liveSyncShownValid && summary.level == m_liveSyncShown.level &&
        summary.headline == m_liveSyncShown.headline && summary.lines == m_liveSyncShown.lines &&
        summary.stopHints == m_liveSyncShown.stopHints)
        return;
    m_liveSyncShown = summary;
    m_liveSyncShownValid = true;
    ++m_liveSyncRefreshes;
    // The headline can carry a guest's name: shown as typed.
    liveSyncLabel->setTextFormat(Qt::PlainText);
    liveSyncLabel->setText(summary.headline);

    // Starting from a fresh palette drops the previous accent, so returning to Inactive restores
    // the inherited colour.
    QPalette palette;
    const QColor accent = liveSyncAccent(summary.level);
    if (accent.isValid())
        palette.setColor(QPalette::WindowText, accent);
    liveSyncLabel->setPalette(palette);

    QFont font = statusBar()->font();
    const bool strong =
        summary.level == LiveSyncLevel::InUse || summary.level == LiveSyncLevel::Problem;
    font.setWeight(strong ? QFont::Bold : QFont::Normal);
    liveSyncLabel->setFont(font);

    QStringList tip;
    tip << (summary.level != LiveSyncLevel::Inactive
                ? tr("Live Sync \u2014 %1").arg(summary.headline)
                : tr("Live Sync \u2014 nothing shared right now"));
    tip << summary.lines << summary.stopHints << tr("Click to share this machine's ports");
    // Guest names, share names and codes are outside text: shown as typed, never as markup.
    liveSyncLabel->setToolTip(Qt::convertFromPlainText(tip.join(QLatin1Char('\n'))));
    remeasureLiveSyncWidth();
}

// Keeps the label from changing width as it switches between the usual short words. It is a
// minimum, so a longer headline can still widen it.
void MainWindow::remeasureLiveSyncWidth()
{
    if (!liveSyncLabel)
        return;
    QFont font = statusBar()->font();
    // Measured in bold, the heavier weight the label uses for urgent levels, so the switch from
    // normal weight does not shift its neighbours.
    font.setWeight(QFont::Bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &word : {tr("Live Sync"), tr("Shared"), tr("In use"), tr("Not listening")})
        widest = qMax(widest, metrics.horizontalAdvance(word));
    // The indent is counted on both sides plus 2 pixels: a widest word of 80 with an indent of 4
    // gives 80 + 8 + 2 = 90.
    liveSyncLabel->setMinimumWidth(widest + 2 * liveSyncLabel->indent() + 2);
}
