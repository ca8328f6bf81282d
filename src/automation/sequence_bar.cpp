/*
 * Shows the state of a sequence run as one coloured line, by reading the runner's engine anew on
 * every refresh. setRunner triggers the first refresh; while a run is in progress a timer repeats
 * it, and the refresh that finds the run over shows the result and stops the timer. m_dismissed
 * decides whether a finished result stays hidden, and seeing a run in progress clears it. The
 * runner is held as a plain pointer, so it must outlive the bar or be replaced through setRunner
 * before it is deleted.
 */
#include "automation/sequence_bar.h"

#include "automation/sequence_runner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Sequence names come from project and command files: the tool tip is rich text, so the
// name is escaped there and shows as typed.
QString literalToolTip(const QString &text)
{
    // Without pre-wrap, rich text would merge runs of blanks and drop line breaks.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

QString SequenceBar::elapsedText(qint64 ms)
{
    // Dividing as double keeps the tenths: 12340 ms is 12.34 and shows as 12.3, with the decimal
    // sign of the locale.
    return tr("%1 s").arg(QLocale().toString(double(ms) / 1000.0, 'f', 1));
}

SequenceBar::SequenceBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sequenceBar"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the result colours would be missing.
    setAttribute(Qt::WA_StyledBackground);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(8);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("sequenceBarLabel"));
    // The name is shown as it stands in the file, never as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long name must not widen the receive column: the label takes the room it is given
    // and the tool tip holds the whole text.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_label, 1);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(10);
    m_progress->setMaximumWidth(140);
    layout->addWidget(m_progress, 0);

    m_stopButton = new QPushButton(tr("Stop"), this);
    m_stopButton->setObjectName(QStringLiteral("sequenceStopButton"));
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_stopButton, 0);

    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("sequenceCloseButton"));
    m_closeButton->setText(QStringLiteral("\u2715"));
    m_closeButton->setToolTip(tr("Hide the result"));
    m_closeButton->setAutoRaise(true);
    layout->addWidget(m_closeButton, 0);

    m_refreshTimer = new QTimer(this);
    // Five updates a second keep the tenths of a second moving; the timer runs only while a
    // refresh sees a running sequence.
    m_refreshTimer->setInterval(200);
    connect(m_refreshTimer, &QTimer::timeout, this, &SequenceBar::refresh);
    connect(m_stopButton, &QPushButton::clicked, this, &SequenceBar::stopRequested);
    connect(m_closeButton, &QToolButton::clicked, this, &SequenceBar::dismiss);

    // Hidden until a refresh finds something to show.
    hide();
}

void SequenceBar::setRunner(const SequenceRunner *runner)
{
    m_runner = runner;
    refresh();
}

void SequenceBar::refresh()
{
    // Without a runner, or before its first run, there is nothing to show, so the timer ends as
    // well.
    if (!m_runner || !m_runner->hasRun()) {
        m_refreshTimer->stop();
        hide();
        return;
    }
    const SequenceEngine &engine = m_runner->engine();
    const bool running = engine.state() == SequenceState::Running;
    if (running) {
        // A new run brings the bar back even if the user hid the previous result. The flag starts
        // out true, so a new bar given a runner whose run is already over stays hidden.
        m_dismissed = false;
    } else if (m_dismissed) {
        m_refreshTimer->stop();
        hide();
        return;
    }

    const QString name =
        engine.name().isEmpty() ? tr("Sequence") : QStringLiteral("\"%1\"").arg(engine.name());
    // Step indices count from zero and are shown counted from one: index 2 of 5 steps reads "step
    // 3/5".
    const int total = engine.stepCount();
    const int current = engine.currentStep();
    const QString elapsed = elapsedText(m_runner->elapsedMs());

    QString text;
    QString style;
    switch (engine.state()) {
    case SequenceState::Running:
        text = QStringLiteral("\u25B6 ") + tr("%1 · step %2/%3: %4 · %5")
                                               .arg(name)
                                               .arg(current + 1)
                                               .arg(total)
                                               .arg(engine.stepTitle(current), elapsed);
        // The engine goes on after a failure only when an Expect step allows it, so this counts
        // the misses so far in a run that continues.
        if (engine.failures() > 0)
            text += kSeparator + tr("%n failed", nullptr, engine.failures());
        style = QStringLiteral("#sequenceBar { background: palette(alternate-base); border: 1px "
                               "solid palette(mid); border-radius: 3px; }");
        break;
    case SequenceState::Passed:
        text = QStringLiteral("\u2714 ") + tr("%1 passed in %2").arg(name, elapsed);
        // The selectors name the bar and its label, so the colours do not spread to the buttons.
        style = QStringLiteral("#sequenceBar { background: #2e9d52; border-radius: 3px; } "
                               "#sequenceBarLabel { color: white; }");
        break;
    case SequenceState::Failed:
        text = QStringLiteral("\u2716 ") +
               tr("%1 failed at step %2 (%3): %4")
                   .arg(name)
                   .arg(engine.failedStep() + 1)
                   .arg(engine.stepTitle(engine.failedStep()), engine.reason());
        style = QStringLiteral("#sequenceBar { background: #c0392b; border-radius: 3px; } "
                               "#sequenceBarLabel { color: white; }");
        break;
    // Reached by a stopped run. The engine's stop() also sets failedStep(), which is why the step
    // that was interrupted can be named here.
    default:
        text = QStringLiteral("\u25A0 ") + tr("%1 stopped at step %2: %3")
                                               .arg(name)
                                               .arg(engine.failedStep() + 1)
                                               .arg(engine.reason());
        style = QStringLiteral("#sequenceBar { background: #f0a020; border-radius: 3px; } "
                               "#sequenceBarLabel { color: #1a1a1a; }");
        break;
    }

    m_label->setText(text);
    m_label->setToolTip(literalToolTip(text));
    setStyleSheet(style);

    // At least 1, because a range from 0 to 0 would turn the progress bar into a busy indicator.
    const int maximum = total > 0 ? total : 1;
    m_progress->setRange(0, maximum);
    // The current index equals the number of steps above it, so index 2 of 5 fills two fifths. A
    // jump back in a loop moves the bar back too, and an index of -1 counts as 0.
    m_progress->setValue(std::clamp(current, 0, std::max(total, 0)));
    m_progress->setVisible(running);
    m_stopButton->setVisible(running);
    m_closeButton->setVisible(!running);

    if (running) {
        // Starting an active timer would begin its interval again, so frequent outside calls of
        // refresh could keep it from ever firing.
        if (!m_refreshTimer->isActive())
            m_refreshTimer->start();
    } else {
        m_refreshTimer->stop();
    }
    show();
}

void SequenceBar::dismiss()
{
    // Remembered so that a later refresh does not bring the same result back. The timer needs no
    // stop here, since the close button is visible only after the run has ended.
    m_dismissed = true;
    hide();
}
