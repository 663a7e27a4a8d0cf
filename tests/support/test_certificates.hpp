#pragma once
// A certificate authority and a server certificate for 127.0.0.1 and localhost, made once per test
// process in a temporary folder (removed at exit), so no test trusts anything but its own CA.
#include <filesystem>

namespace lumo::test {

struct TestCertificates {
    std::filesystem::path ca_cert;      // PEM, to hand to the client as its CA bundle
    std::filesystem::path server_cert;  // PEM, signed by the CA, subjectAltName IP:127.0.0.1, DNS:localhost
    std::filesystem::path server_key;   // PEM, unencrypted
    // A self-signed certificate for the same names that no CA vouches for.
    std::filesystem::path untrusted_cert;
    std::filesystem::path untrusted_key;
    // Signed by the CA, but for another host name only.
    std::filesystem::path wrong_name_cert;
    std::filesystem::path wrong_name_key;
};

const TestCertificates& test_certificates();

}  // namespace lumo::test
