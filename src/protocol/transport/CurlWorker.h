#pragma once

// The connections' worker thread: takes requests from the queue into the places their lanes may
// take (ConnectionLanes), drives the multi handle, stops what is cancelled or idle, and hands each
// result back.

#include "protocol/CurlConnectionsCore.h"

// Runs until the core is stopping; then every transfer still running ends without a result.
void runCurlWorker(CurlConnections::Core& core);
