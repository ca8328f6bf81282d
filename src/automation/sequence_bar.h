#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class SequenceRunner;

// The strip above a port's receive view that shows the running sequence (name, step,
// title, elapsed time, failures, a progress bar and Stop) and, after the run, its result
// in a colour until the user hides it or the next run starts. It only reads the runner it
// is given (not owned); Stop is a signal that the pane turns into a stop of the runner.
class SequenceBar : public QWidget
{
    Q_OBJECT

public:
    // The elapsed time as the bar shows it: seconds with one decimal in the default
    // locale, "12.3 s".
    static QString elapsedText(qint64 ms);

    explicit SequenceBar(QWidget *parent = nullptr);

    void setRunner(const SequenceRunner *runner);

signals:
    void stopRequested();

public slots:
    void refresh();

private:
    void dismiss();

    const SequenceRunner *m_runner = nullptr;
    QLabel *m_label = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stopButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QTimer *m_refreshTimer = nullptr;
    // The user hid the last result; cleared whenever a run is seen in progress.
    bool m_dismissed = true;
};
