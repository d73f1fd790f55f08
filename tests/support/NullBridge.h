#pragma once

#include "Model/BridgePort.h"

// A bridge no browser ever connects to, for Mixers whose tests take no browser into account.
class NullBridge final : public BridgePort {
public:
    void setCallbacks(TabsCallback, DisconnectCallback) override {}
    void start() override {}
    void send(const std::map<std::int64_t, double>&, const std::string&, int) override {}
};
