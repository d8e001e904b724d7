#include "shell/LogRedact.h"

#include <QRegularExpression>

namespace LogRedact {

QString token(const QString& value)
{
    if (value.size() <= kKeptCharacters)
        return value.isEmpty() ? value : QStringLiteral("...");
    return value.left(kKeptCharacters) + QStringLiteral("...");
}

QString commandUrl(const QString& url)
{
    // Works on the raw text: a URL that does not parse is logged as well. The
    // link reader decodes the item's name, so its letters may come encoded.
    static const QRegularExpression kJoin(QStringLiteral("([?&;](?:j|%6a)(?:o|%6f)(?:i|%69)(?:n|%6e)=)([^&#;]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto it = kJoin.globalMatch(url);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        out += url.mid(last, m.capturedStart(2) - last);
        out += token(m.captured(2));
        last = m.capturedEnd(2);
    }
    out += url.mid(last);
    return out;
}

} // namespace LogRedact
