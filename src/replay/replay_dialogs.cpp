/*
 * Builds two dialogs: one picks a moment within a recording, the other gathers the settings for
 * recording a session. The time dialog keeps its state in the edit widget and converts between
 * microseconds and Qt's milliseconds. In the recording dialog, options() derives the settings from
 * the widgets at each call, and browse() and accept() both take the path from there so that they
 * compare the same form. accept() closes the dialog once there is a path and any question about
 * replacing earlier files is answered with yes.
 */
#include "replay/replay_dialogs.h"

#include "ui/prompts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QDateTime localAt(long long us)
{
    // Qt counts in milliseconds, so the last three digits are dropped: 1500999 us becomes 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime);
}

} // namespace

GoToTimeDialog::GoToTimeDialog(long long startUs, long long endUs, long long currentUs,
                               QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Go to Time"));
    auto *form = new QFormLayout(this);
    m_edit = new QDateTimeEdit(this);
    m_edit->setObjectName(QStringLiteral("goToTimeEdit"));
    const QDateTime start = localAt(startUs);
    const QDateTime end = localAt(endUs);
    // The date only matters when the recording crosses midnight.
    m_edit->setDisplayFormat(start.date() == end.date()
                                 ? QStringLiteral("HH:mm:ss.zzz")
                                 : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The range and value carry full dates even when the format shows just the time, so playUs()
    // can still return a complete moment.
    m_edit->setDateTimeRange(start, end);
    m_edit->setDateTime(localAt(currentUs));
    form->addRow(tr("Time:"), m_edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

long long GoToTimeDialog::playUs() const
{
    // The result is a whole number of milliseconds: a dialog opened at 1500999 and left untouched
    // returns 1500000.
    return m_edit->dateTime().toMSecsSinceEpoch() * 1000;
}

void GoToTimeDialog::setPlayUs(long long us)
{
    m_edit->setDateTime(localAt(us));
}

// ---- Record Session ----

RecordSessionDialog::RecordSessionDialog(const Context &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setWindowTitle(tr("Record Session"));

    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("recordPathEdit"));
    m_pathEdit->setMinimumWidth(360);
    // Here typing is blocked, so the path comes from browse() or setPath(), and accept() opens the
    // file dialog itself if nothing was browsed yet.
    if (context.chooseFile) {
        m_pathEdit->setReadOnly(true);
        m_pathEdit->setPlaceholderText(tr("Choose where to save it"));
    } else {
        m_pathEdit->setText(QDir::toNativeSeparators(context.path));
    }
    auto *browseButton = new QPushButton(tr("Browse..."), this);
    browseButton->setObjectName(QStringLiteral("recordBrowseButton"));
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pathEdit, 1);
    pathRow->addWidget(browseButton);

    m_heldBox = new QCheckBox(this);
    m_heldBox->setObjectName(QStringLiteral("recordHeldBox"));
    m_heldBox->setText(context.heldSummary.isEmpty()
                           ? tr("Start with what VYN already holds from this session")
                           : tr("Start with what VYN already holds from this session (%1)")
                                 .arg(context.heldSummary));
    m_heldBox->setChecked(context.includeHeld);

    // The spin box stands inside the sentence where the translation puts "%1".
    m_partRow = new QWidget(this);
    m_partRow->setObjectName(QStringLiteral("recordPartRow"));
    auto *partLayout = new QHBoxLayout(m_partRow);
    partLayout->setContentsMargins(0, 0, 0, 0);
    const QString sentence = tr("Start a new file every %1 MB");
    const int at = sentence.indexOf(QLatin1String("%1"));
    // A translation without the placeholder goes in front of the spin box as a whole, and no label
    // follows it.
    partLayout->addWidget(new QLabel(at < 0 ? sentence : sentence.left(at), m_partRow));
    m_partSpin = new QSpinBox(m_partRow);
    m_partSpin->setObjectName(QStringLiteral("recordPartSpin"));
    m_partSpin->setRange(kMinPartMiB, kMaxPartMiB);
    // A proposal outside the limits moves to the nearest one: 5 becomes 16 and 5000 becomes 2048.
    m_partSpin->setValue(std::clamp(context.partMiB, kMinPartMiB, kMaxPartMiB));
    partLayout->addWidget(m_partSpin);
    // The + 2 skips the two characters of the placeholder, leaving " MB" in the English text.
    if (at >= 0)
        partLayout->addWidget(new QLabel(sentence.mid(at + 2), m_partRow));
    partLayout->addStretch(1);
    // The row is hidden rather than left out, so m_partSpin exists in both modes and partMiB() can
    // read it.
    m_partRow->setVisible(!context.singleFile);

    auto *note = new QLabel(context.singleFile
                                ? tr("Every port in this window is recorded, into this one file, "
                                     "until you stop.")
                                : tr("Every port in this window is recorded until you stop."),
                            this);
    note->setObjectName(QStringLiteral("recordNoteLabel"));
    note->setWordWrap(true);
    note->setEnabled(false);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *start = buttons->addButton(tr("Start Recording"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("recordStartButton"));
    start->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &RecordSessionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->addRow(tr("File:"), pathRow);
    layout->addLayout(form);
    layout->addWidget(m_heldBox);
    layout->addWidget(m_partRow);
    layout->addWidget(note);
    layout->addWidget(buttons);
}

// Builds the settings afresh from the widgets. A name without a suffix gets the recording suffix,
// so "run" becomes "run.vynlog", while "run.txt" stays as typed. An empty path stays empty, which
// accept() uses to detect that no file was given.
SessionRecording::Options RecordSessionDialog::options() const
{
    SessionRecording::Options options;
    QString path = QDir::fromNativeSeparators(m_pathEdit->text().trimmed());
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".vynlog");
    options.path = path;
    options.includeHeld = m_heldBox->isChecked();
    // Widened before multiplying because the largest size, 2048 * 1048576 = 2147483648, is one
    // more than a 32-bit int can hold. A part size of 0 stands for no splitting.
    options.partBytes = m_context.singleFile ? 0 : qint64(m_partSpin->value()) * 1048576;
    return options;
}

int RecordSessionDialog::partMiB() const
{
    return m_partSpin->value();
}

void RecordSessionDialog::setPath(const QString &path)
{
    m_pathEdit->setText(QDir::toNativeSeparators(path));
}

bool RecordSessionDialog::browse()
{
    // The file dialog starts from what the field shows and falls back to the proposed path when
    // the field is empty.
    QString start = QDir::fromNativeSeparators(m_pathEdit->text());
    if (start.isEmpty())
        start = m_context.path;
    const QString chosen = Prompts::instance().saveFileName(this, tr("Record Session"), start,
                                                            tr("VYN recordings (*.vynlog)"));
    if (chosen.isEmpty())
        return false;
    setPath(chosen);
    // Stored as options() returns it, with forward slashes and suffix, because accept() compares
    // it with another options() path. The field's native form would not match on Windows.
    m_browsedPath = options().path;
    return true;
}

// Each early return leaves the dialog open for another try. The order matters: the path must be
// settled before earlier files can be looked up, and the question must be answered before the base
// class closes the dialog.
void RecordSessionDialog::accept()
{
    // Cleared first, so an attempt that is refused or abandoned leaves no files marked as
    // confirmed from an earlier one.
    m_confirmed.clear();
    // Cancelling the file dialog returns to this dialog. Once a file has been browsed, the check
    // passes without opening it again.
    if (m_context.chooseFile && m_browsedPath.isEmpty() && !browse())
        return;
    const QString path = options().path;
    if (path.isEmpty()) {
        m_pathEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    QStringList earlier = SessionRecording::existingParts(path);
    // The save-file dialog has already asked about overwriting the file itself.
    if (path == m_browsedPath)
        earlier.removeAll(path);
    if (!earlier.isEmpty()) {
        bool yes = false;
        if (m_confirmReplace) {
            yes = m_confirmReplace(earlier);
        } else {
            QStringList shown;
            for (const QString &file : earlier)
                shown << QDir::toNativeSeparators(file);
            yes = Prompts::instance().question(
                      this, tr("Record Session"),
                      tr("This replaces an earlier recording:\n%1\n\nReplace it?")
                          .arg(shown.join(QLatin1Char('\n'))),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        }
        if (!yes)
            return;
        // Holds the files named in the question; a browsed file taken out above is not among them.
        m_confirmed = earlier;
    }
    QDialog::accept();
}
