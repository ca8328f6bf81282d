// Plot panel: construction, configuration, the receive road and pacing. The statistics
// table is in plot_panel_stats.cpp, export and pop-out in plot_panel_export.cpp.
#include "plot/plot_panel.h"

#include "plot/plot_view.h"
#include "ui/one_line_combo_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The parent owns the button; the caller still gives it an object name, a connection and a place
// in the row.
QToolButton *makeButton(const QString &text, const QString &toolTip, bool checkable,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    return button;
}

// Looks the entry up by its item data, so the order and the translated texts of a box do not
// matter. A value with no entry selects the first one. Setting the index from code does not emit
// activated, so the handlers connected to that signal stay quiet.
void selectByData(QComboBox *box, int value)
{
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

// The order counts: applyConfigToUi() writes into the widgets that buildUi() creates. The timer is
// only prepared here; showEvent() starts it.
PlotPanel::PlotPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plotPanel"));
    buildUi();
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("plotRefreshTimer"));
    m_refreshTimer->setInterval(kTickMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &PlotPanel::onRefreshTick);
    applyConfigToUi();
}

PlotPanel::~PlotPanel()
{
    // A name editor still open commits its text while the widgets close, after this
    // object's members are gone: the table must not reach them any more.
    disconnect(m_statsTable, nullptr, this, nullptr);
}

