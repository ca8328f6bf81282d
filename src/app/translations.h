#pragma once

#include <QList>
#include <QString>

class QTranslator;

// The UI language: whether Chinese is wanted, and loading the program's and Qt's own
// translations. English is the source language; its plural forms come from the small
// English file.
namespace AppTranslations {

// setting 1 ("ValueL"): true; any other non-zero setting: false; 0: exactly the system
// locale "zh_CN" (not zh_TW, zh_HK or a bare zh).
bool wantsChinese(int setting, const QString &systemLocaleName);
// "zh" or "en" by the same rule: the language of the service's web pages.
QString uiLanguageTag(int setting, const QString &systemLocaleName);
// The system locale's name with "_" between its parts ("zh_CN").
QString systemLocaleName();
// Loads ":/i18n/pelorin_" + name (".qm" added by Qt's suffix rules).
bool loadApp(QTranslator &translator, const QString &name);
// Tries "qtbase_" + name in each non-empty folder in order; true at the first success.
bool loadQtBase(QTranslator &translator, const QString &name, const QList<QString> &dirs);
// Qt's installed translations folder, then ":/i18n".
QList<QString> qtBaseSearchDirs();
// The start-up steps: Chinese loads Qt's and the program's Chinese files (Qt's translator
// installed only when it loaded), otherwise the English plural forms; the program's
// translator is installed in every case. Failures write the warning lines and go on.
void installAtStartUp(QTranslator &qtTranslator, QTranslator &appTranslator, int setting,
                      const QString &systemLocaleName,
                      const QList<QString> &qtDirs = qtBaseSearchDirs());

} // namespace AppTranslations
