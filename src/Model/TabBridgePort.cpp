/*
 * Forwards each BridgePort call unchanged to the TabBridge it owns, with no checks or state of its
 * own, so the rules on when start, send and stop may be called are the bridge's.
 */
#include "Model/TabBridgePort.h"

TabBridgePort::TabBridgePort() = default;

TabBridgePort::TabBridgePort(std::uint16_t port, TabBridge::Lsof lsof)
    : m_bridge(port, std::move(lsof))
{
}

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

void TabBridgePort::stop()
{
    m_bridge.stop();
}
