#pragma once

#include "Bridge/TabBridge.h"
#include "Model/BridgePort.h"

// The program's bridge: the loopback WebSocket server the browser extensions connect to.
class TabBridgePort final : public BridgePort {
public:
    TabBridgePort() = default;

    void setCallbacks(TabsCallback onTabs, DisconnectCallback onDisconnect) override;
    void start() override;
    void send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs) override;

private:
    TabBridge m_bridge;
};
