#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <vector>

namespace platform::extension {

// One item of a request or of its answer; a native message travels in userInfo under "message".
struct ExtensionItem {
    nlohmann::json userInfo = nlohmann::json::object();
};

// One request to the extension's handler, answered once by completeRequestReturningItems from any
// thread; answers after the first are ignored.
class ExtensionContext {
public:
    using Reply = std::function<void(const std::vector<ExtensionItem>& items)>;

    ExtensionContext(std::vector<ExtensionItem> inputItems, Reply reply);

    const std::vector<ExtensionItem>& inputItems() const { return m_inputItems; }
    // The completion handler, when given, is told whether the answer was handed on.
    void completeRequestReturningItems(
        const std::vector<ExtensionItem>& items, const std::function<void(bool expired)>& completionHandler);

private:
    const std::vector<ExtensionItem> m_inputItems;
    const Reply m_reply;
    std::atomic<bool> m_completed { false };
};

} // namespace platform::extension
