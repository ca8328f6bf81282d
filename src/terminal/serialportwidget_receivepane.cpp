// The receive pane assembly: the column around the receive view (badges, bars, find bar,
// frames panel, plot panel) and its wiring to the pane.
#include "terminal/serialportwidget.h"

#include "automation/sequence_bar.h"
#include "decode/decode_runner.h"
#include "decode/frames_panel.h"
#include "plot/plot_panel.h"
#include "terminal/receive_find_bar.h"
#include "transfer/filetransferbar.h"

#include "ui_serialportwidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

void SerialPortWidget::setupReceiveFindBar()
{
    QSplitter *dataSplitter = ui->splitter_data;
    const int viewIndex = dataSplitter->indexOf(ui->textBrowser);

    auto *receivePane = new QWidget(dataSplitter);
    receivePane->setObjectName(QStringLiteral("receivePane"));
    auto *paneLayout = new QVBoxLayout(receivePane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(4);

    m_findBar = new ReceiveFindBar(ui->textBrowser, this, receivePane);

    // The bridge badge; the pane's event filter shows or hides its close button when the
    // bar is clicked.
    m_bridgeBadgeBar = new QWidget(receivePane);
    m_bridgeBadgeBar->setObjectName(QStringLiteral("bridgeBadgeBar"));
    m_bridgeBadgeBar->setAttribute(Qt::WA_StyledBackground);
    m_bridgeBadgeBar->hide();
    m_bridgeBadgeBar->setCursor(Qt::PointingHandCursor);
    auto *badgeLayout = new QHBoxLayout(m_bridgeBadgeBar);
    badgeLayout->setContentsMargins(6, 2, 4, 2);
    badgeLayout->setSpacing(4);
    m_bridgeBadgeLabel = new QLabel(m_bridgeBadgeBar);
    m_bridgeBadgeLabel->setObjectName(QStringLiteral("bridgeBadgeLabel"));
    badgeLayout->addWidget(m_bridgeBadgeLabel, 1);
    m_bridgeBadgeCloseButton = new QToolButton(m_bridgeBadgeBar);
    m_bridgeBadgeCloseButton->setObjectName(QStringLiteral("bridgeBadgeCloseButton"));
    m_bridgeBadgeCloseButton->setText(QStringLiteral("\u2715"));
    m_bridgeBadgeCloseButton->setAutoRaise(true);
    m_bridgeBadgeCloseButton->setToolTip(tr("Stop bridging this port"));
    m_bridgeBadgeCloseButton->hide();
    badgeLayout->addWidget(m_bridgeBadgeCloseButton);
    connect(m_bridgeBadgeCloseButton, &QToolButton::clicked, this,
            &SerialPortWidget::bridgeCloseRequested);
    m_bridgeBadgeBar->installEventFilter(this);

    m_autoReplyBadge = new QLabel(receivePane);
    m_autoReplyBadge->setObjectName(QStringLiteral("autoReplyBadge"));
    m_autoReplyBadge->hide();
    m_autoReplyBadge->setCursor(Qt::PointingHandCursor);
    // A click on it asks for the rules' editor (the pane's event filter).
    m_autoReplyBadge->installEventFilter(this);

    // The sequence bar; it is bound to the sequence runner once the runners exist.
    m_sequenceBar = new SequenceBar(receivePane);
    connect(m_sequenceBar, &SequenceBar::stopRequested, this, &SerialPortWidget::stopSequence);

    setupTransferBar(receivePane);

    // The decode runner hears received and sent data before the runners connected later.
    m_decodeRunner = new DecodeRunner(this);
    connect(this, &SerialPortWidget::rxTapped, m_decodeRunner, &DecodeRunner::ingestRx);
    connect(this, &SerialPortWidget::txTapped, m_decodeRunner, &DecodeRunner::ingestTx);

    // The frames panel sits below the view in the receive splitter, hidden until a choice
    // shows it.
    m_framesPanel = new FramesPanel(m_decodeRunner, receivePane);
    m_framesPanel->setPortNameProbe([this] { return m_settings.name; });
    m_framesPanel->setReceiveHexProbe([this] { return m_format.ReceiveMsgFormat == HexFormat; });
    m_framesPanel->hide();
    connect(m_framesPanel, &FramesPanel::choiceChanged, this,
            [this](const DecoderChoice &choice) {
                setDecoderChoice(choice);
                markSettingsDirty();
            });
    connect(m_framesPanel, &FramesPanel::closeRequested, this, [this] {
        setFramesPanelVisible(false);
        markSettingsDirty();
    });
    connect(m_framesPanel, &FramesPanel::templatesEditRequested, this,
            &SerialPortWidget::frameTemplatesEditRequested);
    connect(m_framesPanel, &FramesPanel::findInReceiveRequested, this,
            &SerialPortWidget::findInReceiveView);

    m_receiveSplitter = new QSplitter(Qt::Vertical, receivePane);
    m_receiveSplitter->setObjectName(QStringLiteral("receiveSplitter"));
    m_receiveSplitter->setChildrenCollapsible(false);
    m_receiveSplitter->addWidget(ui->textBrowser);
    m_receiveSplitter->addWidget(m_framesPanel);
    m_receiveSplitter->setStretchFactor(0, 1);
    m_receiveSplitter->setStretchFactor(1, 1);

    paneLayout->addWidget(m_bridgeBadgeBar, 0);
    paneLayout->addWidget(m_autoReplyBadge, 0);
    paneLayout->addWidget(m_sequenceBar, 0);
    paneLayout->addWidget(m_transferBar, 0);
    paneLayout->addWidget(m_findBar, 0);
    paneLayout->addWidget(m_receiveSplitter, 1);

    const int paneIndex = viewIndex >= 0 ? viewIndex : 0;
    dataSplitter->insertWidget(paneIndex, receivePane);
    dataSplitter->setStretchFactor(dataSplitter->indexOf(receivePane), 5);
    dataSplitter->setStretchFactor(dataSplitter->indexOf(ui->sendLayoutWidget), 1);

    // The plot panel goes above the receive pane, hidden until its configuration shows it.
    m_plotPanel = new PlotPanel(dataSplitter);
    m_plotPanel->setHomeWidget(this);
    m_plotPanel->hide();
    dataSplitter->insertWidget(dataSplitter->indexOf(receivePane), m_plotPanel);
    connect(this, &SerialPortWidget::rxTapped, m_plotPanel, &PlotPanel::ingest);
    connect(m_plotPanel, &PlotPanel::configChanged, this, &SerialPortWidget::markSettingsDirty);
    connect(m_plotPanel, &PlotPanel::closeRequested, this, [this] {
        showPlot(false);
        markSettingsDirty();
    });

    ui->textBrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->textBrowser, &QWidget::customContextMenuRequested, this,
            &SerialPortWidget::onReceiveContextMenuRequested);
}

void SerialPortWidget::findInReceiveView(const QString &text)
{
    displayPortBuffer();
    if (!m_findBar->findText(text, true))
        showMessage(tr("Those bytes are no longer in the receive view."), 5000);
}
