/*
 * Shows a manager's bridges as rows, with figures and a traffic graph for the selected one.
 * refreshList rebuilds the rows and ends in onSelectionChanged, which runs refreshStats; a
 * one-second timer also runs refreshStats, which updates texts in place and keeps the rows. The
 * row number is the shared key: row i, configuration i and linkAt(i) have to mean the same bridge,
 * so the list is rebuilt whenever the manager signals a change and after each command that adds,
 * edits or deletes. Adding and editing show the manager's error and reopen the form until it is
 * accepted or cancelled.
 */
#include "bridge/bridgedialog.h"

#include "bridge/bridge_manager.h"
#include "ui/prompts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// The unit is chosen before rounding: 1536 gives "1.5 KB", and 1048575, one byte below the MB
// limit, gives "1024.0 KB".
QString formatBridgeBytes(qint64 n)
{
    if (n < 1024)
        return QStringLiteral("%1 B").arg(n);
    if (n < 1048576)
        return QStringLiteral("%1 KB").arg(double(n) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(n) / 1048576.0, 0, 'f', 1);
}

BridgeSparkline::BridgeSparkline(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(48);
}

void BridgeSparkline::setSamples(const QList<BridgeLink::Sample> &samples)
{
    m_samples = samples;
    // Only schedules a repaint; the stored copy is what paintEvent reads later.
    update();
}

QSize BridgeSparkline::sizeHint() const
{
    return QSize(360, 56);
}

void BridgeSparkline::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (m_samples.isEmpty()) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawText(rect(), Qt::AlignCenter, BridgeDialog::tr("No traffic yet"));
        return;
    }
    // Starting at 1 keeps the divisions below valid when all samples are zero. Both directions
    // share this one scale, so bars above and below the line can be compared directly.
    qint64 scale = 1;
    for (const BridgeLink::Sample &s : m_samples)
        scale = std::max({scale, s.aToB, s.bToA});
    // Whole pixels per sample: a width of 360 gives 3, so 120 samples fill it exactly. Below 120
    // the division would give 0 and the bars would vanish, hence the floor of 1.
    const int barWidth = w >= 240 ? w / 120 : 1;
    const int mid = h / 2;
    const QColor aToB(0x2e, 0x86, 0xc1);
    const QColor bToA(0x28, 0xb4, 0x63);
    QColor dropped(0xc0, 0x39, 0x2b);
    dropped.setAlpha(90);
    // Aligns the last sample with the right edge. A short list leaves space on the left; a list
    // too long for the width starts at a negative x and its first samples are clipped.
    int x = w - barWidth * int(m_samples.size());
    for (const BridgeLink::Sample &s : m_samples) {
        // The product is formed in 64 bits before dividing. At height 56 mid is 28, so the largest
        // sample gets 26 pixels and half of it 13; an amount too small for one pixel becomes 0 and
        // is not drawn.
        const int up = int(s.aToB * qint64(mid - 2) / scale);
        const int down = int(s.bToA * qint64(mid - 2) / scale);
        if (up > 0)
            painter.fillRect(x, mid - up, barWidth, up, aToB);
        if (down > 0)
            painter.fillRect(x, mid, barWidth, down, bToA);
        // Painted after the bars of the same second and over the full height; the colour is
        // translucent, so the bars stay visible through it.
        if (s.dropped >= 1)
            painter.fillRect(x, 0, barWidth, h, dropped);
        x += barWidth;
    }
    // Drawn last so that neither bars nor red bands cover the middle line.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, mid, w, mid);
}

