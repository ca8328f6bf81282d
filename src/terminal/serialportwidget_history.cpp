// The send history, its cap and the shared archive of entries cut by the cap, and the
// history drop-down under the send box.
#include "terminal/serialportwidget.h"

#include "terminal/send_history_policy.h"

#include "ui_serialportwidget.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>

namespace {

// Item data of the drop-down telling its kinds apart: none for a history entry.
constexpr int kItemKindRole = Qt::UserRole + 17;
constexpr int kArchiveInfoItem = 1;
constexpr int kArchiveExportItem = 2;
// The drop-down shows this many UTF-16 units of an entry; the entry itself stays whole.
constexpr qsizetype kShownEntryLength = 80;
// Lines of an entry its row in the drop-down shows at most.
constexpr qsizetype kShownEntryLines = 4;
// Ends a row's line that its entry goes on after (the closed box draws line breaks so too).
constexpr QChar kLineBreakMark = u'\u21b5';

// Draws each row of the history drop-down on as many lines as its entry has (up to
// kShownEntryLines, the last ending in "…" when more follow), and the row is as tall:
// the combo box's own rows are one line high whatever their text. Rows alternate their
// background, so an entry's lines stand together.
class EntryLinesDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The item's text comes with its line feeds made line separators, as the style
        // draws them; a carriage return ends a line as well.
        QString text = option->text;
        text.replace(QString(QLatin1Char('\r')) + QChar::LineSeparator,
                     QString(QChar::LineSeparator));
        text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        text.replace(QLatin1Char('\r'), QChar::LineSeparator);
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QStringList lines = text.split(QChar::LineSeparator);
        const bool more = lines.size() > kShownEntryLines;
        if (more)
            lines.resize(kShownEntryLines);
        // A line that the entry goes on after ends in the mark the closed box shows for a
        // line break, so its lines do not read as entries of their own.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            lines[i] += kLineBreakMark;
        if (more)
            lines.last() += QChar(0x2026);
        option->text = lines.join(QChar::LineSeparator);
    }
};

} // namespace

void SerialPortWidget::setupSendHistoryBox()
{
    ui->sendBox->setItemDelegate(new EntryLinesDelegate(ui->sendBox));
    ui->sendBox->view()->setAlternatingRowColors(true);
}

QStringList SerialPortWidget::sendHistory() const
{
    return m_sendHistory;
}

void SerialPortWidget::setSendHistory(const QList<QString> &history)
{
    m_sendHistory = history;
    applySendHistoryCap();
    updateSendListDisplay();
}

void SerialPortWidget::mergeSendHistory(const QList<QString> &incoming)
{
    // The incoming order first: the history that arrives is the one the user last used.
    const quota::HistoryCut merged =
        quota::mergeHistory(incoming, m_sendHistory, quota::kSendHistoryCap);
    m_sendHistory = merged.kept;
    if (!merged.cut.isEmpty())
        archiveSendHistory(merged);
    updateSendListDisplay();
}

void SerialPortWidget::clearSendList()
{
    // The archive is the main window's to clear.
    ui->textEdit->clear();
    ui->sendBox->clear();
    m_sendHistory.clear();
}

void SerialPortWidget::setSendHistoryArchive(quota::SendHistoryArchive *archive)
{
    m_sendHistoryArchive = archive;
    updateSendListDisplay();
}

void SerialPortWidget::applySendHistoryCap()
{
    const quota::HistoryCut cut = quota::capHistory(m_sendHistory, quota::kSendHistoryCap);
    if (cut.cut.isEmpty())
        return;
    m_sendHistory = cut.kept;
    archiveSendHistory(cut);
}

void SerialPortWidget::archiveSendHistory(const quota::HistoryCut &cut)
{
    // Without an archive (a pane used without the main window) cut entries are dropped.
    if (cut.cut.isEmpty() || !m_sendHistoryArchive)
        return;
    const qsizetype before = m_sendHistoryArchive->entries().size();
    m_sendHistoryArchive->stash(cut.cut, quota::kSendHistoryCap);
    // The other panes show the archive's count; only a new count needs their refresh.
    if (m_sendHistoryArchive->entries().size() != before)
        emit sendHistoryArchiveChanged();
}

void SerialPortWidget::updateSendListDisplay()
{
    QComboBox *box = ui->sendBox;
    box->clear();
    // One insertion for the whole list: item by item, each row restarts the box's layout
    // timers, which costs milliseconds per pane for a full history.
    QStringList shown;
    shown.reserve(m_sendHistory.size());
    for (const QString &entry : std::as_const(m_sendHistory))
        shown.append(entry.size() > kShownEntryLength ? entry.left(kShownEntryLength) : entry);
    box->addItems(shown);

    const qsizetype archived = m_sendHistoryArchive ? m_sendHistoryArchive->entries().size() : 0;
    if (archived >= 1) {
        box->addItem(archived == 1
                         ? tr("1 older entry is archived, not deleted.")
                         : tr("%1 older entries are archived, not deleted.").arg(archived));
        const int info = box->count() - 1;
        box->setItemData(info, kArchiveInfoItem, kItemKindRole);
        QFont italic = box->font();
        italic.setItalic(true);
        box->setItemData(info, italic, Qt::FontRole);

        box->addItem(tr("Export as Text…"));
        const int exportItem = box->count() - 1;
        box->setItemData(exportItem, kArchiveExportItem, kItemKindRole);
        box->setItemData(exportItem, palette().color(QPalette::Link), Qt::ForegroundRole);
    }
    box->setCurrentIndex(m_sendHistory.isEmpty() ? -1 : 0);
}

void SerialPortWidget::on_sendBox_activated(int index)
{
    if (index < 0)
        return;
    const int kind = ui->sendBox->itemData(index, kItemKindRole).toInt();
    if (kind == kArchiveInfoItem || kind == kArchiveExportItem) {
        // The archive's items are commands, not entries: the box shows the newest entry.
        ui->sendBox->setCurrentIndex(m_sendHistory.isEmpty() ? -1 : 0);
        if (kind == kArchiveExportItem)
            emit sendHistoryArchiveExportRequested();
        return;
    }
    if (index < m_sendHistory.size()) {
        // The whole entry, however much of it the drop-down shows; the format stays.
        ui->textEdit->clear();
        ui->textEdit->appendPlainText(m_sendHistory.at(index));
    }
}
