#pragma once

class QCoreApplication;

// Installs the program's translations on the application before any view is loaded: English
// always, for the singular and plural of counted texts, and the user's language over it where
// the program has one.
void installTranslations(QCoreApplication& app);
