#pragma once

#include <QString>

// What of a command URL may go to the log: the value of its "join" query item
// is an invitation id that lets whoever reads it join the group, so only its
// first characters are kept.
namespace LogRedact {

constexpr int kKeptCharacters = 4;

// The URL with each "join" value cut to its first characters and "...".
QString commandUrl(const QString& url);
// An invitation id or join token cut the same way.
QString token(const QString& token);

} // namespace LogRedact
