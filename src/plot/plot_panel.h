#pragma once

#include "plot/plot_buffer.h"
#include "plot/plot_codec.h"
#include "plot/plot_parser.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class OneLineComboBox;
class PlotView;
class QLabel;
class QLineEdit;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

// Plots the numbers found in the bytes one port receives: one parser per peer, a ring of
// 100000 samples stamped on arrival, the view, a statistics table that hides and renames
// channels, a status line, CSV and PNG export and a pop-out window. Its host (a port pane or
// a replay view) feeds it with ingest(), hands it whole configurations with setConfig() and
// reacts to configChanged() and closeRequested(); the panel never hides itself, opens no
// connection and repaints only from its own 33 ms tick.
// A host: creates it hidden in its splitter, calls setHomeWidget(itself) and setPortName(),
// connects its received chunks to ingest(bytes, peer), shows or hides it by the config's
// `visible` (setPoppedOut(false) before hiding), calls resetStream() when the port stops,
// and, in replay, setTimeSource() and clear().
class PlotPanel : public QWidget
{
    Q_OBJECT

public:
    // Samples the panel keeps.
    static constexpr int kBufferCapacity = 100000;
    // Pacing of repaints; the statistics follow every 8th tick.
    static constexpr int kTickMs = 33;

    explicit PlotPanel(QWidget *parent = nullptr);
    ~PlotPanel() override;

    // Replaces the whole configuration and applies it; never emits configChanged().
    void setConfig(const PlotConfig &config);
    PlotConfig config() const { return m_config; }
    // Parent of the pop-out window and the panel's home when its splitter is gone.
    void setHomeWidget(QWidget *home) { m_homeWidget = home; }
    // Shown in the pop-out window's title.
    void setPortName(const QString &name) { m_portName = name; }
    QString portName() const { return m_portName; }
    // A clock in seconds for the sample times and the rate (replay gives its own); empty:
    // the panel's own clock, started by the first rows.
    void setTimeSource(std::function<double()> source);

    // Display name: the user's, else one a parser learned from the data, else "CH%1".
    QString channelName(int channel) const;
    // Writes the held samples as CSV; on failure false with the file's error text.
    bool exportCsv(const QString &path, QString *error) const;
    // Saves the view as shown as a PNG image; on failure false with the system's reason
    // (empty when the image could not be encoded).
    bool saveImage(const QString &path, QString *error) const;
    bool poppedOut() const { return isWindow(); }

    const PlotBuffer &buffer() const { return m_buffer; }
    PlotView *view() const { return m_view; }
    // Skipped lines or frames summed over the peers' parsers.
    qint64 skippedTotal() const;
    // Samples per second shown in the status line.
    double rate() const { return m_rate; }

public slots:
    // Parses one received chunk of a peer; nothing while the plot is switched off.
    void ingest(const QByteArray &bytes, const QString &peer);
    // Forgets every parser's half line or frame (the port stopped); samples stay.
    void resetStream();
    // Forgets every sample, parser and learned name; the configuration stays.
    void clear();
    // Moves the panel into a window of its own and back into its place.
    void setPoppedOut(bool out);
    // One step of the 33 ms pacing: repaints after new rows, statistics every 8th step.
    void onRefreshTick();

signals:
    // The user changed the configuration through the panel.
    void configChanged();
    // The user pressed the close button; the host switches the plot off.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void buildStatsTable();
    void applyConfigToUi();
    void changeConfig(const PlotConfig &c);
    void fillWindowBox();
    void rebuildParsers();
    PlotParser &parserFor(const QString &peer);
    void updateEmptyHint();
    void pushChannelNames();
    void onFormatSelected();
    void onRegexEdited();
    void onXAxisSelected();
    void onWindowSelected();
    void onMeasureToggled(bool on);
    void onAutoScaleToggled(bool on);
    void refreshStats();
    // Widens the statistics table to show all its columns, as far as the plot keeps a third
    // of the width, until the user moves the handle between them.
    void fitStatsTable();
    void onStatsItemChanged(QTableWidgetItem *item);
    void onExportCsv();
    void onSaveImage();
    double nowSeconds() const;

    PlotConfig m_config;
    QPointer<QWidget> m_homeWidget;
    QString m_portName;
    QPointer<QSplitter> m_homeSplitter;
    int m_homeIndex = 0;
    QList<int> m_homeSizes;
    QHash<QString, PlotParser> m_parsers;
    PlotBuffer m_buffer{kBufferCapacity};
    QElapsedTimer m_clock;
    std::function<double()> m_timeSource;
    double m_lastTime = 0;
    qint64 m_rateCount = 0;
    qint64 m_rateStartMs = 0;
    double m_rate = 0;
    bool m_dirty = false;
    int m_tick = 0;
    OneLineComboBox *m_formatBox = nullptr;
    QLineEdit *m_regexEdit = nullptr;
    OneLineComboBox *m_xAxisBox = nullptr;
    OneLineComboBox *m_windowBox = nullptr;
    QToolButton *m_pauseButton = nullptr;
    QToolButton *m_autoScaleButton = nullptr;
    QToolButton *m_measureButton = nullptr;
    QToolButton *m_clearButton = nullptr;
    QToolButton *m_exportButton = nullptr;
    QToolButton *m_popOutButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    PlotView *m_view = nullptr;
    QSplitter *m_splitter = nullptr;
    // The user placed the handle between the plot and the table: the table keeps its width.
    bool m_statsWidthChosen = false;
    QTableWidget *m_statsTable = nullptr;
    QLabel *m_statusLabel = nullptr;
    QTimer *m_refreshTimer = nullptr;
    bool m_refreshingStats = false;
    // Rows of one ingest call, kept to spare an allocation per chunk.
    QList<QList<double>> m_rows;
};
