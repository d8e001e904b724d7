#pragma once

#include <cstdint>
#include <string>

// A newly made group invitation as the client hands it to the application.
struct GroupInvitationToken {
    int32_t role = 0;
    std::string token;
    std::string text;
};