// Builds the control row, the splitter with plot and table, and the status line, and connects
// them. No settings are applied here. What the user changes ends up in changeConfig(), except
// pause, measuring, clearing, export, pop-out and close, which are not part of that path.
void PlotPanel::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);

    m_formatBox = new OneLineComboBox(this);
    m_formatBox->setObjectName(QStringLiteral("plotFormatBox"));
    m_formatBox->addItem(tr("Text (CSV, FireWater, Arduino)"), int(PlotFormat::Text));
    m_formatBox->addItem(tr("JustFloat (VOFA+)"), int(PlotFormat::JustFloat));
    m_formatBox->addItem(tr("Regex"), int(PlotFormat::Regex));
    m_formatBox->setToolTip(
        tr("How the device sends its numbers.") + QLatin1Char('\n') +
        tr("Text: one line per sample, e.g. \"1.5,-0.2,3\" or \"temp:21.5 hum:40\"; other "
           "lines are ignored.") +
        QLatin1Char('\n') +
        tr("JustFloat: little-endian floats, each frame ending in 00 00 80 7F.") +
        QLatin1Char('\n') + tr("Regex: your expression picks the numbers out of each line."));
    connect(m_formatBox, &QComboBox::activated, this, &PlotPanel::onFormatSelected);
    row->addWidget(m_formatBox);

    m_regexEdit = new QLineEdit(this);
    m_regexEdit->setObjectName(QStringLiteral("plotRegexEdit"));
    m_regexEdit->setPlaceholderText(QStringLiteral("T=(?<T>[-\\d.]+).*H=(?<H>[-\\d.]+)"));
    m_regexEdit->setClearButtonEnabled(true);
    // Unlike activated on the boxes, textChanged also fires for setText() from code, so
    // applyConfigToUi() has to block this widget's signals.
    connect(m_regexEdit, &QLineEdit::textChanged, this, &PlotPanel::onRegexEdited);
    row->addWidget(m_regexEdit, 1);

    m_xAxisBox = new OneLineComboBox(this);
    m_xAxisBox->setObjectName(QStringLiteral("plotXAxisBox"));
    m_xAxisBox->addItem(tr("Samples"), int(PlotXAxis::Samples));
    m_xAxisBox->addItem(tr("Time"), int(PlotXAxis::Time));
    m_xAxisBox->setToolTip(tr("Horizontal axis: sample number (exact for firmware that prints "
                              "at a fixed rate) or arrival time"));
    connect(m_xAxisBox, &QComboBox::activated, this, &PlotPanel::onXAxisSelected);
    row->addWidget(m_xAxisBox);

    m_windowBox = new OneLineComboBox(this);
    m_windowBox->setObjectName(QStringLiteral("plotWindowBox"));
    m_windowBox->setToolTip(
        tr("How much of the history is in view. The mouse wheel over the plot zooms too."));
    connect(m_windowBox, &QComboBox::activated, this, &PlotPanel::onWindowSelected);
    row->addWidget(m_windowBox);

    // The boxes may give up width below their texts, so a narrow pane (or the smallest
    // pop-out window) still fits the row; they draw their text elided then.
    for (OneLineComboBox *box : {m_formatBox, m_xAxisBox, m_windowBox})
        box->setLeastCharacters(8);

    row->addStretch();

    m_pauseButton = makeButton(
        tr("Pause"),
        tr("Freeze the view; samples keep being recorded. Dragging the plot pauses too."), true,
        this);
    m_pauseButton->setObjectName(QStringLiteral("plotPauseButton"));
    m_autoScaleButton =
        makeButton(tr("Auto Y"),
                   tr("Fit the vertical axis to what is in view. Ctrl+wheel over the plot sets a "
                      "fixed range; double click goes back to live and auto."),
                   true, this);
    m_autoScaleButton->setObjectName(QStringLiteral("plotAutoScaleButton"));
    m_measureButton = makeButton(
        tr("Measure"),
        tr("Place cursors A and B with clicks and read the differences (right click clears "
           "them)"),
        true, this);
    m_measureButton->setObjectName(QStringLiteral("plotMeasureButton"));
    m_clearButton = makeButton(tr("Clear"), tr("Forget every sample"), false, this);
    m_clearButton->setObjectName(QStringLiteral("plotClearButton"));
    m_exportButton = makeButton(tr("Export"), QString(), false, this);
    m_exportButton->setObjectName(QStringLiteral("plotExportButton"));
    m_exportButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is a child of the button because setMenu() does not take ownership.
    auto *exportMenu = new QMenu(m_exportButton);
    exportMenu->addAction(tr("Export CSV..."), this, &PlotPanel::onExportCsv);
    exportMenu->addAction(tr("Save Image..."), this, &PlotPanel::onSaveImage);
    m_exportButton->setMenu(exportMenu);
    m_popOutButton =
        makeButton(tr("Pop Out"), tr("Show the plot in a window of its own"), true, this);
    m_popOutButton->setObjectName(QStringLiteral("plotPopOutButton"));
    m_closeButton = makeButton(QStringLiteral("\u2715"), tr("Close the plot"), false, this);
    m_closeButton->setObjectName(QStringLiteral("plotCloseButton"));
    for (QToolButton *b : {m_pauseButton, m_autoScaleButton, m_measureButton, m_clearButton,
                           m_exportButton, m_popOutButton, m_closeButton})
        row->addWidget(b);

    // Clicks and pause requests from the view both arrive here. A check state that does not change
    // emits nothing, so a view that repeats its request causes no loop.
    connect(m_pauseButton, &QToolButton::toggled, this, [this](bool checked) {
        m_view->setPaused(checked);
        refreshStats();
    });
    connect(m_autoScaleButton, &QToolButton::toggled, this, &PlotPanel::onAutoScaleToggled);
    connect(m_measureButton, &QToolButton::toggled, this, &PlotPanel::onMeasureToggled);
    connect(m_clearButton, &QToolButton::clicked, this, &PlotPanel::clear);
    connect(m_popOutButton, &QToolButton::toggled, this, &PlotPanel::setPoppedOut);
    connect(m_closeButton, &QToolButton::clicked, this, &PlotPanel::closeRequested);
    layout->addLayout(row);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    m_view = new PlotView(splitter);
    m_view->setObjectName(QStringLiteral("plotView"));
    // The view is given the address of the member, so the panel empties this buffer in place and
    // does not swap it for another.
    m_view->setBuffer(&m_buffer);
    m_statsTable = new QTableWidget(splitter);
    buildStatsTable();
    splitter->addWidget(m_view);
    splitter->addWidget(m_statsTable);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({600, 420});
    layout->addWidget(splitter, 1);
    m_splitter = splitter;
    // QSplitter emits this when a handle is moved, not for setSizes(), so widths set from code
    // leave the flag alone.
    connect(splitter, &QSplitter::splitterMoved, this, [this] { m_statsWidthChosen = true; });

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("plotStatus"));
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLabel->setWordWrap(true);
    // With an ignored width hint, a long status text wraps and does not force the whole panel to
    // grow wider.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_statusLabel);

    // The view only asks for a window. The panel stores it and hands it back through
    // applyConfigToUi(), which keeps m_config, the window box and the plot in step and tells the
    // host.
    connect(m_view, &PlotView::windowRequested, this, [this](int w) {
        PlotConfig c = m_config;
        c.window = w;
        changeConfig(c);
    });
    // Range and fixed mode change in one step, so the host gets one signal. The Auto Y button is
    // then unchecked with its signals blocked; otherwise onAutoScaleToggled() would overwrite the
    // requested range with the one on screen.
    connect(m_view, &PlotView::yRangeRequested, this, [this](double lo, double hi) {
        PlotConfig c = m_config;
        c.autoScale = false;
        c.yMin = lo;
        c.yMax = hi;
        changeConfig(c);
    });
    connect(m_view, &PlotView::pauseRequested, this,
            [this](bool paused) { m_pauseButton->setChecked(paused); });
    // Pause is released through the button so that its look follows. The stored yMin and yMax
    // stay, and if auto scale was already on, configChanged() is not emitted.
    connect(m_view, &PlotView::resetRequested, this, [this] {
        m_pauseButton->setChecked(false);
        PlotConfig c = m_config;
        c.autoScale = true;
        changeConfig(c);
    });
}