BridgeDialog::BridgeDialog(BridgeManager *manager, const QList<QString> &portNames, QWidget *parent)
    : QDialog(parent), m_manager(manager), m_portNames(portNames)
{
    setWindowTitle(tr("Bridges"));
    resize(760, 420);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("bridgeList"));
    m_list->setRootIsDecorated(false);
    // refreshList and refreshStats address these columns by number, so a reordering has to be
    // carried through both; column 5 is the status.
    m_list->setColumnCount(6);
    m_list->setHeaderLabels(
        {tr("On"), tr("Name"), tr("End A"), QString(), tr("End B"), tr("Status")});
    m_list->header()->setStretchLastSection(true);

    m_stats = new QLabel(this);
    m_stats->setObjectName(QStringLiteral("bridgeStats"));
    // The text built in refreshStats is HTML, so strings that come from a link have to be escaped
    // before they go in.
    m_stats->setTextFormat(Qt::RichText);
    m_stats->setWordWrap(true);

    m_sparkline = new BridgeSparkline(this);
    m_sparkline->setObjectName(QStringLiteral("bridgeSparkline"));
    m_sparkline->setToolTip(tr("Last two minutes. Above the line: A to B. Below: B to A. Red "
                               "bands mark seconds where data was dropped."));

    m_arbiterLine = new QLabel(this);
    m_arbiterLine->setObjectName(QStringLiteral("arbiterLine"));
    m_arbiterLine->setWordWrap(true);
    m_arbiterLine->hide();
    m_throttleNote = new QLabel(this);
    m_throttleNote->setObjectName(QStringLiteral("throttleNote"));
    m_throttleNote->setWordWrap(true);
    m_throttleNote->hide();

    m_add = new QPushButton(tr("New..."), this);
    m_edit = new QPushButton(tr("Edit..."), this);
    m_remove = new QPushButton(tr("Delete"), this);
    m_resume = new QPushButton(tr("Resume"), this);
    // Stays hidden until refreshStats finds the selected link suspended.
    m_resume->hide();
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_resume);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_stats);
    layout->addWidget(m_sparkline);
    layout->addWidget(m_arbiterLine);
    layout->addWidget(m_throttleNote);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &BridgeDialog::onAdd);
    connect(m_edit, &QPushButton::clicked, this, &BridgeDialog::onEdit);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &BridgeDialog::onEdit);
    connect(m_remove, &QPushButton::clicked, this, &BridgeDialog::onRemove);
    connect(m_resume, &QPushButton::clicked, this, &BridgeDialog::onResume);
    connect(m_list, &QTreeWidget::currentItemChanged, this, &BridgeDialog::onSelectionChanged);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (m_manager)
        connect(m_manager, &BridgeManager::linksChanged, this, &BridgeDialog::refreshList);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &BridgeDialog::refreshStats);
    m_timer->start();
    // Has to come after all widgets are created, because the rebuild ends in onSelectionChanged,
    // which uses the buttons, labels and graph.
    refreshList();
}

