// Decode and plot hosting: the decoder choice and templates, the frames panel, the plot
// panel and the splitter sizes of the pane.
#include "terminal/serialportwidget.h"

#include "decode/decode_runner.h"
#include "decode/frames_panel.h"
#include "plot/plot_panel.h"
#include "port/utility.h"

#include "ui_serialportwidget.h"

#include <QSplitter>
#include <QSplitterHandle>

#include <algorithm>

void SerialPortWidget::setFrameTemplates(const QList<FrameTemplate> &templates,
                                         const QHash<QString, QString> &nameChanges)
{
    // The renames let a chosen template that was renamed stay chosen under its new name.
    m_decodeRunner->setTemplates(templates, nameChanges);
    m_framesPanel->refreshChoice();
}

DecoderChoice SerialPortWidget::decoderChoice() const
{
    return m_decodeRunner->choice();
}

void SerialPortWidget::setDecoderChoice(const DecoderChoice &choice)
{
    m_decodeRunner->setChoice(choice);
    m_framesPanel->refreshChoice();
    if (choice.panelVisible && !m_framesPanelSized) {
        // The first time the panel shows, the view and the panel start with equal halves;
        // later the sizes are the user's.
        m_framesPanelSized = true;
        m_receiveSplitter->setSizes(framesSplitSizes(m_receiveSplitter->height()));
    }
    m_framesPanel->setVisible(choice.panelVisible);
}

bool SerialPortWidget::framesPanelVisible() const
{
    return m_decodeRunner->choice().panelVisible;
}

void SerialPortWidget::setFramesPanelVisible(bool visible)
{
    DecoderChoice choice = m_decodeRunner->choice();
    choice.panelVisible = visible;
    setDecoderChoice(choice);
}

PlotConfig SerialPortWidget::plotConfig() const
{
    return m_plotPanel->config();
}

bool SerialPortWidget::plotVisible() const
{
    return m_plotPanel->config().visible;
}

void SerialPortWidget::setPlotConfig(const PlotConfig &config)
{
    // Showing and hiding always go through showPlot, so the panel keeps its own flag here.
    PlotConfig applied = config;
    applied.visible = m_plotPanel->config().visible;
    m_plotPanel->setConfig(applied);
    showPlot(config.visible);
}

void SerialPortWidget::showPlot(bool visible)
{
    const bool shown = !m_plotPanel->isHidden();
    if (m_plotPanel->config().visible == visible && shown == visible)
        return;
    PlotConfig config = m_plotPanel->config();
    config.visible = visible;
    m_plotPanel->setConfig(config);
    if (!visible) {
        m_plotPanel->setPoppedOut(false);
        m_plotPanel->hide();
        emit plotVisibilityChanged(false);
        return;
    }
    m_plotPanel->setPortName(m_settings.name);
    m_plotPanel->show();
    QSplitter *data = ui->splitter_data;
    const QList<int> sizes = data->sizes();
    const QList<int> shared = plotSplitSizes(sizes, data->indexOf(m_plotPanel));
    if (shared != sizes)
        data->setSizes(shared);
    emit plotVisibilityChanged(true);
}

QList<int> SerialPortWidget::framesSplitSizes(int height)
{
    const int h = std::max(height, 500);
    return {h / 2, h - h / 2};
}

QList<int> SerialPortWidget::plotSplitSizes(QList<int> sizes, int plotIndex)
{
    qint64 total = 0;
    for (int s : sizes)
        total += s;
    if (plotIndex < 0 || plotIndex >= sizes.size() || total < 1 || sizes.at(plotIndex) >= total / 4)
        return sizes;
    // 64-bit products: tall splitters times large sizes overflow an int.
    const qint64 plot = total * 45 / 100;
    const qint64 othersBefore = total - sizes.at(plotIndex);
    for (int j = 0; j < sizes.size(); ++j) {
        if (j != plotIndex)
            sizes[j] = int(qint64(sizes.at(j)) * (total - plot) / othersBefore);
    }
    sizes[plotIndex] = int(plot);
    return sizes;
}

void SerialPortWidget::updateSplitterSizes(const QList<int> &sizes)
{
    QList<int> applied = sizes;
    if (applied.size() < 2 || applied.at(1) <= 99)
        applied = {10000, 50000};
    // A settings column of width 0 stays collapsed: its handle cannot drag it open. A
    // splitter still counts a collapsed side's least size in its own, so the closed column
    // would keep the pane as wide (and tall) as with Quick Settings shown: it claims no
    // room while closed.
    const bool open = applied.at(0) > 0;
    const QSizePolicy::Policy column = open ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    ui->layoutWidget->setSizePolicy(column, column);
    ui->splitter->setSizes(applied);
    if (QSplitterHandle *handle = ui->splitter->handle(1)) {
        handle->setEnabled(open);
        handle->setCursor(open ? Qt::SplitHCursor : Qt::ArrowCursor);
    }
    qCDebug(lcTerminal) << "### updateSplitterSizes:" << applied;
}

void SerialPortWidget::on_splitter_splitterMoved(int pos, int index)
{
    Q_UNUSED(index);
    const int width = ui->splitter->width();
    if (width <= 100)
        return;
    m_format.SplitterLeft = pos * 10;
    m_format.SplitterRight = (width - pos) * 10;
    qCDebug(lcTerminal) << "on_splitter_splitterMoved:" << m_format.SplitterLeft
                        << m_format.SplitterRight;
}