// Unlike changeConfig(), this stays silent, so a host may call it in answer to configChanged()
// without starting a loop.
void PlotPanel::setConfig(const PlotConfig &config)
{
    m_config = config;
    applyConfigToUi();
}

// A source set after the first rows applies to the next sample times at once, but ingest() takes
// the start of the rate from it only after clear() has invalidated m_clock.
void PlotPanel::setTimeSource(std::function<double()> source)
{
    m_timeSource = std::move(source);
}

// Carries m_config into the controls, the parsers and the view. It never changes m_config or emits
// configChanged(), so it can be run again at no risk of a loop.
void PlotPanel::applyConfigToUi()
{
    {
        // Without the blockers, filling the controls would call their handlers while the record is
        // only half shown. Unchecking Auto Y, for instance, would replace yMin and yMax with the
        // range on screen.
        const QSignalBlocker b1(m_formatBox);
        const QSignalBlocker b2(m_regexEdit);
        const QSignalBlocker b3(m_xAxisBox);
        const QSignalBlocker b4(m_autoScaleButton);
        selectByData(m_formatBox, int(m_config.format));
        // Only a real difference, so the cursor does not jump while the user types.
        if (m_regexEdit->text() != m_config.regex)
            m_regexEdit->setText(m_config.regex);
        m_regexEdit->setVisible(m_config.format == PlotFormat::Regex);
        selectByData(m_xAxisBox, int(m_config.xAxis));
        m_autoScaleButton->setChecked(m_config.autoScale);
    }
    fillWindowBox();

    const QString groupsTip = tr("Each capture group is a channel; a named group names it. "
                                 "Without groups, every match in the line is a channel.");
    // Compiled only to test the syntax. While the user types, a pattern such as "(" is invalid for
    // a moment; it is kept in the configuration and merely marked.
    const QRegularExpression probe(m_config.regex);
    if (m_config.format == PlotFormat::Regex && !m_config.regex.isEmpty() && !probe.isValid()) {
        // Starts from the current palette so that only the text colour changes, and sets all three
        // groups so the red stays when the window loses focus.
        QPalette pal = m_regexEdit->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Text, QColor(0xd0, 0x30, 0x30));
        m_regexEdit->setPalette(pal);
        m_regexEdit->setToolTip(tr("Invalid expression: %1").arg(probe.errorString()));
    } else {
        // A default palette drops the override, and the edit follows its inherited colours again.
        m_regexEdit->setPalette(QPalette());
        m_regexEdit->setToolTip(groupsTip);
    }

    // Comes before pushChannelNames(), which falls back on names held by the parsers.
    rebuildParsers();

    m_view->setXAxis(m_config.xAxis);
    m_view->setWindow(m_config.window);
    m_view->setAutoScale(m_config.autoScale);
    m_view->setYRange(m_config.yMin, m_config.yMax);
    m_view->setHiddenChannels(m_config.hiddenChannels);
    pushChannelNames();

    updateEmptyHint();
    refreshStats();
}

