#pragma once
// Certificates made at test time: a CA of our own and server identities it issues.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ZorvWeb::testing {

struct TlsIdentity {
  std::string cert_pem;  // the leaf certificate
  std::string key_pem;
};

struct Validity {
  long not_before_seconds = -3600;  // relative to now
  long not_after_seconds = 86400;
};

class TestPki {
 public:
  TestPki();  // makes the CA and writes its certificate to a temporary folder
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  std::string ca_file() const { return ca_file_.string(); }
  const std::filesystem::path& folder() const { return folder_; }

  // A server certificate issued by the CA. `alt_names` like "DNS:localhost", "IP:127.0.0.1".
  TlsIdentity Issue(const std::vector<std::string>& alt_names, Validity validity = {}) const;
  // A certificate that signs itself, trusted by nobody.
  static TlsIdentity SelfSigned(const std::vector<std::string>& alt_names);

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> ca_key_;
  std::unique_ptr<X509, CertFree> ca_cert_;
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
};

}  // namespace ZorvWeb::testing
