#pragma once

#include "platform/extension/RequestHandling.h"

// The principal class of VarnickSafari: the Safari web extension reaches Varnick over the bridge,
// so its native messages are answered at once with nothing.
class SafariWebExtensionHandler final : public platform::extension::ExtensionRequestHandling {
public:
    void beginRequest(const std::shared_ptr<platform::extension::ExtensionContext>& context) override;
};
