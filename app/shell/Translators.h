#pragma once

#include <QString>
#include <QTranslator>

// The toolkit's own translation and the program's, for one locale name
// ("de_DE", "fr_FR" ...). A locale without a translation, or a file that does
// not load, leaves the texts English: the translator is installed all the
// same and translates nothing. Both are removed again when this goes.
class Translators {
public:
    explicit Translators(const QString& localeName);
    ~Translators();
    Translators(const Translators&) = delete;
    Translators& operator=(const Translators&) = delete;

    // Whether the program's own translation for the locale was found.
    bool programLoaded() const { return mProgramLoaded; }

private:
    QTranslator mQt;
    QTranslator mProgram;
    bool mProgramLoaded = false;
};
