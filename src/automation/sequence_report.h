#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QTimeZone;

// How a recorded sequence run ended; 0 while it is still open.
enum class SequenceRunOutcome {
    Running = 0,
    Passed = 1,
    Failed = 2,
    Stopped = 3,
};

// One execution of one step; a step run again in a loop gets a record of its own.
struct SequenceStepRecord
{
    int index = 0;
    QString title;
    bool expect = false;
    QString kindName; // "Send", "Wait", "Expect", "Loop" or "Label"
    qint64 startUs = 0;
    qint64 endUs = 0; // 0 until the step finished
    bool finished = false;
    bool ok = false;
    QString detail;
};

// One run of one sequence on one pane. Times are microseconds on the program clock.
struct SequenceRunRecord
{
    QString name;
    QString port;
    QString settings;
    qint64 startUs = 0;
    qint64 endUs = 0; // 0 while open
    int stepCount = 0;
    SequenceRunOutcome outcome = SequenceRunOutcome::Running;
    int failures = 0;
    int failedStep = -1;
    QString reason;
    QList<SequenceStepRecord> steps; // at most kMaxSteps, in order of their start
    qint64 unlistedSteps = 0;        // step starts only counted once steps was full
};

// The last runs of one pane, oldest first, fed from the pane's sequence runner signals.
// Memory stays bounded: kMaxRuns runs of at most kMaxSteps step records. Events that do
// not fit an open run are ignored. Nothing here reads a clock: callers pass the times.
class SequenceReportLog
{
public:
    static constexpr int kMaxRuns = 20;
    static constexpr int kMaxSteps = 2000;

    void runStarted(const QString &name, int stepCount, const QString &port,
                    const QString &settings, qint64 startUs);
    void stepStarted(int index, const QString &title, bool expect, qint64 startUs,
                     const QString &kindName);
    void stepFinished(int index, bool ok, const QString &detail, qint64 endUs);
    void runFinished(SequenceRunOutcome outcome, int failures, int failedStep,
                     const QString &reason, qint64 endUs);
    // The last run while it is open, else null.
    SequenceRunRecord *current();

    QList<SequenceRunRecord> runs;
};

// Renderings of recorded runs for the report export and the diagnostic pack.
namespace SequenceReport {
// "running", "passed", "failed", "stopped"; empty for any other value.
QString outcomeName(SequenceRunOutcome outcome);
// An indented JSON array of the runs, oldest first, in UTF-8.
QByteArray toJson(const QList<SequenceRunRecord> &runs);
// The plain-text report, newest run first, times shown in the given zone.
QString toText(const QList<SequenceRunRecord> &runs, const QTimeZone &zone);
} // namespace SequenceReport
