#pragma once

#include <QWidget>

class QTextBrowser;

// The find bar over a receive view. This first form only follows the trims of the view
// (its owner reports each front trim), so that match positions found later line up with
// the text; the keyword field, highlighting and filtering come with the full bar.
class ReceiveFindBar : public QWidget
{
    Q_OBJECT

public:
    ReceiveFindBar(QTextBrowser *view, QWidget *shortcutHost, QWidget *parent = nullptr);

    // The view's owner trimmed n characters from the front of the document.
    void noteTrimmedChars(int n);
    int trimmedChars() const { return m_trimmed; }

private:
    QTextBrowser *m_view;
    int m_trimmed = 0;
};
