#pragma once

#include "Model/BridgePort.h"

// A bridge no browser ever connects to: it sends nothing anywhere. A test or benchmark can still
// hand the Mixer tab lists and disconnections through it, as the real bridge does.
class NullBridge final : public BridgePort {
public:
    void setCallbacks(TabsCallback onTabs, DisconnectCallback onDisconnect) override
    {
        m_onTabs = std::move(onTabs);
        m_onDisconnect = std::move(onDisconnect);
    }
    void start() override { }
    void send(const std::map<std::int64_t, double>&, const std::string&, int) override { }

    void deliverTabs(const std::string& browser, const std::vector<BrowserTab>& tabs) { m_onTabs(browser, tabs); }
    void disconnect(const std::string& browser) { m_onDisconnect(browser); }

private:
    TabsCallback m_onTabs;
    DisconnectCallback m_onDisconnect;
};
