/*
 * Keeps a bounded history of sequence runs and renders it as JSON or plain text. runStarted()
 * appends an open record, and the later step and finish calls reach it through current(), which
 * stops returning it once runFinished() has stored an outcome. The renderers only read the records
 * and accept a run that is still open: the text then shows dots for its duration, the JSON an end
 * time of 0.
 */
#include "automation/sequence_report.h"

#include "export/session_exporter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <array>
#include <limits>

namespace {

// Microseconds become seconds with three decimals and no unit: 1234567 gives "1.235".
QString seconds(qint64 us)
{
    return QString::number(double(us) / 1000000.0, 'f', 3);
}

QString withoutTrailingSpace(QString line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    line.truncate(end);
    return line;
}

// failedStep counts from 0 and is negative when no step failed, so 2 with the reason "no reply"
// gives "FAILED at step 3: no reply". An open run returns early and shows no reason.
QString resultText(const SequenceRunRecord &run)
{
    QString word;
    switch (run.outcome) {
    case SequenceRunOutcome::Running:
        return QCoreApplication::translate("SequenceReportText", "RUNNING");
    case SequenceRunOutcome::Passed:
        return QCoreApplication::translate("SequenceReportText", "PASSED");
    case SequenceRunOutcome::Failed:
        word = run.failedStep >= 0
                   ? QCoreApplication::translate("SequenceReportText", "FAILED at step %1")
                         .arg(run.failedStep + 1)
                   : QCoreApplication::translate("SequenceReportText", "FAILED");
        break;
    case SequenceRunOutcome::Stopped:
    default:
        word = run.failedStep >= 0
                   ? QCoreApplication::translate("SequenceReportText", "STOPPED at step %1")
                         .arg(run.failedStep + 1)
                   : QCoreApplication::translate("SequenceReportText", "STOPPED");
        break;
    }
    if (run.reason.isEmpty())
        return word;
    // Both texts go in through one arg() call, so a "%1" or "%2" inside the reason stays as it is.
    return QStringLiteral("%1: %2").arg(word, run.reason);
}

QString runText(const SequenceRunRecord &run, const QTimeZone &zone)
{
    QString out =
        QCoreApplication::translate("SequenceReportText", "Sequence report: \"%1\"").arg(run.name) +
        QLatin1Char('\n');

    const QString labels[] = {QCoreApplication::translate("SequenceReportText", "Port:"),
                              QCoreApplication::translate("SequenceReportText", "Started:"),
                              QCoreApplication::translate("SequenceReportText", "Duration:"),
                              QCoreApplication::translate("SequenceReportText", "Result:"),
                              QCoreApplication::translate("SequenceReportText", "Checks:")};
    // Measured on the translated labels, so the values line up in each language. In English
    // "Duration:" is the longest with 9 characters, and the values start after 11.
    qsizetype width = 0;
    for (const QString &label : labels)
        width = qMax(width, label.size());
    width += 2;
    auto header = [&](const QString &label, const QString &value) {
        out += label.leftJustified(width) + value + QLatin1Char('\n');
    };

    header(labels[0], run.settings.isEmpty()
                          ? run.port
                          : QStringLiteral("%1 (%2)").arg(run.port, run.settings));
    header(labels[1], SessionExport::formatTime(run.startUs, zone));
    header(labels[2], run.outcome == SequenceRunOutcome::Running
                          ? QStringLiteral("...")
                          : QStringLiteral("%1 s").arg(seconds(run.endUs - run.startUs)));
    header(labels[3], resultText(run));
    if (run.failures > 0)
        header(labels[4], QCoreApplication::translate("SequenceReportText", "%n failed", nullptr,
                                                      run.failures));
    out += QLatin1Char('\n');

    constexpr int kColumns = 6;
    QList<std::array<QString, kColumns>> rows;
    rows.reserve(run.steps.size() + 1);
    rows.append({QStringLiteral("#"), QCoreApplication::translate("SequenceReportText", "Start"),
                 QCoreApplication::translate("SequenceReportText", "Took"),
                 QCoreApplication::translate("SequenceReportText", "Step"),
                 QCoreApplication::translate("SequenceReportText", "Result"),
                 QCoreApplication::translate("SequenceReportText", "Detail")});
    for (const SequenceStepRecord &step : run.steps) {
        QString result;
        // An unfinished step shows dots and no duration, even if the run itself has ended.
        if (!step.finished)
            result = QStringLiteral("...");
        else if (step.expect)
            result = step.ok ? QCoreApplication::translate("SequenceReportText", "pass")
                             : QCoreApplication::translate("SequenceReportText", "FAIL");
        else
            result = step.ok ? QCoreApplication::translate("SequenceReportText", "ok")
                             : QCoreApplication::translate("SequenceReportText", "failed");
        // Steps are numbered from 1 and start times are relative to the run: a start 1500000 us
        // into it shows as "+1.500".
        rows.append({QString::number(step.index + 1),
                     QLatin1Char('+') + seconds(step.startUs - run.startUs),
                     step.finished ? QStringLiteral("%1 s").arg(seconds(step.endUs - step.startUs))
                                   : QString(),
                     step.title, result, step.detail});
    }
    // The rows are collected before any table line is written, because the last row can still
    // widen a column.
    qsizetype widths[kColumns] = {};
    for (const auto &row : rows)
        for (int c = 0; c < kColumns; ++c)
            widths[c] = qMax(widths[c], row[c].size());
    const QLatin1String gap("  ");
    for (const auto &row : rows) {
        QString line = row[0].rightJustified(widths[0]);
        for (int c = 1; c < kColumns - 1; ++c)
            line += gap + row[c].leftJustified(widths[c]);
        line += gap + row[kColumns - 1];
        // A step without detail would otherwise end in the gap and the padding of the column
        // before it.
        out += withoutTrailingSpace(line) + QLatin1Char('\n');
    }

    if (run.unlistedSteps > 0) {
        // The plural form takes an int, so a larger count is capped instead of wrapping round.
        const int n = int(qMin<qint64>(run.unlistedSteps, std::numeric_limits<int>::max()));
        out += QCoreApplication::translate("SequenceReportText",
                                           "(%n more step execution(s) not listed)", nullptr, n) +
               QLatin1Char('\n');
    }
    return out;
}

} // namespace

