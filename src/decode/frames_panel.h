#pragma once

#include "decode/decoded_frame.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class DecodeRunner;
class FrameTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class StatusLabel;

// The Protocol Decode panel under a port's receive view: a decoder combo, the table of what
// one DecodeRunner decodes, a field tree and a hex strip for the selected frame, a status line
// and a banner saying why decoding holds. It never decodes and never applies a decoder choice
// itself: it asks its owner through choiceChanged, and the owner keeps the runner alive.
class FramesPanel : public QWidget
{
    Q_OBJECT

public:
    FramesPanel(DecodeRunner *runner, QWidget *parent);

    void setPortNameProbe(std::function<QString()> probe);
    void setReceiveHexProbe(std::function<bool()> probe);
    void refreshChoice();
    QString protocolName() const;
    std::optional<DecodedFrame> currentFrame() const;

    QString selectedRowsText() const;
    QList<DecodedFrame> exportFrames() const;
    void exportCsv(bool fields);
    static QString copyRowsText();
    // The table's context menu for the current frame and selection (what showTableMenu runs).
    QMenu *createTableMenu(QWidget *parent);

    FrameTableModel *model() const { return m_model; }
    // Adds one item per field: level 1 and deeper under the latest top-level item, Raw and
    // Offset only for a value whose bytes lie inside `image`.
    static void addFieldItems(QTreeWidget *tree, const QList<DecodedField> &fields,
                              const QByteArray &image);

public slots:
    void clearFrames();
    void copySelectedRows();
    void exportFramesCsv();
    void exportFieldsCsv();
    void showFrameDetails();
    void highlightField(QTreeWidgetItem *item);
    void goToPairedFrame();
    void showTableMenu(const QPoint &pos);

signals:
    void choiceChanged(DecoderChoice choice);
    void templatesEditRequested();
    void findInReceiveRequested(QString hexText);
    void closeRequested();
    void rowsCopied(QString text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onComboActivated(int index);
    void onFramesDecoded(const QList<DecodedFrame> &frames);
    void onFramesPaired(const QList<PairUpdate> &pairs);
    void onGenerationChanged();
    void updateStatus();
    void updateBanner();
    void buildUi();
    void emptyTable();

    DecodeRunner *m_runner;
    FrameTableModel *m_model;
    std::function<QString()> m_portNameProbe;
    std::function<bool()> m_receiveHexProbe;
    QString m_statusNote;
    QComboBox *m_combo = nullptr;
    QToolButton *m_templatesButton = nullptr;
    QToolButton *m_clearButton = nullptr;
    QToolButton *m_exportButton = nullptr;
    QCheckBox *m_autoScroll = nullptr;
    StatusLabel *m_status = nullptr;
    QToolButton *m_closeButton = nullptr;
    QLabel *m_banner = nullptr;
    QSplitter *m_splitter = nullptr;
    QTableView *m_table = nullptr;
    QTreeWidget *m_fieldTree = nullptr;
    QPlainTextEdit *m_hexStrip = nullptr;
    QTimer *m_autoScrollTimer = nullptr;
    bool m_peerColumnShown = false;
};
