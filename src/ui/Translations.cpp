/*
 * Loads the built-in translation files into translators owned by the application, and deletes a
 * translator that is not installed.
 */
#include "ui/Translations.h"

#include "ui/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

void installTranslations(QCoreApplication& app) {
    auto* english = new QTranslator(&app);
    if (!english->load(QStringLiteral(":/i18n/orrila_en.qm"))) {
        qCWarning(lcUi) << "The English texts are missing from the build";
        delete english;
        english = nullptr;
    } else {
        QCoreApplication::installTranslator(english);
    }
    // Installed last, asked first.
    auto* local = new QTranslator(&app);
    // The locale search can end at the English file itself; comparing the paths keeps that file
    // from being installed twice.
    if (local->load(QLocale(), QStringLiteral("orrila"), QStringLiteral("_"),
                    QStringLiteral(":/i18n")) &&
        (!english || local->filePath() != english->filePath())) {
        QCoreApplication::installTranslator(local);
        return;
    }
    delete local;
}
