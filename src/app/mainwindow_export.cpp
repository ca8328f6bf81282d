// The window's export commands: the session records of one pane or of every pane as a
// file, the focused pane's sequence run report, and the session-record budget that follows
// the pane count.

#include "app/mainwindow.h"

#include "automation/sequence_report.h"
#include "export/export_dialogs.h"
#include "export/session_exporter.h"
#include "port/config.h"
#include "port/file_write.h"
#include "terminal/serialportwidget.h"
#include "terminal/session_record.h"
#include "ui/prompts.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <algorithm>
#include <climits>

namespace {

struct CollectedSources
{
    QList<SessionExport::Source> sources;
    // Counts only the records that go into the export, summed over the panes. Omitted and dropped
    // records are not in it.
    qint64 records = 0;
};

// The local time as it goes into default file names.
QString timeStamp()
{
    // Largest unit first, so names that differ only in the stamp sort by time, and no colon, which
    // Windows does not allow in file names.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// A pane label made safe for a file name: ASCII letters, digits, "-", "." and "_" stay,
// every run of anything else becomes one "_"; no leading "_" or ".", no trailing "_",
// at most 40 characters, "port" when nothing is left.
QString fileLabel(const QString &label)
{
    QString out;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_';
        if (kept)
            out += c;
        else if (!out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    // Trimmed after the replacement, because a leading "/" has become "_" by now: "/dev/ttyUSB0"
    // turns into "_dev_ttyUSB0" above and "dev_ttyUSB0" here. Dropping leading dots keeps the
    // label from starting with one.
    qsizetype start = 0;
    while (start < out.size() &&
           (out.at(start) == QLatin1Char('_') || out.at(start) == QLatin1Char('.')))
        ++start;
    out = out.mid(start);
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    out.truncate(40);
    return out.isEmpty() ? QStringLiteral("port") : out;
}

// Every held record of each pane, after its own Clear mark when `afterClear` is set.
CollectedSources collectSessionSources(const QList<SerialPortWidget *> &ports, bool afterClear)
{
    CollectedSources collected;
    for (SerialPortWidget *pane : ports) {
        const SessionRecorder &record = pane->sessionRecorder();
        // Sequence -1 stands for the start of the record. The mark is read per pane, so one export
        // can begin at a different point in each.
        const qint64 startSeq = afterClear ? record.clearMark() : -1;
        SessionExport::Source source;
        source.info = pane->sessionPortInfo();
        source.events = record.tail(0, 0, startSeq);
        // What lies after the start but was not returned by tail(): with 500 records after it and
        // 480 returned, 20 are omitted.
        source.omitted = record.countAfter(startSeq) - source.events.size();
        // Comes from the recorder's overall statistics, so the Clear mark does not narrow it as it
        // does the two values above.
        source.dropped = record.stats().droppedEvents;
        collected.records += source.events.size();
        collected.sources.append(source);
    }
    return collected;
}

// Shared by the dialog export and exportSessionTo(). On failure it returns false and, if `error`
// is not null, puts the reason there.
bool writeSession(const QString &path, const QList<SessionExport::Source> &sources,
                  const SessionExportDialog::Options &options, QString *error)
{
    SessionExport::Options writerOptions;
    writerOptions.timeZone = QTimeZone::systemTimeZone();
    writerOptions.textColumn = options.textColumn;
    writerOptions.hexData = options.hexData;
    writerOptions.appVersion = Config::appVersion();
    writerOptions.exportedAt = SessionClock::nowUs();

    // Written whole: the commit flushes first, so a tail that a full disk kept in the
    // file's buffer cannot be renamed into place cut short.
    FileWrite::Target target(path);
    QString reason;
    if (!target.open(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    QIODevice *file = &target.device();
    // Stays false for a format that matches no case, which then ends in the failure path instead
    // of committing an empty file.
    bool written = false;
    switch (options.format) {
    case SessionExportDialog::Csv:
        written = SessionExport::writeCsv(file, sources, writerOptions);
        break;
    case SessionExportDialog::JsonLines:
        written = SessionExport::writeJsonl(file, sources, writerOptions);
        break;
    case SessionExportDialog::Text:
        written = SessionExport::writeText(file, sources, writerOptions);
        break;
    }
    // The commit is tried only after the writer succeeded, so a half-written export never takes
    // the place of the target file.
    if (written && target.commit(&reason))
        return true;
    // `written` tells the two failures apart: if it is true the commit failed and left its text in
    // `reason`, otherwise the writer failed and the device holds the error. The text is read
    // before cancel(), while the device still has it.
    if (error)
        *error = written ? reason : file->errorString();
    target.cancel();
    return false;
}

// Fits a 64-bit count to the int that tr() takes for %n. The minimum is taken in 64 bits before
// the cast, so 3,000,000,000 becomes 2,147,483,647 and not a negative number.
int cappedCount(qint64 n)
{
    return int(std::min<qint64>(n, INT_MAX));
}

} // namespace

// A null `port` means the focused pane. The size, statistics and Clear mark shown in the dialog
// are those of this one pane, even if the user then picks all panes.
void MainWindow::exportSession(SerialPortWidget *port)
{
    if (!port)
        port = focusedPortWidget();
    if (!port)
        return;
    const SessionRecorder &record = port->sessionRecorder();
    SessionExportDialog::Context context;
    context.portLabel = port->sessionPortLabel();
    context.portCount = int(livePortWidgets().size());
    context.stats = record.stats();
    context.capacityBytes = record.capacity();
    // A negative mark means this pane has not been cleared.
    context.hasClearMark = record.clearMark() >= 0;

    SessionExportDialog dialog(context, this);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    const SessionExportDialog::Options options = dialog.options();
    const QList<SerialPortWidget *> panes =
        options.scopeAll == 1 ? livePortWidgets() : QList<SerialPortWidget *>{port};

    QString filter;
    switch (options.format) {
    case SessionExportDialog::Csv:
        filter = tr("CSV files (*.csv)");
        break;
    case SessionExportDialog::JsonLines:
        filter = tr("JSON Lines files (*.jsonl)");
        break;
    default:
        filter = tr("Text files (*.txt)");
        break;
    }
    const QString name =
        QStringLiteral("VYN-session-%1-%2.%3")
            .arg(options.scopeAll == 1 ? QStringLiteral("all") : fileLabel(context.portLabel),
                 timeStamp(), SessionExportDialog::suffixFor(options.format));
    const QString file = Prompts::instance().saveFileName(
        this, tr("Export Session"), QDir(ExportDialogs::lastDirectory()).filePath(name), filter);
    if (file.isEmpty())
        return;
    // Remembered before writing, so a failed export still starts the next one here.
    ExportDialogs::rememberDirectory(file);

    // Collected only after both dialogs are done, so records that arrived while they were open are
    // exported too, and the Clear marks are read at this moment.
    const CollectedSources collected = collectSessionSources(panes, options.afterClear);
    QString error;
    if (writeSession(file, collected.sources, options, &error)) {
        // tr() fills %n and picks the plural form; the path goes into %1 afterwards.
        showStatusNotice(tr("Exported %n record(s) to %1.", nullptr, cappedCount(collected.records))
                             .arg(QDir::toNativeSeparators(file)),
                         NoticeInfo);
    } else {
        Prompts::instance().warning(
            this, tr("Export Session"),
            tr("Could not save %1: %2").arg(QDir::toNativeSeparators(file), error));
    }
}

// The same export without dialogs: it shows no notice and leaves the remembered folder alone, so
// the result is only in the return value and `error`. Any scopeAll other than 1 means the focused
// pane, and having no pane is an error here, where exportSession() just returns.
bool MainWindow::exportSessionTo(const QString &path, const SessionExportDialog::Options &options,
                                 QString *error)
{
    QList<SerialPortWidget *> panes;
    if (options.scopeAll == 1)
        panes = livePortWidgets();
    else if (SerialPortWidget *focused = focusedPortWidget())
        panes.append(focused);
    if (panes.isEmpty()) {
        if (error)
            *error = tr("There is no port to export.");
        return false;
    }
    const CollectedSources collected = collectSessionSources(panes, options.afterClear);
    return writeSession(path, collected.sources, options, error);
}

void MainWindow::exportSequenceReport()
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane)
        return;
    const QList<SequenceRunRecord> &runs = pane->sequenceReportLog().runs;
    if (runs.isEmpty()) {
        showStatusNotice(tr("The focused port has not run a sequence this session."), NoticeInfo);
        return;
    }
    const QString textFilter = tr("Text files (*.txt)");
    const QString jsonFilter = tr("JSON files (*.json)");
    // Goes in as the preselected filter and comes back as the one the user chose.
    QString selected = textFilter;
    const QString name = QStringLiteral("VYN-sequences-%1-%2.txt")
                             .arg(fileLabel(pane->sessionPortLabel()), timeStamp());
    const QString file = Prompts::instance().saveFileName(
        this, tr("Export Sequence Report"), QDir(ExportDialogs::lastDirectory()).filePath(name),
        textFilter + QStringLiteral(";;") + jsonFilter, &selected);
    if (file.isEmpty())
        return;
    ExportDialogs::rememberDirectory(file);

    // Either sign is enough for JSON: "run.json" saved under the text filter is JSON, and so is
    // "run.txt" under the JSON filter. The name is not changed to match.
    const bool json =
        file.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) || selected == jsonFilter;
    const QByteArray bytes =
        json ? SequenceReport::toJson(runs)
             : SequenceReport::toText(runs, QTimeZone::systemTimeZone()).toUtf8();
    QString error;
    if (FileWrite::writeFile(file, bytes, &error)) {
        showStatusNotice(tr("Saved %1.").arg(QDir::toNativeSeparators(file)), NoticeInfo);
        return;
    }
    Prompts::instance().warning(
        this, tr("Export Sequence Report"),
        tr("Could not save %1: %2").arg(QDir::toNativeSeparators(file), error));
}

// Gives every pane the same budget, worked out from the current number of panes, so it has to be
// called again whenever that number changes.
void MainWindow::applySessionRecordCapacity()
{
    const QList<SerialPortWidget *> panes = livePortWidgets();
    // At least 1 is passed, so capacityForPorts() is not asked about zero ports when no pane is
    // open.
    const qint64 budget = SessionRecorder::capacityForPorts(std::max<int>(1, int(panes.size())));
    for (SerialPortWidget *pane : panes)
        pane->setSessionRecordCapacity(budget);
}

void MainWindow::on_acFileExportSession_triggered()
{
    exportSession(nullptr);
}

void MainWindow::on_acFileExportSequenceReport_triggered()
{
    exportSequenceReport();
}