// Follows the current item, and returns -1 when there is none; callers test for that before they
// use the row as an index into the manager.
int BridgeDialog::selectedRow() const
{
    QTreeWidgetItem *item = m_list->currentItem();
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

BridgeConfig BridgeDialog::suggestedConfig() const
{
    // The record's own defaults are a new bridge's starting values; the name and end B
    // depend on what exists already.
    BridgeConfig c;
    const int count = m_manager ? int(m_manager->configs().size()) : 0;
    c.name = tr("Bridge %1").arg(count + 1);
    c.portA = 0;
    // With fewer than two ports both ends are 0; onAdd turns that case away before it asks for a
    // suggestion.
    c.portB = m_portNames.size() >= 2 ? 1 : 0;
    return c;
}

void BridgeDialog::refreshList()
{
    // Has to be read before clear() discards the current item.
    const int remembered = selectedRow();
    {
        // No selection signals while the rows are rebuilt; the last step runs the handler.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        const QList<BridgeConfig> configs =
            m_manager ? m_manager->configs() : QList<BridgeConfig>();
        const auto portName = [this](int index) {
            // A configuration may name a port index that is not in the list; its cell then stays
            // empty.
            return index >= 0 && index < m_portNames.size() ? m_portNames.at(index) : QString();
        };
        for (int i = 0; i < configs.size(); ++i) {
            const BridgeConfig &c = configs.at(i);
            auto *item = new QTreeWidgetItem(m_list);
            item->setText(0, c.enabled ? QString(QChar(0x2713)) : QString());
            item->setText(1, c.name.isEmpty() ? tr("(unnamed)") : c.name);
            item->setText(2, portName(c.portA));
            switch (int(c.direction)) {
            case 0:
                item->setText(3, QString(QChar(0x2192)));
                break;
            case 1:
                item->setText(3, QString(QChar(0x2190)));
                break;
            case 2:
                item->setText(3, QString(QChar(0x21C4)));
                break;
            default:
                break;
            }
            // With the built-in listener, end B is a TCP port number and portB is not shown.
            item->setText(4, c.useBuiltinListener ? tr("TCP :%1 (built-in)").arg(c.listenPort)
                                                  : portName(c.portB));
            // No null check on the manager is needed here: without one the configuration list is
            // empty and the loop body does not run.
            const BridgeLink *link = m_manager->linkAt(i);
            item->setText(5, link ? bridgeStateText(link->state()) : QString());
        }
        const int rows = m_list->topLevelItemCount();
        // The selection is kept by position, not by bridge. After row 1 of 3 is deleted, the
        // bridge that moved up into row 1 is selected; after the last row is deleted, the first
        // one is.
        if (remembered >= 0 && remembered < rows)
            m_list->setCurrentItem(m_list->topLevelItem(remembered));
        else if (rows > 0)
            m_list->setCurrentItem(m_list->topLevelItem(0));
    }
    for (int column = 0; column < m_list->columnCount(); ++column)
        m_list->resizeColumnToContents(column);
    // Called directly because the blocker swallowed the selection signal. It also covers the empty
    // list, where it disables the commands and clears the panel.
    onSelectionChanged();
}

void BridgeDialog::refreshStats()
{
    if (!m_manager)
        return;
    // The status is refreshed for each row that has a link, not just the selected one; the rest of
    // the function deals with the selection alone.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (const BridgeLink *link = m_manager->linkAt(i))
            m_list->topLevelItem(i)->setText(5, bridgeStateText(link->state()));
    }
    const int row = selectedRow();
    const BridgeLink *link = row >= 0 ? m_manager->linkAt(row) : nullptr;
    if (!link)
        return;

    const BridgeStats &ab = link->statsAToB();
    const BridgeStats &ba = link->statsBToA();
    // A drop in either direction colours both drop figures, since they share one placeholder.
    const bool anyDropped = ab.droppedBytes + ba.droppedBytes >= 1;
    // The first arg() call fills %1 to %8 together. The second then takes the lowest numbers left:
    // the colour goes to both places of %9 and the B to A drop count to %10.
    QString text =
        tr("<b>%1</b><br/>A→B&nbsp; %2 &nbsp; %3/s &nbsp; queue %4 &nbsp; <span "
           "style='color:%9'>dropped %5</span><br/>B→A&nbsp; %6 &nbsp; %7/s &nbsp; queue %8 "
           "&nbsp; <span style='color:%9'>dropped %10</span>")
            .arg(link->stateDetail().toHtmlEscaped(), formatBridgeBytes(ab.forwardedBytes),
                 formatBridgeBytes(link->lastSecondAToB()), formatBridgeBytes(ab.queuedBytes),
                 formatBridgeBytes(ab.droppedBytes), formatBridgeBytes(ba.forwardedBytes),
                 formatBridgeBytes(link->lastSecondBToA()), formatBridgeBytes(ba.queuedBytes))
            .arg(anyDropped ? QStringLiteral("#c0392b") : QStringLiteral("palette(text)"),
                 formatBridgeBytes(ba.droppedBytes));

    m_sparkline->setSamples(link->samples());

    if (link->config().fanoutMode == FanoutMode::TakeTurns) {
        if (link->arbiterIdleBecauseSinglePeer())
            m_arbiterLine->setText(tr("ⓘ Taking turns is configured, but neither end accepts "
                                      "several clients, so there is nothing to arbitrate."));
        else
            m_arbiterLine->setText(tr("Taking turns: %1 waiting, %2 unanswered, %3 dropped")
                                       .arg(link->arbiterQueuedRequests())
                                       .arg(link->arbiterTimedOutRequests())
                                       .arg(link->arbiterDroppedRequests()));
        m_arbiterLine->show();
    } else {
        m_arbiterLine->hide();
    }

    // Appended before the label is set below, so the error appears as one more line under the
    // figures.
    if (!link->captureError().isEmpty())
        text += tr("<br/><span style='color:#c0392b'>Capture stopped: %1</span>")
                    .arg(link->captureError().toHtmlEscaped());
    m_stats->setText(text);

    if (link->sourceThrottleUnavailable()) {
        m_throttleNote->setText(tr("ⓘ One end cannot be slowed down (a serial port without flow "
                                   "control, or UDP). If the buffer fills, the newest data is "
                                   "dropped and counted above."));
        m_throttleNote->show();
    } else {
        m_throttleNote->hide();
    }
    m_resume->setVisible(link->isSuspended());
}

