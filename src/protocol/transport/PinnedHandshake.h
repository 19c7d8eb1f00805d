#pragma once

// The pin check inside every TLS handshake of a phone's connections: OpenSSL's chain verification
// replaced by a comparison of the leaf certificate's fingerprint, no renegotiation, nothing before
// TLS 1.2.

#include <curl/curl.h>

// curl's CURLOPT_SSL_CTX_FUNCTION; its data is the connections' fingerprint (a QByteArray that
// outlives every connection of these connections).
CURLcode preparePinnedTls(CURL* easy, void* sslContext, void* fingerprint);

// Whether a transfer that ended with `code` failed because the certificate was not the pinned one.
[[nodiscard]] bool pinRefused(CURL* easy, CURLcode code);