// An earlier run that never finished stays in the list as running but gets no more events, since
// current() looks only at the last one. The 21st run pushes out the first, so a pointer from
// current() must not be kept across this call.
void SequenceReportLog::runStarted(const QString &name, int stepCount, const QString &port,
                                   const QString &settings, qint64 startUs)
{
    SequenceRunRecord run;
    run.name = name;
    run.stepCount = stepCount;
    run.port = port;
    run.settings = settings;
    run.startUs = startUs;
    runs.append(run);
    while (runs.size() > kMaxRuns)
        runs.removeFirst();
}

void SequenceReportLog::stepStarted(int index, const QString &title, bool expect, qint64 startUs,
                                    const QString &kindName)
{
    SequenceRunRecord *run = current();
    if (!run)
        return;
    // Unlike the runs, where the oldest go, a full step list keeps its first 2000 records and only
    // counts what follows.
    if (run->steps.size() >= kMaxSteps) {
        ++run->unlistedSteps;
        return;
    }
    SequenceStepRecord step;
    step.index = index;
    step.title = title;
    step.expect = expect;
    step.startUs = startUs;
    step.kindName = kindName;
    run->steps.append(step);
}

// Searches backwards for the newest unfinished record with this index. If a loop ran step 3 twice
// and the first execution is finished, the result goes to the second. A step that was only counted
// has no record, so its finish changes nothing as long as earlier records with its index are
// finished.
void SequenceReportLog::stepFinished(int index, bool ok, const QString &detail, qint64 endUs)
{
    SequenceRunRecord *run = current();
    if (!run)
        return;
    for (qsizetype i = run->steps.size() - 1; i >= 0; --i) {
        SequenceStepRecord &step = run->steps[i];
        if (step.index != index || step.finished)
            continue;
        step.finished = true;
        step.ok = ok;
        step.detail = detail;
        step.endUs = endUs;
        return;
    }
}

