#pragma once

#include <cstdint>
#include <string>

enum class ProxyMode : int32_t { None = 0, Socks5 = 1, HttpConnect = 2 };

// The proxy a connection goes through. The transport keeps only a pointer; the
// owner keeps the settings alive for the connection's life. User and password
// travel with the settings but are never sent: neither proxy kind is offered
// credentials.
struct ProxySettings {
    ProxyMode mode = ProxyMode::None;
    std::string host;
    uint16_t port = 8080;
    std::string user;
    std::string password;
};
