// Plot panel: CSV and PNG export, and the pop-out window.
#include "plot/plot_panel.h"

#include "plot/plot_view.h"
#include "port/file_write.h"
#include "ui/prompts.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QPixmap>
#include <QSplitter>
#include <QToolButton>

#include <charconv>
#include <cmath>

namespace {

// Flushed to the file in pieces of this size, so a full buffer never sits in memory whole.
constexpr qsizetype kChunkBytes = 1 << 20;

// A channel name as one quoted CSV field. Names come from device data, and spreadsheets
// evaluate a cell that starts with =, +, -, @, TAB or CR even inside quotes: such a name
// gets an apostrophe in front.
QByteArray nameField(const QString &name)
{
    QString text = name;
    if (!text.isEmpty()) {
        const QChar c = text.at(0);
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
            c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return '"' + text.toUtf8() + '"';
}

// Locale-free numbers: to_chars never groups digits and always writes a decimal point.
void appendNumber(QByteArray &out, double v, std::chars_format format, int precision)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, format, precision);
    out.append(buffer, result.ptr - buffer);
}

QString proposedPath(const char *pattern)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QDir(QDir::homePath()).filePath(QLatin1String(pattern).arg(stamp));
}

} // namespace

bool PlotPanel::exportCsv(const QString &path, QString *error) const
{
    // The target is replaced only when everything reached the disk.
    FileWrite::Target target(path);
    QString reason;
    if (!target.open(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    QFileDevice &file = target.device();
    file.setTextModeEnabled(true);
    const int channels = m_buffer.channelCount();
    QByteArray out;
    out.reserve(kChunkBytes + 4096);
    out.append("\xEF\xBB\xBF");
    out.append("sample,time_s");
    for (int i = 0; i < channels; ++i) {
        out.append(',');
        out.append(nameField(channelName(i)));
    }
    // Text mode turns '\n' into the platform's line end.
    out.append('\n');

    bool written = true;
    const qint64 oldest = m_buffer.total() - m_buffer.count();
    for (qint64 index = oldest; index < m_buffer.total() && written; ++index) {
        out.append(QByteArray::number(index));
        out.append(',');
        appendNumber(out, m_buffer.timeAt(index), std::chars_format::fixed, 6);
        for (int ch = 0; ch < channels; ++ch) {
            out.append(',');
            const double v = m_buffer.value(ch, index);
            if (!std::isnan(v))
                appendNumber(out, v, std::chars_format::general, 10);
        }
        out.append('\n');
        if (out.size() >= kChunkBytes) {
            written = FileWrite::writeAll(file, out, &reason);
            out.clear();
        }
    }
    if (written)
        written = FileWrite::writeAll(file, out, &reason) && target.commit(&reason);
    if (!written) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void PlotPanel::onExportCsv()
{
    const QString path = Prompts::instance().saveFileName(
        this, tr("Export Plot Data"), proposedPath("plot-%1.csv"), tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, &error)) {
        Prompts::instance().warning(
            this, tr("Export Plot Data"),
            tr("Could not write %1: %2").arg(QDir::toNativeSeparators(path), error));
    }
}

void PlotPanel::onSaveImage()
{
    const QString path = Prompts::instance().saveFileName(
        this, tr("Save Plot Image"), proposedPath("plot-%1.png"), tr("PNG images (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveImage(path, &error)) {
        const QString shown = QDir::toNativeSeparators(path);
        Prompts::instance().warning(this, tr("Save Plot Image"),
                                    error.isEmpty()
                                        ? tr("Could not write %1.").arg(shown)
                                        : tr("Could not write %1: %2").arg(shown, error));
    }
}

bool PlotPanel::saveImage(const QString &path, QString *error) const
{
    // The view alone, as it is on screen. Encoded in memory first: the image writer does
    // not tell a short write from a whole one, and an older file must stay whole.
    const QPixmap image = m_view->grab();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    QString reason;
    if (FileWrite::writeFile(path, png, &reason))
        return true;
    if (error)
        *error = reason;
    return false;
}

void PlotPanel::setPoppedOut(bool out)
{
    if (out && !isWindow()) {
        m_homeSplitter = qobject_cast<QSplitter *>(parentWidget());
        if (m_homeSplitter) {
            m_homeIndex = m_homeSplitter->indexOf(this);
            m_homeSizes = m_homeSplitter->sizes();
        }
        const QSize size = this->size();
        // Tied to the port pane, the window goes away with it.
        QWidget *owner = m_homeWidget ? m_homeWidget.data() : parentWidget();
        setParent(owner, Qt::Window);
        setWindowTitle(m_portName.isEmpty() ? tr("Plot") : tr("Plot - %1").arg(m_portName));
        resize(qMax(size.width(), 760), qMax(size.height(), 440));
        show();
    } else if (!out && isWindow()) {
        hide();
        if (m_homeSplitter) {
            m_homeSplitter->insertWidget(qBound(0, m_homeIndex, m_homeSplitter->count()), this);
            show();
            // After show: a splitter shares its space out afresh when a child appears.
            if (m_homeSplitter->count() == m_homeSizes.size())
                m_homeSplitter->setSizes(m_homeSizes);
        } else {
            // The splitter is gone: back under the home widget, out of any layout.
            setParent(m_homeWidget ? m_homeWidget.data() : parentWidget(), Qt::Widget);
            show();
        }
    }
    const QSignalBlocker blocker(m_popOutButton);
    m_popOutButton->setChecked(out);
}

void PlotPanel::closeEvent(QCloseEvent *event)
{
    if (isWindow()) {
        event->ignore();
        setPoppedOut(false);
        return;
    }
    QWidget::closeEvent(event);
}
