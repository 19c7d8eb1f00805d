#include "protocol/transport/PinnedHandshake.h"

#include "protocol/CertificatePin.h"

#include <QByteArray>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Replaces OpenSSL's chain verification: the leaf's fingerprint is all that counts. Failing here
// fails the handshake, so no request is ever sent on the connection. `user` is the connections'
// fingerprint, which outlives every connection of these connections: a connection outlives the
// request that opened it.
int verifyLeaf(X509_STORE_CTX* store, void* user) {
    const auto& fingerprint = *static_cast<const QByteArray*>(user);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char* der = nullptr;
    const int length = leaf ? i2d_X509(leaf, &der) : -1;
    const bool accepted =
        length > 0 &&
        CertificatePin::matchesDer(
            QByteArray::fromRawData(reinterpret_cast<const char*>(der), length), fingerprint);
    OPENSSL_free(der);
    if (!accepted) {
        // Read back through CURLINFO_SSL_VERIFYRESULT to tell a refusal from other failures.
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

} // namespace

CURLcode preparePinnedTls(CURL*, void* sslContext, void* user) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // A verification failure only aborts the handshake in this mode.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyLeaf, user);
    // The certificate is judged once per connection; a server asking to handshake again is
    // refused. Nothing older than TLS 1.2, whatever the system's policy allows.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
        return CURLE_SSL_CIPHER;
    return CURLE_OK;
}

bool pinRefused(CURL* easy, CURLcode code) {
    if (code != CURLE_PEER_FAILED_VERIFICATION)
        return false;
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    return verifyResult == X509_V_ERR_APPLICATION_VERIFICATION;
}
