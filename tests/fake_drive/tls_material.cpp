// Certificate generation with the OpenSSL API; see tls_material.h. Keys are P-256 and
// certificates last a day, which is all a test run needs.
#include "fake_drive/tls_material.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace fake_drive {

namespace {

// Builds a throw-away certificate chain in memory and writes it out as PEM files. MakeTlsMaterial
// makes a self-signed CA, then a server certificate signed with the CA's key, and saves both
// certificates and the server key; the CA key is freed on return and is not written. Smart
// pointers hold keys and certificates, so a failed check, which throws, still frees them.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making test certificates: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// `value` uses OpenSSL's configuration syntax. The context carries both certificates because some
// values are worked out from them: "hash" reads the subject's key, "keyid:always" the issuer's key
// identifier.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "certificate extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// The result is unsigned and has no issuer; the caller sets the issuer and extensions, then signs.
Cert newCert(const std::string& commonName, EVP_PKEY* key) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the number encodes in at most 16 bytes, without a leading zero byte:
  // 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_pubkey(cert.get(), key);
  return cert;
}

void writePem(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "opening a certificate file");
  const bool ok = write(file) == 1;
  // fclose runs first, so the file is closed even after a failed write, and an error in the final
  // flush counts too.
  check(std::fclose(file) == 0 && ok, "writing a certificate file");
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-drive-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

const std::vector<std::string>& ServerNames() {
  static const std::vector<std::string> names{"localhost", "sub.localhost", "api.drive.test",
                                              "user.drive.test"};
  return names;
}

TlsMaterial MakeTlsMaterial(const std::string& dir) {
  Key caKey = newKey();
  Cert ca = newCert("drive-sweep test CA", caKey.get());
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must be set before the server certificate's authority key identifier, which is copied from it.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's length, 0 on failure. The signature covers everything set so
  // far, so later changes would invalidate it.
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) != 0, "signing the CA");

  Key serverKey = newKey();
  Cert server = newCert("localhost", serverKey.get());
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  std::string altNames = "IP:127.0.0.1,IP:::1";
  for (const auto& name : ServerNames()) altNames += ",DNS:" + name;
  addExtension(server.get(), ca.get(), NID_subject_alt_name, altNames);
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(server.get(), caKey.get(), EVP_sha256()) != 0, "signing the server cert");

  TlsMaterial material{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
  writePem(material.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  writePem(material.certFile, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
  writePem(material.keyFile, [&](FILE* f) {
    return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return material;
}

}  // namespace fake_drive
