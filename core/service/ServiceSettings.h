#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The settings of the build that concern the service: its identifiers, the
// public key that belongs to each identifier, the check texts of the handshakes,
// the host names and the ports. Each has its built-in value here and can be
// replaced at run time through BuildSettings (the file named by ORV_CONFIG).
//
// Keys:
//   service.id1, service.id2        the two service identifiers (decimal, or hex with 0x)
//   service.key.<id>                the service's X25519 public key for identifier <id>
//                                   (the identifier in decimal), 64 hexadecimal digits
//   service.check.connect           check text of the connect acknowledgement (11 characters)
//   service.check.registerStart     check text of the register-start acknowledgement (16)
//   service.check.register          check text of the register acknowledgement (15)
//   service.host1, service.host2    the two service host names
//   service.port                    TCP port of the service (3030)
//   filestore.port                  TCP port of the file store server (3033)
//
// A test run points the client at its own service with its own key pair by
// setting service.host1/2, service.port and service.key.<id>; only the public key
// ever reaches the client.
class ServiceSettings {
public:
    static constexpr const char* kServiceId1 = "service.id1";
    static constexpr const char* kServiceId2 = "service.id2";
    static constexpr const char* kServiceKeyPrefix = "service.key.";
    static constexpr const char* kConnectCheck = "service.check.connect";
    static constexpr const char* kRegisterStartCheck = "service.check.registerStart";
    static constexpr const char* kRegisterCheck = "service.check.register";
    static constexpr const char* kServiceHost1 = "service.host1";
    static constexpr const char* kServiceHost2 = "service.host2";
    static constexpr const char* kServicePort = "service.port";
    static constexpr const char* kFileStorePort = "filestore.port";

    // Built-in values.
    static constexpr uint64_t kDefaultServiceId1 = 0x5469766e00000001ULL;
    static constexpr uint64_t kDefaultServiceId2 = 0x5469766e00000002ULL;
    static constexpr uint16_t kDefaultServicePort = 3030;
    static constexpr uint16_t kDefaultFileStorePort = 3033;

    // index 0 or 1.
    static uint64_t serviceId(int index);
    static bool isServiceId(uint64_t serviceId);
    // The 64 hexadecimal digits of the service public key of a built-in
    // identifier; empty for any other identifier or a malformed setting.
    static std::string servicePublicKeyHex(uint64_t serviceId);
    static std::string keySettingName(uint64_t serviceId);

    static std::string connectCheckText();
    static std::string registerStartCheckText();
    static std::string registerCheckText();

    // index 0 or 1.
    static std::string serviceHost(int index);
    static std::vector<std::string> serviceHosts();
    static uint16_t servicePort();
    static uint16_t fileStorePort();
};
