#pragma once

#include "Model/BridgePort.h"

#include <utility>

// The bridge as the Mixer sees it: records every start and send, and hands the Mixer tab lists and
// disconnections the way the real bridge does on the main queue.
class RecordingBridge final : public BridgePort {
public:
    struct Sent {
        std::string browser;
        std::map<std::int64_t, double> gains;
        int fadeMs = 0;
    };

    void setCallbacks(TabsCallback onTabs, DisconnectCallback onDisconnect) override
    {
        m_onTabs = std::move(onTabs);
        m_onDisconnect = std::move(onDisconnect);
    }
    void start() override { ++starts; }
    void send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs) override
    {
        sends.push_back({ browser, gains, fadeMs });
    }

    void deliverTabs(const std::string& browser, const std::vector<BrowserTab>& tabs) { m_onTabs(browser, tabs); }
    void disconnect(const std::string& browser) { m_onDisconnect(browser); }
    // The gains of the last send for the browser.
    std::map<std::int64_t, double> lastGains(const std::string& browser) const
    {
        for (auto it = sends.rbegin(); it != sends.rend(); ++it) {
            if (it->browser == browser)
                return it->gains;
        }
        return {};
    }

    std::vector<Sent> sends;
    int starts = 0;

private:
    TabsCallback m_onTabs;
    DisconnectCallback m_onDisconnect;
};
