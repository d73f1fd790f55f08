#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/tcc/Tcc.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform::tcc {

// A permission framework scripted by a test: the preflight answer, the request's answer (given
// from another thread, as the platform's framework does), and which functions it has.
class FakeFramework final : public Framework {
public:
    FakeFramework();

    void setPreflightResult(int result);
    void setRequestAnswer(bool granted);
    void removeSymbol(const std::string& name);
    void restoreSymbols();

    // The services named in calls so far, and whether every call passed null options.
    std::vector<std::string> services() const;
    bool optionsWereAlwaysNull() const { return m_optionsNull; }

    std::optional<Symbol> symbol(std::string_view name) const override;

private:
    void record(CFStringRef service, CFDictionaryRef options) const;

    mutable std::mutex m_mutex;
    int m_preflight = 2;
    bool m_requestAnswer = true;
    std::set<std::string> m_removed;
    mutable std::vector<std::string> m_services;
    mutable std::atomic<bool> m_optionsNull { true };
    std::shared_ptr<dispatch::Queue> m_answers;
};

} // namespace platform::tcc
