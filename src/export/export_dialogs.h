#pragma once

#include <QString>

// The folder every export save-file dialog starts in, remembered in the per-user settings
// ("Export/LastDirectory") from the file the user last chose.
namespace ExportDialogs {

// The remembered folder while it exists, else the user's Documents folder.
QString lastDirectory();
// Remembers the absolute folder of `filePath` (a relative path counts from the current
// working folder).
void rememberDirectory(const QString &filePath);

} // namespace ExportDialogs

#include "export/diagnostic_pack.h"
#include "export/session_exporter.h"
#include "terminal/session_record.h"

#include <QByteArray>
#include <QDialog>

class QCheckBox;
class QRadioButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The modal "Save Selection" dialog: the file format for the selected bytes (C source, hex
// dump, binary), the shape of a C array and a preview of the file's start. The C array
// options are kept in the per-user settings; the format is chosen anew each time.
class SelectionSaveDialog : public QDialog
{
    Q_OBJECT

public:
    enum Format : qint32 { CSource = 0, HexDump = 1, Binary = 2 };

    static constexpr int kPreviewLines = 64;
    static constexpr int kPreviewBytes = 1024;

    SelectionSaveDialog(const QByteArray &bytes, const QString &comment, const QString &sourceLabel,
                        QWidget *parent = nullptr);

    Format format() const;
    void setFormat(Format format);
    SessionExport::CArrayOptions cArrayOptions() const;
    void setCArrayOptions(const SessionExport::CArrayOptions &options);
    QString fileSuffix() const;
    QString fileFilter() const;
    QByteArray fileContents() const;
    QString previewText() const;

    static QString suffixFor(int format);
    static QString filterFor(int format);
    static SessionExport::CArrayOptions loadCArrayOptions();
    static void saveCArrayOptions(const SessionExport::CArrayOptions &options);

    void accept() override;

private:
    void refresh();
    QString hexDumpText(const QByteArray &bytes, bool withComment) const;

    QByteArray m_bytes;
    QString m_comment;
    QComboBox *formatCombo = nullptr;
    QLineEdit *arrayNameEdit = nullptr;
    QLabel *arrayNameNote = nullptr;
    QSpinBox *bytesPerLineSpin = nullptr;
    QComboBox *lengthCombo = nullptr;
    QCheckBox *stdintBox = nullptr;
    QCheckBox *staticBox = nullptr;
    QPlainTextEdit *previewEdit = nullptr;
};

// The modal "Export Session" dialog: which ports (the focused one or all), the file format,
// the CSV text column, the text format's data shape and whether only the data after the
// last Clear goes out, over a short overview of the focused port's record. The format and
// the scope are remembered in the per-user settings; the rest starts at its default.
class SessionExportDialog : public QDialog
{
    Q_OBJECT

public:
    enum Format : qint32 { Csv = 0, JsonLines = 1, Text = 2 };

    struct Options
    {
        qint32 scopeAll = 0; // 1 all live ports, 0 the focused port
        Format format = Csv;
        qint32 textColumn = 0; // CSV: 0 escaped ASCII, 1 decoded with the port's encoding
        bool hexData = true;   // text format: data as hex (true) or as text
        bool afterClear = false;
    };

    struct Context
    {
        QString portLabel;
        qint32 portCount = 0;
        SessionRecorder::Stats stats;
        qint64 capacityBytes = 0;
        bool hasClearMark = false;
    };

    explicit SessionExportDialog(const Context &context, QWidget *parent = nullptr);

    Options options() const;
    void setOptions(const Options &options);
    static QString suffixFor(Format format);
    // The overview paragraph the dialog shows for `context`.
    static QString overviewText(const Context &context);

    void accept() override;

private:
    void refresh();

    QRadioButton *scopeFocusedRadio = nullptr;
    QRadioButton *scopeAllRadio = nullptr;
    QComboBox *sessionFormatCombo = nullptr;
    QComboBox *textColumnCombo = nullptr;
    QComboBox *dataAsCombo = nullptr;
    QCheckBox *afterClearBox = nullptr;
    QLabel *recordOverviewLabel = nullptr;
};

// The modal "Export Diagnostic Pack" dialog: what the pack is, six boxes for its optional
// content, and notes on what is always and never inside. The choice is remembered in the
// per-user settings ("Export/PackOptions") when the user saves, except the send history,
// which starts unchecked every time. The command that opened it writes the pack.
class DiagnosticPackDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DiagnosticPackDialog(QWidget *parent = nullptr);

    // The six flags from the boxes; every other field keeps its default.
    DiagnosticPack::Options options() const;
    void setOptions(const DiagnosticPack::Options &options);

    void accept() override;

private:
    QCheckBox *packTrafficBox = nullptr;
    QCheckBox *packProjectBox = nullptr;
    QCheckBox *packLibraryBox = nullptr;
    QCheckBox *packSendHistoryBox = nullptr;
    QCheckBox *packSequencesBox = nullptr;
    QCheckBox *packBridgeCapturesBox = nullptr;
};
