#pragma once
// Test-only certificates, made fresh at test time with OpenSSL: a CA and
// server certificates it signs. Never used outside the tests.
#include <string>

namespace velk::test {

struct TestCa {
  std::string cert_pem;
  std::string key_pem;
};

struct TestServerCert {
  std::string cert_pem;  // leaf followed by its CA
  std::string key_pem;
};

TestCa make_test_ca(const std::string& common_name);
// A server certificate for `dns_name` (subjectAltName DNS), signed by `ca`.
TestServerCert make_test_server_cert(const TestCa& ca, const std::string& dns_name);

}  // namespace velk::test
