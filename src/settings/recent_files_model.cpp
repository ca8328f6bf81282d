/*
 * Keeps a list of paths, newest first, and mirrors it onto a fixed row of menu actions. addFile
 * and removeNonExistent change the list and relabel through updateActions; setFiles changes the
 * list alone, so its caller follows with updateActions. A triggered action returns the path kept
 * in its data, not its label.
 */
#include "settings/recent_files_model.h"

#include "port/utility.h"

#include <QAction>
#include <QFile>

RecentFilesModel::RecentFilesModel(int maxCount, QAction **actions, QObject *parent)
    : QObject(parent), maxCount(maxCount), actions(actions)
{
    for (int i = 0; i < maxCount; ++i) {
        QAction *action = actions ? actions[i] : nullptr;
        if (!action)
            continue;
        action->setVisible(false);
        // Each action names itself, so no slot needs to ask who sent the signal.
        connect(action, &QAction::triggered, this, [this, action] { onActionTriggered(action); });
    }
}

void RecentFilesModel::setFiles(const QStringList &files)
{
    recentFiles = files;
}

void RecentFilesModel::addFile(const QString &path)
{
    if (path.isEmpty())
        return;
    // Removing first keeps the path single: adding c to [a, b, c] gives [c, a, b]. The match is by
    // exact text.
    recentFiles.removeAll(path);
    recentFiles.prepend(path);
    updateActions(false);
}

void RecentFilesModel::removeNonExistent()
{
    for (auto it = recentFiles.begin(); it != recentFiles.end();) {
        if (QFile::exists(*it))
            ++it;
        else
            it = recentFiles.erase(it);
    }
    // Passing false matters: true would call straight back into this method.
    updateActions(false);
}

void RecentFilesModel::updateActions(bool removeMissing)
{
    if (removeMissing) {
        removeNonExistent();
        return;
    }
    // Entries past maxCount stay in the list without an action.
    for (int i = 0; i < maxCount; ++i) {
        QAction *action = actions ? actions[i] : nullptr;
        if (!action)
            continue;
        if (i < recentFiles.size()) {
            const QString &path = recentFiles.at(i);
            action->setText(tr("&%1 %2").arg(i + 1).arg(strippedName(path)));
            action->setData(path);
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void RecentFilesModel::onActionTriggered(QAction *action)
{
    if (action)
        emit fileRequested(action->data().toString());
}
