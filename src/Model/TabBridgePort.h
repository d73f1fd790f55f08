#pragma once

#include "Bridge/TabBridge.h"
#include "Model/BridgePort.h"

// The program's bridge: the loopback WebSocket server the browser extensions connect to.
class TabBridgePort final : public BridgePort {
public:
    // The port and lsof are only ever other than the defaults in tests.
    TabBridgePort();
    TabBridgePort(std::uint16_t port, TabBridge::Lsof lsof);

    void setCallbacks(TabsCallback onTabs, DisconnectCallback onDisconnect) override;
    void start() override;
    void send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs) override;
    void stop() override;

private:
    TabBridge m_bridge;
};
