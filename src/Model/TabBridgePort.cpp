#include "Model/TabBridgePort.h"

void TabBridgePort::setCallbacks(TabsCallback onTabs, DisconnectCallback onDisconnect)
{
    m_bridge.onTabs = std::move(onTabs);
    m_bridge.onDisconnect = std::move(onDisconnect);
}

void TabBridgePort::start()
{
    m_bridge.start();
}

void TabBridgePort::send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs)
{
    m_bridge.send(gains, browser, fadeMs);
}
