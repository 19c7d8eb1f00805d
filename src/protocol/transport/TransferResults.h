#pragma once

// What a transfer comes to once curl is done with it or the worker stopped it: curl's codes and
// the transfer's own reasons for stopping mapped to a CurlConnections::Result.

#include "protocol/CurlConnections.h"

#include <curl/curl.h>
#include <optional>

struct ActiveTransfer;

// `done` is curl's code, or nothing when the worker stopped the transfer itself.
[[nodiscard]] CurlConnections::Result judge(ActiveTransfer& active, std::optional<CURLcode> done);
