#pragma once

#include "platform/extension/RequestHandling.h"

namespace platform::extension {

// Serves the browser's native messages read from `input` until it ends: each message becomes a
// request to the handler, whose answer (the returned items' userInfo, as a JSON array) is written
// to `output` whenever the handler completes it; it is never waited for. A frame that cannot be
// read is answered with {"error": …}. Returns 0 at the end of the input, 1 when `output` fails.
int serveRequests(int input, int output, ExtensionRequestHandling& handler);

} // namespace platform::extension

// The extension's entry: serves standard input and output with an object of the registered
// principal class; 1 when none is registered.
int NSExtensionMain(int argc, char* argv[]);
