#pragma once

#include <QDialog>

class QDateTimeEdit;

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
