#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace testsupport {

// Installs a double through a layer's scoped install from before the first test of the program to
// after the last, for layers that the code under test reads only once.
template <typename Scoped> class InstallForAllTests final : public ::testing::Environment {
public:
    explicit InstallForAllTests(typename Scoped::Value value)
        : m_value(std::move(value))
    {
    }

    void SetUp() override { m_installed.emplace(m_value); }
    void TearDown() override { m_installed.reset(); }

private:
    typename Scoped::Value m_value;
    std::optional<Scoped> m_installed;
};

} // namespace testsupport
