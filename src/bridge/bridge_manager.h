#pragma once

#include "bridge/bridge_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class BridgeLink;
class PortEndpoint;
class SerialPortWidget;

// The one owner of a main window's bridges: the configurations in the user's order, one
// port end per pane, and one link per configuration with the built-in TCP listener of a
// listener bridge. It checks every configuration before accepting it, rebuilds the links
// when the panes or the whole list change, tells each pane whether an enabled bridge uses
// it, and answers the questions of the bridge badges. Discarded links are deleted later,
// never inside a call they are still running.
class BridgeManager : public QObject
{
    Q_OBJECT

public:
    // How a pane is told whether a bridge uses it (by default its setBridgeActive).
    using PaneStateApplier = std::function<void(SerialPortWidget *pane, bool active,
                                                FanoutMode fanout, const QStringList &allowed)>;

    explicit BridgeManager(QObject *parent = nullptr);
    ~BridgeManager() override;

    void setPorts(const QList<SerialPortWidget *> &panes);
    // Replaces every configuration (start-up and project loading). Restored bridges come in
    // switched off, so nothing opens or listens until the user enables one; the result is
    // how many of the kept bridges were stored enabled, for the caller to tell the user.
    int setConfigs(const QList<BridgeConfig> &list);
    bool validate(const BridgeConfig &config, int skipIndex, QString *reason) const;
    bool addLink(const BridgeConfig &config, QString *reason);
    bool updateLink(int index, const BridgeConfig &config, QString *reason);
    void removeLink(int index);
    QString fanInWarning(const BridgeConfig &config, int skipIndex) const;
    QList<BridgeConfig> configs() const { return m_configs; }
    BridgeLink *linkAt(int index) const;
    PortEndpoint *endpointFor(int index) const;
    QStringList remoteClientsForPort(int index) const;
    QString badgeTextForPort(int index) const;
    void refreshAll();
    // Replaces how panes are told their bridge state (tests record it); an empty function
    // restores the pane's own setBridgeActive.
    void setPaneStateApplier(PaneStateApplier applier);

signals:
    void linksChanged();
    void statsChanged();
    void message(const QString &text);
    void badgesChanged();

private:
    BridgeLink *createLink(const BridgeConfig &config);
    // Opens the ends the configuration asks for and starts the link.
    void startLink(BridgeLink *link);
    void clearLinks();
    void rebuildLinks();
    void applyPortBridgeState();
    bool pruneConfigsForPortCount();
    void closeBuiltinListener(BridgeLink *link);
    void discardLink(BridgeLink *link);

    QList<BridgeConfig> m_configs;
    QList<BridgeLink *> m_links;
    QList<PortEndpoint *> m_endpoints;
    // A pane list has been handed over; until then nothing is pruned and no link exists.
    bool m_portsKnown = false;
    PaneStateApplier m_paneStateApplier;
};
