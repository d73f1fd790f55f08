/*
 * Registers a factory for the request handler during static initialisation, and completes every
 * request at once with an empty item list.
 */
#include "SafariExtension/SafariWebExtensionHandler.h"

namespace {

[[maybe_unused]] const bool kRegistered
    = platform::extension::registerPrincipalClass([] { return std::make_unique<SafariWebExtensionHandler>(); });

} // namespace

void SafariWebExtensionHandler::beginRequest(const std::shared_ptr<platform::extension::ExtensionContext>& context)
{
    context->completeRequestReturningItems({}, nullptr);
}
