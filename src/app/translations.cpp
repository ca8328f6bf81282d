/*
 * Picks Chinese or English from a stored setting and the system locale, and loads the matching
 * translation files into translators that the caller supplies. The functions keep no state:
 * installAtStartUp takes the decision from wantsChinese and leaves the loading to loadQtBase and
 * loadApp. Qt keeps a plain pointer to an installed translator, so both objects must live for as
 * long as they are installed.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace AppTranslations {

bool wantsChinese(int setting, const QString &systemLocaleName)
{
    if (setting == 1)
        return true;
    if (setting != 0)
        return false;
    return systemLocaleName == QLatin1String("zh_CN");
}

QString uiLanguageTag(int setting, const QString &systemLocaleName)
{
    // With setting 0, "zh_CN" gives "zh" while "zh_TW" gives "en".
    return wantsChinese(setting, systemLocaleName) ? QStringLiteral("zh") : QStringLiteral("en");
}

QString systemLocaleName()
{
    return QLocale::system().name(); // "zh_CN": Qt 6.4 joins the parts with "_"
}

bool loadApp(QTranslator &translator, const QString &name)
{
    return translator.load(QStringLiteral("pelorin_") + name, QStringLiteral(":/i18n"));
}

bool loadQtBase(QTranslator &translator, const QString &name, const QList<QString> &dirs)
{
    const QString file = QStringLiteral("qtbase_") + name;
    for (const QString &dir : dirs) {
        if (!dir.isEmpty() && translator.load(file, dir))
            return true;
    }
    return false;
}

QList<QString> qtBaseSearchDirs()
{
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(":/i18n")};
}

void installAtStartUp(QTranslator &qtTranslator, QTranslator &appTranslator, int setting,
                      const QString &systemLocaleName, const QList<QString> &qtDirs)
{
    if (wantsChinese(setting, systemLocaleName)) {
        const QString locale = QStringLiteral("zh_CN");
        if (loadQtBase(qtTranslator, locale, qtDirs))
            QCoreApplication::installTranslator(&qtTranslator);
        else
            qWarning() << "load Qt translations" << QStringLiteral("qtbase_") + locale << "failed!";
        if (!loadApp(appTranslator, locale))
            qWarning() << "load language" << locale << "failed!";
    } else if (!loadApp(appTranslator, QStringLiteral("en"))) {
        // English is the source language; this file only gives its plural forms.
        qWarning() << "load language"
                   << "en"
                   << "failed!";
    }
    // Qt asks the translator installed last first, so the program's own texts win over Qt's where
    // both hold an entry. Keep this call after the one for qtTranslator.
    QCoreApplication::installTranslator(&appTranslator);
}

} // namespace AppTranslations
