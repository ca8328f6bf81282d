#pragma once

#include "replay/session_recording.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QSpinBox;

// Asks for a time within a recording; times are play times in microseconds since the epoch,
// shown in local time.
class GoToTimeDialog : public QDialog
{
    Q_OBJECT

public:
    GoToTimeDialog(long long startUs, long long endUs, long long currentUs,
                   QWidget *parent = nullptr);

    long long playUs() const;
    void setPlayUs(long long us);
    QDateTimeEdit *edit() const { return m_edit; }

private:
    QDateTimeEdit *m_edit = nullptr;
};

// Asks where a session recording goes, whether it starts with what the panes already hold
// and at which size it continues in a new file; warns before an earlier recording of that
// name is replaced. Starts and deletes nothing: the caller removes exactly the files the
// user confirmed (confirmedParts) and starts the recording.
class RecordSessionDialog : public QDialog
{
    Q_OBJECT

public:
    struct Context
    {
        QString path;        // proposed file
        QString heldSummary; // what the panes hold; empty when nothing
        bool includeHeld = true;
        int partMiB = 100;
        bool singleFile = false; // never split: no part-size row, part size 0
        bool chooseFile = false; // no proposal: a file must be chosen with Browse
    };
    static constexpr int kMinPartMiB = 16;
    static constexpr int kMaxPartMiB = 2048;

    explicit RecordSessionDialog(const Context &context, QWidget *parent = nullptr);

    SessionRecording::Options options() const;
    int partMiB() const;
    bool browse();
    void accept() override;
    void setPath(const QString &path);
    // Asked instead of the question box with the files that would be replaced.
    void setConfirmReplace(std::function<bool(const QStringList &)> confirm)
    {
        m_confirmReplace = std::move(confirm);
    }
    // The earlier files the user agreed to replace at the last accept; empty when nothing
    // was asked.
    const QStringList &confirmedParts() const { return m_confirmed; }
    const QString &browsedPath() const { return m_browsedPath; }

private:
    Context m_context;
    QLineEdit *m_pathEdit = nullptr;
    QCheckBox *m_heldBox = nullptr;
    QSpinBox *m_partSpin = nullptr;
    QWidget *m_partRow = nullptr;
    QString m_browsedPath;
    std::function<bool(const QStringList &)> m_confirmReplace;
    QStringList m_confirmed;
};
