#pragma once

#include "platform/extension/ExtensionContext.h"

#include <functional>
#include <memory>

namespace platform::extension {

// What the extension's principal class does: it is handed every request the browser makes.
class ExtensionRequestHandling {
public:
    virtual ~ExtensionRequestHandling() = default;
    virtual void beginRequest(const std::shared_ptr<ExtensionContext>& context) = 0;
};

using PrincipalClass = std::function<std::unique_ptr<ExtensionRequestHandling>()>;

// Names the extension's principal class, whose one object NSExtensionMain hands the requests to.
// The extension's own code calls it once, before main runs, as a bundle names its principal class.
bool registerPrincipalClass(PrincipalClass make);

} // namespace platform::extension
