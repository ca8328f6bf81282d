#pragma once

#include <QList>
#include <QString>
#include <QPalette>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTextBlock;
class QTextBrowser;
class QTextDocument;
class QTimer;
class QToolButton;

// A one-line find and filter bar over a receive view: finds every occurrence of a keyword,
// highlights them, steps between them, shows "current/total" and can hide every text block
// without the keyword. It follows a document that grows at the end and is trimmed at the
// front.
//
// A refresh gives the result of searching the whole document, but while keyword and Case
// stay it searches only what changed since the last one: the document's own change reports
// tell which stretch that is. After appends only the end is searched, from where the last
// search stopped finding; after a front trim the front is searched again until a match
// meets one that was kept (a keyword that overlaps itself can shift the chain of matches),
// the rest is shifted. The filter touches only the blocks whose text changed, and only the
// matches in and near the visible part of the view carry a highlight: the view moves every
// highlight's cursor at each edit, so highlighting all of them would make every append
// slow. GUI thread only.
class ReceiveFindBar : public QWidget
{
    Q_OBJECT

public:
    struct FindMatch
    {
        int start = 0;
        int length = 1;
        int end() const { return start + length; }
        bool operator==(const FindMatch &o) const { return start == o.start && length == o.length; }
    };

    static constexpr int kRefreshDelayMs = 250;

    ReceiveFindBar(QTextBrowser *view, QWidget *shortcutHost, QWidget *parent = nullptr);

    void open();
    void closeBar();
    // Shown with a keyword.
    bool active() const;
    // Refreshes within kRefreshDelayMs unless a refresh is already due.
    void scheduleStreamRefresh();
    // The view's owner trimmed n characters from the front of the document.
    void noteTrimmedChars(int n);
    int trimmedChars() const { return m_trimmed; }
    Qt::CaseSensitivity caseSensitivity() const;

    // Shows the bar with `text` as keyword and goes to a match (the newest with `last`);
    // false when the text is not in the view.
    bool findText(const QString &text, bool last);
    void refreshResults(bool reveal);
    void moveMatch(int step);
    void revealCurrentMatch();
    void updateHighlight();
    void applyFilter();
    void updateStatus();

    const QList<FindMatch> &matches() const { return m_matches; }
    int currentIndex() const { return m_current; }
    // The highlighted stretch of the document, as positions (empty without highlights).
    int highlightFrom() const { return m_highlightFrom; }
    int highlightTo() const { return m_highlightTo; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Finder;

    void setCurrent(int index);
    void onContentsChange(int position, int removed, int added);
    void searchAll(const QString &keyword, Qt::CaseSensitivity cs);
    void searchChanged(const QString &keyword, Qt::CaseSensitivity cs);
    void onViewMoved();
    QTextBlock blockAtY(qreal y) const;
    // Document positions of the shown blocks, `margin` pixels beyond the view included.
    void visibleRange(int *from, int *to, qreal margin) const;
    void selectInView(const FindMatch &match);
    // While the view's selection is the current match, the view draws its selection in
    // the current match's colours: the selection is painted over the match highlights.
    void refreshSelectionColours();

    QTextBrowser *m_view;
    QLineEdit *m_edit = nullptr;
    QCheckBox *m_caseBox = nullptr;
    QCheckBox *m_filterBox = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QShortcut *m_escapeShortcut = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QList<FindMatch> m_matches;
    int m_current = -1;
    int m_trimmed = 0;
    bool m_built = false;
    // The view's palette before refreshSelectionColours changed its selection colours.
    bool m_matchColoursShown = false;
    bool m_viewHadPalette = false;
    QPalette m_viewPalette;

    // Where the current match stands now (kept through edits), -1 without a current match.
    int m_anchor = -1;

    // What the last search was for; its matches stay right while the document changes
    // (kept ones are shifted, changed ones dropped).
    bool m_searchValid = false;
    QString m_searchKeyword;
    Qt::CaseSensitivity m_searchCase = Qt::CaseInsensitive;
    // The text before this position is as it was searched (behind any front trim).
    int m_cleanEnd = 0;
    // The front was trimmed since the last search.
    bool m_frontTrimmed = false;
    // Below this position an occurrence may start inside a match that a trim cut.
    int m_hostEnd = 0;

    // The filter as last applied; blocks before m_filterClean are right for it.
    bool m_filterApplied = false;
    bool m_filterOn = false;
    QString m_filterKeyword;
    Qt::CaseSensitivity m_filterCase = Qt::CaseInsensitive;
    int m_filterClean = 0;
    bool m_filterFrontTrimmed = false;

    int m_highlightFrom = -1;
    int m_highlightTo = -1;
};
