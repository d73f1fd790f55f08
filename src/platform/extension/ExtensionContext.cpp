/*
 * Passes the first answer to the reply callback and tells a completion handler whether its answer
 * came too late.
 */
#include "platform/extension/ExtensionContext.h"

#include <utility>

namespace platform::extension {

ExtensionContext::ExtensionContext(std::vector<ExtensionItem> inputItems, Reply reply)
    : m_inputItems(std::move(inputItems))
    , m_reply(std::move(reply))
{
}

void ExtensionContext::completeRequestReturningItems(
    const std::vector<ExtensionItem>& items, const std::function<void(bool expired)>& completionHandler)
{
    // The exchange is atomic, so of several threads answering together just one sees false.
    const bool first = !m_completed.exchange(true);
    if (first)
        m_reply(items);
    if (completionHandler)
        completionHandler(!first);
}

} // namespace platform::extension
