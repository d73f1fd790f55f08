/*
 * Answers permission lookups from values a test sets and records what the calls passed. A caller
 * gets a Symbol by name and calls it later; the answer is read at that call, so a value changed
 * after the lookup still counts. One mutex guards the scripted values and the service list, and it
 * is released before a completion is queued.
 */
#include "support/FakeFramework.h"

namespace platform::tcc {

FakeFramework::FakeFramework()
    : m_answers(std::make_shared<dispatch::Queue>("test.tcc"))
{
}

void FakeFramework::setPreflightResult(int result)
{
    std::lock_guard lock(m_mutex);
    m_preflight = result;
}

void FakeFramework::setRequestAnswer(bool granted)
{
    std::lock_guard lock(m_mutex);
    m_requestAnswer = granted;
}

void FakeFramework::removeSymbol(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_removed.insert(name);
}

void FakeFramework::restoreSymbols()
{
    std::lock_guard lock(m_mutex);
    m_removed.clear();
}

std::vector<std::string> FakeFramework::services() const
{
    std::lock_guard lock(m_mutex);
    return m_services;
}

void FakeFramework::record(CFStringRef service, CFDictionaryRef options) const
{
    std::lock_guard lock(m_mutex);
    m_services.push_back(coreaudio::CFStringGetUTF8(service));
    if (options)
        m_optionsNull = false;
}

std::optional<Symbol> FakeFramework::symbol(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    // Removal affects later lookups only; a Symbol already handed out keeps working.
    if (m_removed.contains(std::string(name)))
        return std::nullopt;
    if (name == "TCCAccessPreflight") {
        // The function captures this, so the fake must outlive the Symbols it gave out.
        return Symbol(PreflightFn([this](CFStringRef service, CFDictionaryRef options) {
            record(service, options);
            // Locked only after record() has returned, since record() takes the same non-recursive
            // mutex.
            std::lock_guard answerLock(m_mutex);
            return m_preflight;
        }));
    }
    if (name == "TCCAccessRequest") {
        return Symbol(
            RequestFn([this](CFStringRef service, CFDictionaryRef options, std::function<void(bool)> completion) {
                record(service, options);
                bool answer = false;
                {
                    std::lock_guard answerLock(m_mutex);
                    answer = m_requestAnswer;
                }
                m_answers->async([answer, completion = std::move(completion)] { completion(answer); });
            }));
    }
    return std::nullopt;
}

} // namespace platform::tcc