// Covers the longer of the two lists: with 2 channels in the buffer and 3 names in the
// configuration, the view gets 3 names.
void PlotPanel::pushChannelNames()
{
    const int n = qMax(m_buffer.channelCount(), int(m_config.channelNames.size()));
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names.append(channelName(i));
    m_view->setChannelNames(names);
}

// The way for changes made inside the panel. An equal record is still applied, which brings a
// control that has drifted back in line, but the host is not told. The new record is stored before
// the signal, so a receiver that calls config() sees it.
void PlotPanel::changeConfig(const PlotConfig &c)
{
    if (c == m_config) {
        applyConfigToUi();
        return;
    }
    m_config = c;
    applyConfigToUi();
    emit configChanged();
}

// Rebuilt on every apply because the unit follows the axis: 1000 means one second on Time and a
// thousand samples on Samples.
void PlotPanel::fillWindowBox()
{
    const QSignalBlocker blocker(m_windowBox);
    m_windowBox->clear();
    const bool time = m_config.xAxis == PlotXAxis::Time;
    QList<int> values = time ? QList<int>{1000, 5000, 10000, 30000, 60000, 300000, 0}
                             : QList<int>{100, 500, 1000, 2000, 5000, 10000, 50000, 0};
    const int window = m_config.window;
    // On the Samples axis, 700 passes 100 and 500 and is inserted before 1000. 75000 passes every
    // size and stops at the 0, so it lands just ahead of "All".
    if (!values.contains(window)) {
        // A window from the mouse wheel goes where it belongs, and "All" stays last.
        qsizetype at = 0;
        while (at < values.size() && values.at(at) != 0 && values.at(at) < window)
            ++at;
        values.insert(at, window);
    }
    const QLocale locale;
    for (int v : values) {
        // On the Time axis 5000 reads as 5 s and 1234 as 1.23 s. The text may be rounded, but the
        // item data keeps the exact value, so choosing the entry loses nothing.
        QString text;
        if (v == 0)
            text = tr("All");
        else if (time && v % 1000 == 0)
            text = tr("%1 s").arg(locale.toString(v / 1000));
        else if (time)
            text = tr("%1 s").arg(locale.toString(v / 1000.0, 'f', 2));
        else
            text = tr("%1 samples").arg(locale.toString(v));
        m_windowBox->addItem(text, v);
    }
    selectByData(m_windowBox, window);
}

// Each peer has its own parser, so half a line from one is never joined to bytes from another.
// Inserting into the hash can move its values: use the reference before the next new peer is
// added.
PlotParser &PlotPanel::parserFor(const QString &peer)
{
    auto it = m_parsers.find(peer);
    if (it == m_parsers.end()) {
        PlotParser parser;
        parser.setFormat(m_config.format);
        if (m_config.format == PlotFormat::Regex)
            parser.setRegex(m_config.regex);
        it = m_parsers.insert(peer, parser);
    }
    return it.value();
}

// Updates the known parsers in place. Peers that appear later get the same settings in
// parserFor(), so a new parser setting belongs in both.
void PlotPanel::rebuildParsers()
{
    for (PlotParser &parser : m_parsers) {
        parser.setFormat(m_config.format);
        if (m_config.format == PlotFormat::Regex)
            parser.setRegex(m_config.regex);
    }
}

