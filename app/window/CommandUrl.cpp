#include "window/CommandUrl.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>

namespace {
bool hasControlCharacters(const QString& s)
{
    for (QChar c : s) {
        QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

CommandUrl none(const QString& reason)
{
    CommandUrl c;
    c.reason = reason;
    return c;
}
} // namespace

CommandUrl CommandUrl::parse(const QString& text)
{
    if (text.isEmpty())
        return none(QStringLiteral("empty"));
    if (text.size() > kMaxUrlCharacters)
        return none(QStringLiteral("too long"));
    QUrl url(text, QUrl::TolerantMode);
    if (!url.hasQuery())
        return none(QStringLiteral("no query"));

    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("orv"))) {
        // An address link wins over a join link, whether or not its address is taken.
        QString address = query.queryItemValue(QStringLiteral("orv"), QUrl::FullyDecoded);
        if (!address.contains(QLatin1Char('*')) || address.size() < kMinAddressCharacters)
            return none(QStringLiteral("no address"));
        CommandUrl c;
        if (address.toUtf8().size() > kMaxAddressBytes) {
            c.kind = Kind::Refused;
            c.reason = QCoreApplication::translate(
                "MainWindow", "The link holds an Orv address that is too long; it was not opened.");
            return c;
        }
        if (hasControlCharacters(address)) {
            c.kind = Kind::Refused;
            c.reason =
                QCoreApplication::translate("MainWindow", "The link holds a malformed Orv address; it was not opened.");
            return c;
        }
        c.kind = Kind::Address;
        c.value = address;
        return c;
    }
    if (query.hasQueryItem(QStringLiteral("join"))) {
        // The service made the id and judges it; it is never shown to the user.
        CommandUrl c;
        c.kind = Kind::Join;
        c.value = query.queryItemValue(QStringLiteral("join"), QUrl::FullyDecoded);
        return c;
    }
    return none(QStringLiteral("no command"));
}