void BridgeDialog::onAdd()
{
    if (m_portNames.size() < 2) {
        Prompts::instance().information(
            this, tr("Bridges"),
            tr("A bridge joins two ports; add a second port first (Edit > Add Port)."));
        return;
    }
    // One editor serves all attempts, so what the user typed is still there after a refusal.
    BridgeEditDialog editor(m_portNames, suggestedConfig(), this);
    for (;;) {
        if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
            return;
        const BridgeConfig config = editor.config();
        // Asked before the link is added, while the manager does not yet hold this configuration,
        // but shown only once the addition succeeds. It informs and does not block.
        const QString fanIn = m_manager->fanInWarning(config, -1);
        QString error;
        if (m_manager->addLink(config, &error)) {
            if (!fanIn.isEmpty())
                Prompts::instance().warning(this, tr("Bridges"), fanIn);
            break;
        }
        Prompts::instance().warning(this, tr("Bridges"), error);
    }
    refreshList();
}

void BridgeDialog::onEdit()
{
    const int row = selectedRow();
    if (row < 0 || !m_manager)
        return;
    const QList<BridgeConfig> configs = m_manager->configs();
    // The row comes from the list widget, so it is checked against the manager's current
    // configurations before it is used as an index.
    if (row >= configs.size())
        return;
    BridgeEditDialog editor(m_portNames, configs.at(row), this);
    for (;;) {
        if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
            return;
        QString error;
        // A refusal keeps the loop going with the same editor; cancelling leaves without updating
        // the manager.
        if (m_manager->updateLink(row, editor.config(), &error))
            break;
        Prompts::instance().warning(this, tr("Bridges"), error);
    }
    refreshList();
}

void BridgeDialog::onRemove()
{
    const int row = selectedRow();
    if (row < 0 || !m_manager)
        return;
    m_manager->removeLink(row);
    refreshList();
}

void BridgeDialog::onResume()
{
    const int row = selectedRow();
    BridgeLink *link = row >= 0 && m_manager ? m_manager->linkAt(row) : nullptr;
    if (!link)
        return;
    link->resume();
    // Rows and configurations are unchanged, so refreshing the texts is enough; this also hides
    // the button once the link is no longer suspended.
    refreshStats();
}

void BridgeDialog::onSelectionChanged()
{
    const int row = selectedRow();
    if (row >= 0) {
        m_edit->setEnabled(true);
        m_remove->setEnabled(true);
        refreshStats();
        return;
    }
    // Without a selection refreshStats returns before it touches the panel, so everything that
    // described the previous bridge is cleared or hidden here.
    m_edit->setEnabled(false);
    m_remove->setEnabled(false);
    m_stats->clear();
    m_sparkline->setSamples({});
    m_arbiterLine->hide();
    m_throttleNote->hide();
    m_resume->hide();
}
