/*
 * Builds a small set of keys and certificates with OpenSSL and writes them as PEM files into a
 * temporary folder. The first call of test_certificates() constructs a static CertificateFolder,
 * which makes the keys, signs the certificates and stores them all except the CA's key; later
 * calls return the same paths. OpenSSL objects are held by unique_ptr with matching free
 * functions, and check() turns a failed step into an exception that names it.
 */
#include "support/test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lumo::test {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Builds one extension from OpenSSL's configuration text, such as "critical,CA:TRUE". The context
// is what lets "hash" read the public key of `cert` and "keyid:always" the key identifier of
// `issuer`.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is freed in either case, before check() may
    // throw.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "adding extension");
}

// A certificate for `key` named `common_name`; signed by `issuer`/`issuer_key`, or by itself when
// `issuer` is null.
Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, bool is_ca, X509* issuer,
               EVP_PKEY* issuer_key, const char* alt_names = "IP:127.0.0.1,DNS:localhost") {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509* x = cert.get();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    check(X509_set_version(x, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1, "serial");
    // Valid from an hour ago, so a slightly slow clock still accepts it, until 7 * 24 * 3600 =
    // 604800 seconds from now.
    check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600) != nullptr, "not after");
    // Set before the extensions, because the subject key identifier is a hash of this key.
    check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1,
          "subject");
    // A self-signed certificate is its own issuer, so its subject name must be filled in before it
    // is copied as the issuer name.
    X509* signer = issuer ? issuer : x;
    check(X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1, "issuer");
    // Added first: a self-signed server certificate takes its authority key identifier from this
    // extension of itself.
    add_extension(x, signer, NID_subject_key_identifier, "hash");
    if (is_ca) {
        add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(x, signer, NID_authority_key_identifier, "keyid:always");
        add_extension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(x, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(x, signer, NID_ext_key_usage, "serverAuth");
        add_extension(x, signer, NID_subject_alt_name, alt_names);
    }
    // Signed last, because the signature covers the fields and extensions set above. X509_sign
    // returns the signature's length, hence the test for more than 0.
    check(X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

void write_cert(const std::filesystem::path& path, X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(path.c_str(), "w"));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing certificate");
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(path.c_str(), "w"));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing key");
}

struct CertificateFolder {
    std::filesystem::path dir;
    TestCertificates certificates;

    CertificateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumo-test-certs-XXXXXX").string();
        check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
        dir = pattern;
        // Filled by position, so the order must match the fields of TestCertificates.
        certificates = {dir / "ca.pem",        dir / "server.pem",    dir / "server.key",
                        dir / "untrusted.pem", dir / "untrusted.key", dir / "wrong-name.pem",
                        dir / "wrong-name.key"};

        // The CA comes first because its certificate and key sign the server and wrong-name
        // certificates below.
        Key ca_key = make_key();
        Cert ca = make_cert(ca_key.get(), "Lumo Test CA", 1, true, nullptr, nullptr);
        Key server_key = make_key();
        Cert server = make_cert(server_key.get(), "127.0.0.1", 2, false, ca.get(), ca_key.get());
        Key untrusted_key = make_key();
        Cert untrusted = make_cert(untrusted_key.get(), "127.0.0.1", 3, false, nullptr, nullptr);

        write_cert(certificates.ca_cert, ca.get());
        Key wrong_name_key = make_key();
        Cert wrong_name = make_cert(wrong_name_key.get(), "elsewhere.invalid", 4, false, ca.get(),
                                    ca_key.get(), "DNS:elsewhere.invalid");
        write_cert(certificates.wrong_name_cert, wrong_name.get());
        write_key(certificates.wrong_name_key, wrong_name_key.get());
        write_cert(certificates.server_cert, server.get());
        write_key(certificates.server_key, server_key.get());
        write_cert(certificates.untrusted_cert, untrusted.get());
        write_key(certificates.untrusted_key, untrusted_key.get());
    }

    ~CertificateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

// A local static is built once even when several threads call at the same time; if building
// throws, the next call tries again.
const TestCertificates& test_certificates() {
    static const CertificateFolder folder;
    return folder.certificates;
}

}  // namespace lumo::test
