// Decode and plot hosting: the decoder choice and templates, the frames panel, the plot
// panel and the splitter sizes of the pane.
#include "terminal/serialportwidget.h"

void SerialPortWidget::setFrameTemplates(const QList<FrameTemplate> &templates,
                                         const QHash<QString, QString> &nameChanges)
{
    Q_UNUSED(templates);
    Q_UNUSED(nameChanges);
}

DecoderChoice SerialPortWidget::decoderChoice() const
{
    return {};
}

void SerialPortWidget::setDecoderChoice(const DecoderChoice &choice)
{
    Q_UNUSED(choice);
}

bool SerialPortWidget::framesPanelVisible() const
{
    return false;
}

void SerialPortWidget::setFramesPanelVisible(bool visible)
{
    Q_UNUSED(visible);
}

PlotConfig SerialPortWidget::plotConfig() const
{
    return {};
}

bool SerialPortWidget::plotVisible() const
{
    return false;
}

void SerialPortWidget::setPlotConfig(const PlotConfig &config)
{
    Q_UNUSED(config);
}

void SerialPortWidget::showPlot(bool visible)
{
    Q_UNUSED(visible);
}

void SerialPortWidget::updateSplitterSizes(const QList<int> &sizes)
{
    Q_UNUSED(sizes);
}

void SerialPortWidget::on_splitter_splitterMoved(int pos, int index)
{
    Q_UNUSED(pos);
    Q_UNUSED(index);
}
