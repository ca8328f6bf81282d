#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;

// The recently used project files, newest first, shown on a fixed row of menu actions that
// the owner keeps (and may leave null). Choosing an action asks for its file through
// fileRequested. The model holds only the list and the labels: opening a file, storing the
// list and placing the actions in a menu are the owner's work.
class RecentFilesModel : public QObject
{
    Q_OBJECT

public:
    // Hides every action and listens to it; the list starts empty. The array and the
    // actions stay the caller's.
    RecentFilesModel(int maxCount, QAction **actions, QObject *parent);

    const QStringList &files() const { return recentFiles; }
    // Replaces the list as given (no duplicate removal, no trimming) and leaves the actions.
    void setFiles(const QStringList &files);
    // Moves the path to the head of the list (once) and relabels the actions; an empty path
    // does nothing.
    void addFile(const QString &path);
    // Drops the entries whose file is gone and relabels the actions.
    void removeNonExistent();
    // removeMissing: removeNonExistent(); otherwise relabels the actions from the list.
    void updateActions(bool removeMissing);

signals:
    void fileRequested(const QString &filePath);

private slots:
    // Asks for the file the action carries; a null action is ignored.
    void onActionTriggered(QAction *action);

private:
    int maxCount;
    QAction **actions;
    QStringList recentFiles;
};
