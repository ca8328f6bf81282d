#pragma once

#include <QDebug>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

// How the share dialog's tests reach its widgets and timers: by their object names.
namespace sharedialogtest {

template <typename T> T *child(QObject *dialog, const char *name)
{
    T *widget = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning() << "no child" << name;
    return widget;
}

inline QString text(QObject *dialog, const char *name)
{
    return child<QLabel>(dialog, name)->text();
}

// The sharing view is the stack's second page.
inline bool sharing(QObject *dialog)
{
    return dialog->findChild<QStackedWidget *>()->currentIndex() == 1;
}

inline void click(QObject *dialog, const char *name)
{
    QTest::mouseClick(child<QPushButton>(dialog, name), Qt::LeftButton);
}

// Runs a timer's timeout now, as if its interval had passed.
inline bool fire(QObject *dialog, const char *timerName)
{
    return QMetaObject::invokeMethod(child<QTimer>(dialog, timerName), "timeout");
}

} // namespace sharedialogtest
