/*
 * Builds the keys and certificates for the TLS tests with OpenSSL. The constructor makes a CA and
 * writes its certificate to a temporary folder for clients to load; Issue then signs server
 * certificates with the CA key, and SelfSigned makes one without the CA. Both go through MakeCert
 * and return certificate and key as PEM text, which stays usable after the OpenSSL objects are
 * freed. The folder lives only as long as the TestPki object.
 */
#include "test_pki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace ZorvWeb::testing {
namespace {

// Shared by all TestPki objects in the process, so no two certificates made here carry the same
// serial number.
std::atomic<long> next_serial{1};

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Check(key != nullptr, "EC key");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies what the short values refer to: hash is computed from the key of cert,
  // keyid is copied from issuer. Both must therefore be filled in before the call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(ext);
}

// issuer == nullptr: the certificate signs itself with `key`.
X509* MakeCert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_ca,
               const std::vector<std::string>& alt_names, Validity validity) {
  X509* cert = X509_new();
  Check(cert != nullptr, "X509_new");
  // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), next_serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), validity.not_before_seconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), validity.not_after_seconds);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // A self-signed certificate is its own issuer, so the subject name has to be set before it is
  // copied below.
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    // Left out for self-signed certificates, which have no separate issuer key to point to.
    if (issuer) AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    std::string sans;
    for (const auto& n : alt_names) sans += (sans.empty() ? "" : ",") + n;
    if (!sans.empty()) AddExtension(cert, signer, NID_subject_alt_name, sans);
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature size, or 0 on failure.
  Check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string ToPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The memory belongs to the BIO, so it is copied before the BIO is freed.
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

std::string ToPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher or password is given, so the key is written unencrypted and the server can load it
  // without a prompt.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace

TestPki::TestPki() {
  ca_key_.reset(NewKey());
  ca_cert_.reset(MakeCert(ca_key_.get(), "ZorvWeb test CA", nullptr, nullptr, true, {}, Validity{}));
  std::string pattern = (std::filesystem::temp_directory_path() / "zorv-pki-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
  Check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
  folder_ = pattern;
  ca_file_ = folder_ / "ca.pem";
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // constructor returns.
  std::ofstream(ca_file_) << ToPem(ca_cert_.get());
}

TestPki::~TestPki() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which matters in a destructor.
  std::filesystem::remove_all(folder_, ec);
}

// The common name is the same for each certificate issued here; the host names a client can match
// come from alt_names.
TlsIdentity TestPki::Issue(const std::vector<std::string>& alt_names, Validity validity) const {
  std::unique_ptr<EVP_PKEY, KeyFree> key(NewKey());
  std::unique_ptr<X509, CertFree> cert(
      MakeCert(key.get(), "test server", ca_cert_.get(), ca_key_.get(), false, alt_names, validity));
  return {ToPem(cert.get()), ToPem(key.get())};
}

TlsIdentity TestPki::SelfSigned(const std::vector<std::string>& alt_names) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(NewKey());
  std::unique_ptr<X509, CertFree> cert(
      MakeCert(key.get(), "self-signed server", nullptr, nullptr, false, alt_names, Validity{}));
  return {ToPem(cert.get()), ToPem(key.get())};
}

}  // namespace ZorvWeb::testing