void SequenceReportLog::runFinished(SequenceRunOutcome outcome, int failures, int failedStep,
                                    const QString &reason, qint64 endUs)
{
    SequenceRunRecord *run = current();
    if (!run)
        return;
    // Storing Running would leave the record open for further events, so it becomes Stopped. From
    // here on current() returns null until the next runStarted().
    run->outcome = outcome == SequenceRunOutcome::Running ? SequenceRunOutcome::Stopped : outcome;
    run->failures = failures;
    run->failedStep = failedStep;
    run->reason = reason;
    run->endUs = endUs;
}

SequenceRunRecord *SequenceReportLog::current()
{
    if (runs.isEmpty() || runs.last().outcome != SequenceRunOutcome::Running)
        return nullptr;
    return &runs.last();
}

QString SequenceReport::outcomeName(SequenceRunOutcome outcome)
{
    // No default label, so a compiler can warn when a new outcome has no name here.
    switch (outcome) {
    case SequenceRunOutcome::Running:
        return QStringLiteral("running");
    case SequenceRunOutcome::Passed:
        return QStringLiteral("passed");
    case SequenceRunOutcome::Failed:
        return QStringLiteral("failed");
    case SequenceRunOutcome::Stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

QByteArray SequenceReport::toJson(const QList<SequenceRunRecord> &runs)
{
    QJsonArray array;
    for (const SequenceRunRecord &run : runs) {
        QJsonArray steps;
        for (const SequenceStepRecord &step : run.steps) {
            QJsonObject s;
            s.insert(QStringLiteral("detail"), step.detail);
            // A double holds whole numbers exactly up to 2^53, which in microseconds is about 285
            // years.
            s.insert(QStringLiteral("endUs"), double(step.endUs));
            s.insert(QStringLiteral("index"), step.index);
            s.insert(QStringLiteral("kind"),
                     step.expect ? QStringLiteral("expect") : QStringLiteral("step"));
            // An unfinished step is false here too; its endUs of 0 sets it apart from a failed
            // one.
            s.insert(QStringLiteral("ok"), step.finished && step.ok);
            s.insert(QStringLiteral("startUs"), double(step.startUs));
            s.insert(QStringLiteral("title"), step.title);
            steps.append(s);
        }
        QJsonObject r;
        r.insert(QStringLiteral("endUs"), double(run.endUs));
        r.insert(QStringLiteral("failedStep"), run.failedStep);
        r.insert(QStringLiteral("failures"), run.failures);
        r.insert(QStringLiteral("name"), run.name);
        r.insert(QStringLiteral("outcome"), outcomeName(run.outcome));
        r.insert(QStringLiteral("port"), run.port);
        r.insert(QStringLiteral("reason"), run.reason);
        r.insert(QStringLiteral("settings"), run.settings);
        r.insert(QStringLiteral("startUs"), double(run.startUs));
        r.insert(QStringLiteral("stepCount"), run.stepCount);
        r.insert(QStringLiteral("steps"), steps);
        if (run.unlistedSteps > 0)
            r.insert(QStringLiteral("unlistedSteps"), double(run.unlistedSteps));
        array.append(r);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString SequenceReport::toText(const QList<SequenceRunRecord> &runs, const QTimeZone &zone)
{
    QStringList blocks;
    blocks.reserve(runs.size());
    for (auto it = runs.crbegin(); it != runs.crend(); ++it)
        blocks.append(runText(*it, zone));
    // Each block ends in a newline already, so the separator's first one makes a blank line above
    // the dashes. An empty list gives an empty string.
    return blocks.join(QStringLiteral("\n----\n\n"));
}
