#pragma once

#include <QString>

// A command URL reaches the program from anyone (a web page, a mail, the
// share links people pass on), so only its query is read, tolerantly: the
// item "orv" (an address to add) wins over "join" (an invitation id); the
// scheme, host, path, fragment and any other item are not looked at. The
// address is bounded and checked for characters that could disguise it,
// because the user is asked about it; acting on a link always goes through
// a dialog the user answers.
struct CommandUrl {
    enum class Kind {
        None, // nothing to act on (logged and ignored)
        Address, // value: the address to offer as a contact
        Join, // value: the invitation id
        Refused, // the address is over-long or malformed; reason: the text for the user
    };

    static constexpr int kMaxUrlCharacters = 4096;
    static constexpr int kMaxAddressBytes = 1024;
    static constexpr int kMinAddressCharacters = 6;
    // Before registration a join link is shown only with an id longer than this.
    static constexpr int kMinPreRegisterIdCharacters = 9;

    Kind kind = Kind::None;
    QString value;
    // Why a URL was not taken, for the log (never holds the whole invitation id).
    QString reason;

    static CommandUrl parse(const QString& text);
};