// The clock and m_lastTime are left alone, so samples after a restart carry on along the same time
// line.
void PlotPanel::resetStream()
{
    for (PlotParser &parser : m_parsers)
        parser.reset();
}

// Without a time source this needs a started clock, since the elapsed time of an invalid
// QElapsedTimer is undefined. ingest() starts it before asking.
double PlotPanel::nowSeconds() const
{
    if (m_timeSource)
        return m_timeSource();
    return m_clock.nsecsElapsed() / 1e9;
}

// Turns a chunk into rows, spreads them over time and appends them to the buffer. It tests the
// configuration, not whether the widget is shown or paused, so samples are recorded in those
// states too.
void PlotPanel::ingest(const QByteArray &bytes, const QString &peer)
{
    if (!m_config.visible)
        return;
    PlotParser &parser = parserFor(peer);
    // Both values are taken before feed(), to be compared afterwards: they tell whether the chunk
    // brought new channels or a new parser revision.
    const int channelsBefore = m_buffer.channelCount();
    const int revisionBefore = parser.revision;
    m_rows.clear();
    parser.feed(bytes, m_rows);
    const qsizetype n = m_rows.size();
    // A chunk may complete no row. The clock is then not started, so the panel's own time begins
    // with the first real rows.
    if (n == 0)
        return;
    // The clock also serves as the mark for "no rows yet", even when a time source supplies the
    // times. A source standing at 12.5 s gives a rate start of 12500 ms.
    if (!m_clock.isValid()) {
        m_clock.start();
        m_lastTime = 0;
        m_rateStartMs = m_timeSource ? qint64(m_timeSource() * 1000) : 0;
    }
    // The last row of a chunk gets its arrival time; the rows of a chunk share at most the
    // half second since the previous chunk, and times never go back.
    const double now = nowSeconds();
    // With the last time at 2.0, now at 3.0 and 4 rows, tStart is 2.5 and the rows get 2.625,
    // 2.75, 2.875 and 3.0. If the source steps back to 1.9, both ends are 2.0 and the rows share
    // that time.
    const double tEnd = qMax(now, m_lastTime);
    const double tStart = qMax(tEnd - 0.5, m_lastTime);
    for (qsizetype i = 0; i < n; ++i)
        m_buffer.append(tStart + (tEnd - tStart) * double(i + 1) / double(n), m_rows.at(i));
    m_lastTime = tEnd;
    m_rateCount += n;
    // Nothing is repainted here; onRefreshTick() picks the flag up, so many chunks within one tick
    // cost one repaint.
    m_dirty = true;
    if (m_buffer.channelCount() != channelsBefore || parser.revision != revisionBefore) {
        pushChannelNames();
        refreshStats();
    }
}

// Invalidating the clock makes the next rows start the time anew. Dropping the parsers also drops
// their skipped counts. The view is updated directly, without waiting for a tick.
void PlotPanel::clear()
{
    m_buffer.clear();
    m_parsers.clear();
    m_clock.invalidate();
    m_lastTime = 0;
    m_rateCount = 0;
    m_rate = 0;
    m_view->setCursors(false, 0, false, 0);
    m_view->update();
    refreshStats();
}

// Indices count from 0 and the default labels from 1, so an unnamed channel 0 is "CH1". An empty
// entry counts as no name: when the user's name is erased, the learned one shows again.
QString PlotPanel::channelName(int channel) const
{
    if (channel >= 0 && channel < m_config.channelNames.size() &&
        !m_config.channelNames.at(channel).isEmpty())
        return m_config.channelNames.at(channel);
    for (const PlotParser &parser : m_parsers) {
        if (channel >= 0 && channel < parser.channelNames.size() &&
            !parser.channelNames.at(channel).isEmpty())
            return parser.channelNames.at(channel);
    }
    return tr("CH%1").arg(channel + 1);
}

