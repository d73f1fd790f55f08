/*
 * Exercises a slot that holds an installed value and answers with a fallback when nothing is
 * installed, for a shared pointer, an optional function and a raw pointer. For each kind a free
 * function forwards to the slot's install call, and ScopedInstall takes that function as its
 * template argument to put a value in for one block and the earlier one back afterwards. The slots
 * are shared by the whole program, so a test that installs something must end with its slot back
 * at the fallback.
 */
#include "platform/Installed.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::Installation;
using platform::Installed;
using platform::ScopedInstall;

using Name = std::shared_ptr<const std::string>;

Name systemName()
{
    static const Name system = std::make_shared<const std::string>("system");
    return system;
}

using Names = Installation<Name, systemName>;

Name installName(Name name)
{
    return Names::install(std::move(name));
}

std::string current()
{
    // The string is copied out, so the result does not depend on how long the installed value
    // lives.
    return *Names::current();
}

Name named(const char* text)
{
    return std::make_shared<const std::string>(text);
}

using ScopedName = ScopedInstall<&installName>;

TEST(Installed, TheFallbackAnswersUntilSomethingIsInstalledAndAfterItIsRemoved)
{
    EXPECT_EQ(current(), "system");
    const Name fake = named("fake");
    // Install returns what was installed before; the fallback does not count, hence null the first
    // time.
    EXPECT_EQ(installName(fake), nullptr);
    EXPECT_EQ(current(), "fake");
    const Name other = named("other");
    EXPECT_EQ(installName(other), fake);
    EXPECT_EQ(installName(nullptr), other);
    EXPECT_EQ(current(), "system");

    const Installed<Name> withoutFallback;
    EXPECT_EQ(withoutFallback.current(), nullptr);
    EXPECT_EQ(Installation<std::shared_ptr<const int>>::current(), nullptr);
}

struct Service {
    virtual ~Service() = default;
};
struct SystemService final : Service { };

TEST(Installed, TheSystemInstanceIsMadeOnceAndSharedByEveryRead)
{
    const auto system = platform::systemInstance<Service, SystemService>;
    const std::shared_ptr<Service> first = system();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<const SystemService*>(first.get()), nullptr);
    EXPECT_EQ(system(), first);
}

TEST(Installed, ScopedInstallsNestAndPutBackWhatTheyReplaced)
{
    {
        const ScopedName outer(named("outer"));
        EXPECT_EQ(current(), "outer");
        {
            const ScopedName inner(named("inner"));
            EXPECT_EQ(current(), "inner");
            {
                // nothing installed inside: the fallback answers, and the inner one comes back after
                const ScopedName none(nullptr);
                EXPECT_EQ(current(), "system");
            }
            EXPECT_EQ(current(), "inner");
        }
        EXPECT_EQ(current(), "outer");
    }
    EXPECT_EQ(current(), "system");
    // Reading "system" alone would not tell an empty slot from one that holds the fallback; the
    // null returned here does.
    EXPECT_EQ(installName(nullptr), nullptr);
}

// An engaged but empty function is installed in its own right ("there is none"): it is not the
// fallback.
using Answer = std::optional<std::function<int()>>;

Answer systemAnswer()
{
    return Answer([] { return 1; });
}

using Answers = Installation<Answer, systemAnswer>;

Answer installAnswer(Answer answer)
{
    return Answers::install(std::move(answer));
}

int answer()
{
    const auto fn = Answers::current();
    // The first dereference opens the optional and needs it engaged; the test then looks at the
    // function inside. The fallback gives 1, an installed empty function 0.
    return *fn ? (*fn)() : 0;
}

TEST(Installed, AnInstalledEmptyValueIsNotTheFallback)
{
    EXPECT_EQ(answer(), 1);
    {
        // The empty function arrives as an engaged optional, so it hides the fallback; a
        // disengaged one would let 1 through.
        const ScopedInstall<&installAnswer> removed(std::function<int()> {});
        EXPECT_EQ(answer(), 0);
        {
            const ScopedInstall<&installAnswer> two(std::function<int()>([] { return 2; }));
            EXPECT_EQ(answer(), 2);
        }
        EXPECT_EQ(answer(), 0);
    }
    EXPECT_EQ(answer(), 1);
}

// Only the address matters, since the tests compare pointers and not the numbers behind them.
const int kSystemValue = 0;

const int* systemValue()
{
    return &kSystemValue;
}

using Values = Installation<const int*, systemValue>;

const int* installValue(const int* value)
{
    return Values::install(value);
}

TEST(Installed, PointersAreInstalledAndRestoredTheSameWay)
{
    const int one = 1;
    const int two = 2;
    EXPECT_EQ(Values::current(), &kSystemValue);
    {
        const ScopedInstall<&installValue> outer(&one);
        {
            const ScopedInstall<&installValue> inner(&two);
            EXPECT_EQ(Values::current(), &two);
        }
        EXPECT_EQ(Values::current(), &one);
    }
    EXPECT_EQ(Values::current(), &kSystemValue);
    EXPECT_EQ(Installed<const int*>().current(), nullptr);
}

// A reader holds on to what it read while another thread replaces it; the sanitizers see a value
// that was freed under it.
TEST(Installed, AReaderKeepsWhatItReadWhileAnotherThreadReplacesIt)
{
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i)
            installName(named(i % 2 ? "odd" : "even"));
        installName(nullptr);
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string name = current();
        // "system" is possible before the writer's first install and again after its last, which
        // is null.
        ASSERT_TRUE(name == "odd" || name == "even" || name == "system") << name;
    }
    // Joining first puts the writer's final null install before the last read.
    writer.join();
    EXPECT_EQ(current(), "system");
}

} // namespace
