#pragma once

#include "Bridge/BrowserTab.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What the Mixer needs of the browser bridge: the tab lists and disconnections of the extensions,
// and a way to send each tab its gain. The program's port is the TabBridge; tests script one.
class BridgePort {
public:
    using TabsCallback = std::function<void(const std::string& browser, const std::vector<BrowserTab>& tabs)>;
    using DisconnectCallback = std::function<void(const std::string& browser)>;

    virtual ~BridgePort() = default;

    // Both callbacks are called on the main queue.
    virtual void setCallbacks(TabsCallback onTabs, DisconnectCallback onDisconnect) = 0;
    // Starts listening; failures stay inside the bridge.
    virtual void start() = 0;
    // Sends the gains that moved since they were last sent; nothing without a connection.
    virtual void send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs) = 0;
    // Ends the bridge's own work: no callback is called once it returns. A bridge without a thread
    // of its own has nothing to end.
    virtual void stop() { }
};
