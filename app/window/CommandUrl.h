#pragma once

#include <QString>

// A command URL reaches the program from anyone (a web page, a mail), so it
// is read strictly: the scheme "orv", no fragment, and a query of the items
// "orv" (an address to add) and "join" (an invitation id), each at most once.
// Anything else is no command. Acting on one always goes through a dialog
// the user answers.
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
    static constexpr int kMaxInvitationIdCharacters = 128;
    // Before registration a join link is shown only with an id longer than this.
    static constexpr int kMinPreRegisterIdCharacters = 9;

    Kind kind = Kind::None;
    QString value;
    // Why a URL was not taken, for the log (never holds the whole invitation id).
    QString reason;

    static CommandUrl parse(const QString& text);
};
