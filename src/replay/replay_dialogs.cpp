#include "replay/replay_dialogs.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace {

QDateTime localAt(long long us)
{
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
    return m_edit->dateTime().toMSecsSinceEpoch() * 1000;
}

void GoToTimeDialog::setPlayUs(long long us)
{
    m_edit->setDateTime(localAt(us));
}