// The sum starts over when the parsers are dropped, by clear() or by a change of format.
qint64 PlotPanel::skippedTotal() const
{
    qint64 sum = 0;
    for (const PlotParser &parser : m_parsers)
        sum += parser.skipped;
    return sum;
}

void PlotPanel::updateEmptyHint()
{
    QString hint;
    switch (m_config.format) {
    case PlotFormat::Text:
        hint = tr("Waiting for samples. Print one line per sample, such as \"1.5,-0.2,3\" or "
                  "\"temp:21.5 hum:40\"; VOFA+ FireWater and Arduino Serial Plotter output both "
                  "work, and other lines are ignored.");
        break;
    case PlotFormat::JustFloat:
        hint = tr("Waiting for JustFloat frames: little-endian floats, one per channel, then 00 "
                  "00 80 7F.");
        break;
    case PlotFormat::Regex:
        hint = m_config.regex.isEmpty()
                   ? tr("Enter a regular expression above. Each capture group becomes a channel.")
                   : tr("Waiting for lines that match the expression.");
        break;
    }
    m_view->setEmptyHint(hint);
}

// The box also reports a second pick of the current entry; returning early keeps the samples then.
void PlotPanel::onFormatSelected()
{
    const auto format = PlotFormat(m_formatBox->currentData().toInt());
    if (format == m_config.format)
        return;
    // Another form reads the bytes differently: the old samples and channels go.
    m_buffer.clear();
    // Buffer and parsers are emptied before changeConfig(), because applying the record derives
    // the channel names from both. The clock runs on, unlike in clear().
    m_parsers.clear();
    PlotConfig c = m_config;
    c.format = format;
    changeConfig(c);
}

// Runs on every keystroke, so each edit reaches the parsers and the host at once. Samples already
// recorded stay.
void PlotPanel::onRegexEdited()
{
    PlotConfig c = m_config;
    c.regex = m_regexEdit->text();
    changeConfig(c);
}

void PlotPanel::onXAxisSelected()
{
    const auto axis = PlotXAxis(m_xAxisBox->currentData().toInt());
    if (axis == m_config.xAxis)
        return;
    PlotConfig c = m_config;
    c.xAxis = axis;
    // The window changes its unit with the axis, so the old number cannot be kept: it becomes 10
    // seconds on Time or 1000 samples on Samples.
    c.window = axis == PlotXAxis::Time ? 10000 : 1000;
    changeConfig(c);
}

void PlotPanel::onWindowSelected()
{
    PlotConfig c = m_config;
    c.window = m_windowBox->currentData().toInt();
    changeConfig(c);
}

// Measuring is a state of the view, not of PlotConfig, so the host hears nothing of it.
void PlotPanel::onMeasureToggled(bool on)
{
    m_view->setMeasuring(on);
}

void PlotPanel::onAutoScaleToggled(bool on)
{
    PlotConfig c = m_config;
    c.autoScale = on;
    // Switching to a fixed range keeps the curve where it is on screen.
    if (!on) {
        // Read before changeConfig(), which switches the view to the fixed range.
        const PlotYRange shown = m_view->shownYRange();
        c.yMin = shown.lower;
        c.yMax = shown.upper;
    }
    changeConfig(c);
}

void PlotPanel::onRefreshTick()
{
    if (m_dirty) {
        m_dirty = false;
        m_view->update();
    }
    // The counter runs from 1 to 7 and the eighth tick resets it, which gives fresh statistics
    // about every 264 ms, with or without new rows.
    if (++m_tick > 7) {
        m_tick = 0;
        refreshStats();
    }
}

// The statistics are refreshed at once because no tick has run while the panel was hidden.
void PlotPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_refreshTimer->start();
    refreshStats();
}

// Only the pacing stops. ingest() may go on setting m_dirty, and the first tick after the next
// show repaints.
void PlotPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refreshTimer->stop();
}

void PlotPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout has given the splitter its new width already.
    fitStatsTable();
}
