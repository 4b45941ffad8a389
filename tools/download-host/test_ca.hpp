#pragma once
// A throw-away certificate authority and one server certificate it signs, made fresh at every start.
#include <string>

namespace dlhost {

struct TestCertificates {
  std::string ca_pem;           // the CA certificate: what the client under test trusts
  std::string server_cert_pem;  // for `host`, signed by the CA
  std::string server_key_pem;
};

// Throws std::runtime_error when OpenSSL fails.
TestCertificates make_test_certificates(const std::string& host);

}  // namespace dlhost
