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

bool isInvitationId(const QString& s)
{
    if (s.isEmpty() || s.size() > CommandUrl::kMaxInvitationIdCharacters)
        return false;
    for (QChar c : s) {
        ushort u = c.unicode();
        bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
                  u == '.' || u == '~';
        if (!ok)
            return false;
    }
    return true;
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
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return none(QStringLiteral("not a URL"));
    if (url.scheme() != QLatin1String("orv"))
        return none(QStringLiteral("not an orv link"));
    if (url.hasFragment())
        return none(QStringLiteral("fragment"));
    if (!url.hasQuery())
        return none(QStringLiteral("no query"));

    QUrlQuery query(url);
    int addressItems = 0;
    int joinItems = 0;
    QString address;
    QString join;
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first == QLatin1String("orv")) {
            ++addressItems;
            address = item.second;
        } else if (item.first == QLatin1String("join")) {
            ++joinItems;
            join = item.second;
        } else {
            return none(QStringLiteral("unknown query item"));
        }
    }
    if (addressItems > 1 || joinItems > 1)
        return none(QStringLiteral("repeated query item"));

    if (addressItems == 1) {
        // An address link wins over a join link, whether or not its address is taken.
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
    if (joinItems == 1) {
        if (!isInvitationId(join))
            return none(QStringLiteral("malformed invitation id"));
        CommandUrl c;
        c.kind = Kind::Join;
        c.value = join;
        return c;
    }
    return none(QStringLiteral("no command"));
}
