#pragma once

#include <QString>

#include <functional>

class QWidget;
namespace quota {
class SendHistoryArchive;
}

// The main window's "Export as Text…" of the shared send-history archive: asks for a file
// through the prompts seam (starting in the remembered export folder), writes every
// archived entry through a save file that commits only when all was written, and tells
// the outcome: a warning box on failure, `notice` with the success text otherwise. The
// archive keeps its entries either way. Nothing happens without an archive or entries.
// Returns true when the file was written.
bool runSendHistoryExport(QWidget *parent, const quota::SendHistoryArchive *archive,
                          const std::function<void(const QString &text)> &notice);
