// Plot panel: the statistics table beside the plot, the status line under it, and the
// user's ticks and renames in the table.
#include "plot/plot_panel.h"

#include "plot/plot_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kColumns = 7;

QString statText(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("-");
    return QString::number(v, 'g', 6); // as printf's %g, whatever the locale
}

} // namespace

void PlotPanel::buildStatsTable()
{
    QTableWidget *t = m_statsTable;
    t->setObjectName(QStringLiteral("plotStatsTable"));
    t->setColumnCount(kColumns);
    t->setRowCount(0);
    t->setHorizontalHeaderLabels(
        {tr("Channel"), tr("Last"), tr("Mean"), tr("Min"), tr("Max"), tr("P-P"), tr("Std Dev")});
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(false);
    t->setMinimumWidth(160);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    t->setToolTip(tr("Statistics over the samples in view. Untick a channel to hide it; double "
                     "click a name to rename it."));
    connect(t, &QTableWidget::itemChanged, this, &PlotPanel::onStatsItemChanged);
    // The header sizes its columns to their contents after a refresh, not during it.
    connect(t->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { fitStatsTable(); });
}

void PlotPanel::refreshStats()
{
    const int n = m_buffer.channelCount();
    qint64 first = 0;
    qint64 last = 0;
    m_view->visibleRows(first, last);

    m_refreshingStats = true;
    QTableWidget *t = m_statsTable;
    if (t->rowCount() != n)
        t->setRowCount(n);

    // An open name editor is never overwritten.
    bool editing = false;
    for (QLineEdit *edit : t->viewport()->findChildren<QLineEdit *>()) {
        if (edit->isVisible())
            editing = true;
    }

    // The columns are sized to their contents once, after all cells are written: sized
    // for every cell written, 32 channels took a good tenth of a second.
    QHeaderView *header = t->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int r = 0; r < n; ++r) {
        QTableWidgetItem *name = t->item(r, 0);
        if (!name) {
            name = new QTableWidgetItem;
            name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
            t->setItem(r, 0, name);
        }
        const Qt::CheckState wanted =
            m_config.hiddenChannels.contains(r) ? Qt::Unchecked : Qt::Checked;
        if (name->data(Qt::CheckStateRole).isNull() || name->checkState() != wanted)
            name->setCheckState(wanted);
        if (!(editing && r == t->currentRow())) {
            const QString text = channelName(r);
            if (name->text() != text)
                name->setText(text);
        }
        const QBrush brush(PlotView::channelColor(r));
        if (name->foreground() != brush)
            name->setForeground(brush);

        const PlotBuffer::Stats s = m_buffer.stats(r, first, last);
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        const double values[6] = {
            s.count < 1 ? kNaN : s.last,        s.count < 1 ? kNaN : s.mean,
            s.count < 1 ? kNaN : s.min,         s.count < 1 ? kNaN : s.max,
            s.count < 1 ? kNaN : s.max - s.min, s.count < 1 ? kNaN : s.stdDev};
        for (int c = 1; c < kColumns; ++c) {
            QTableWidgetItem *cell = t->item(r, c);
            if (!cell) {
                cell = new QTableWidgetItem;
                cell->setFlags(Qt::ItemIsEnabled);
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                t->setItem(r, c, cell);
            }
            const QString text = statText(values[c - 1]);
            if (cell->text() != text)
                cell->setText(text);
        }
    }
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_refreshingStats = false;
    fitStatsTable();

    // The rate: an average over the last interval of at least a second.
    if (m_clock.isValid()) {
        const qint64 now = m_timeSource ? qint64(m_timeSource() * 1000) : m_clock.elapsed();
        if (now - m_rateStartMs > 999) {
            m_rate = double(m_rateCount) * 1000.0 / double(now - m_rateStartMs);
            m_rateCount = 0;
            m_rateStartMs = now;
        }
    }

    const QLocale locale;
    QStringList parts;
    parts << tr("%n channel(s)", nullptr, n);
    // One decimal below 10 per second; no rate yet reads "0".
    const int decimals = m_rate > 0 && m_rate < 10 ? 1 : 0;
    parts << tr("%1 samples/s").arg(locale.toString(m_rate, 'f', decimals));
    parts << tr("%1 samples held").arg(locale.toString(m_buffer.count()));
    const qint64 skipped = skippedTotal();
    if (skipped > 0) {
        parts << (m_config.format == PlotFormat::JustFloat
                      ? tr("%1 bad frames skipped").arg(locale.toString(skipped))
                      : tr("%1 other lines skipped").arg(locale.toString(skipped)));
    }
    if (m_view->paused())
        parts << tr("paused");
    m_statusLabel->setText(parts.join(QStringLiteral(" \u00b7 ")));
}

void PlotPanel::fitStatsTable()
{
    if (m_statsWidthChosen || !m_splitter || m_splitter->count() != 2)
        return;
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.at(0) + sizes.at(1);
    if (total <= 0)
        return;
    // The columns are sized to their contents: the table shows them all when it is as wide
    // as they are, its frame and its vertical scroll bar.
    QTableWidget *t = m_statsTable;
    int wanted = t->horizontalHeader()->length() + 2 * t->frameWidth();
    if (t->verticalScrollBar()->isVisible())
        wanted += t->verticalScrollBar()->width();
    wanted = std::min(wanted, total - total / 3);
    // Only widened: numbers that get shorter again do not move the plot's edge to and fro.
    if (sizes.at(1) >= wanted)
        return;
    m_splitter->setSizes({total - wanted, wanted});
}

void PlotPanel::onStatsItemChanged(QTableWidgetItem *item)
{
    if (m_refreshingStats || !item || !item->tableWidget() || item->column() != 0)
        return;
    const int r = item->row();
    PlotConfig c = m_config;
    if (item->checkState() == Qt::Unchecked) {
        if (!c.hiddenChannels.contains(r))
            c.hiddenChannels.append(r);
        std::sort(c.hiddenChannels.begin(), c.hiddenChannels.end());
    } else {
        c.hiddenChannels.removeAll(r);
    }
    // Renaming to the current name stores nothing, so learned and default names never
    // turn into user names; the empty text drops the user's name.
    const QString typed = item->text().trimmed();
    if (typed != channelName(r)) {
        while (c.channelNames.size() <= r)
            c.channelNames.append(QString());
        c.channelNames[r] = typed;
        while (!c.channelNames.isEmpty() && c.channelNames.constLast().isEmpty())
            c.channelNames.removeLast();
    }
    changeConfig(c);
}
