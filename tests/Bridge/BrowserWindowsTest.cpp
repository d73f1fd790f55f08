/*
 * Checks how browser window lists are obtained: the parsing of script output, the ids made from
 * text, and the whole read against a fake workspace and scripted replies. A test marks browsers as
 * running and sets replies before it calls read, which spins the event loop until the completion
 * has run on the main thread. The scripts run on another thread and leave their sources, thread
 * names and overlap count in the shared backend, which the test inspects afterwards.
 */
#include "Bridge/BrowserWindows.h"
#include "BridgeTestSupport.h"
#include "platform/applescript/AppleScript.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/FakeWorkspace.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

using namespace bridgetest;
using platform::applescript::Execution;

TEST(BrowserWindowsParse, KeepsWindowLinesAndSkipsTheRest)
{
    struct Case {
        const char* name;
        std::string output;
        std::vector<BrowserWindow> windows;
    };
    // Output lines hold id, tab count and title, while the expected windows hold id, title and tab
    // count: "12\t3\tNews" becomes { 12, "News", 3 }. Only the first two tabs separate fields, so
    // later ones stay in the title. Ids that are not plain numbers are expected as stableID of
    // their text, whose values the next test pins down.
    const Case cases[] = {
        { "one window", "12\t3\tNews\n", { { 12, "News", 3 } } },
        { "no tabs", "12\t0\tTitle\n", {} },
        { "no title", "12\t3\n", { { 12, "", 3 } } },
        { "tab inside the title", "12\t3\tA\tB\n", { { 12, "A\tB", 3 } } },
        { "title kept as it stands", " 12 \t 3 \t Padded \n", { { 12, " Padded ", 3 } } },
        { "id that is not a number", "ABC\t2\tX\n", { { BrowserWindows::stableID("ABC"), "X", 2 } } },
        { "id too large for a number", "99999999999999999999\t1\tX",
            { { BrowserWindows::stableID("99999999999999999999"), "X", 1 } } },
        { "signed ids", "+5\t1\tA\n-7\t+2\tB\n", { { 5, "A", 1 }, { -7, "B", 2 } } },
        { "double sign", "+-5\t1\tX\n", { { BrowserWindows::stableID("+-5"), "X", 1 } } },
        { "error line between windows", "1\t1\tA\nERR\tCan't get window 2.\n2\t2\tB\n",
            { { 1, "A", 1 }, { 2, "B", 2 } } },
        { "one field", "12\n", {} },
        { "empty id", "\t3\tX\n", {} },
        { "count not a number", "12\tthree\tX\n12\t\tY\n12\t-1\tZ\n", {} },
        { "empty lines and no final line feed", "\n\n5\t1\tlast", { { 5, "last", 1 } } },
        { "nothing", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserWindows::parse(c.output), c.windows);
    }
}

TEST(BrowserWindowsStableID, IsThe32BitFnv1aOfTheUtf8Bytes)
{
    // Empty input returns the FNV-1a starting value unchanged. For "a" that value is XORed with 97
    // and multiplied by 16777619, modulo 2^32, which gives 3826002220.
    EXPECT_EQ(BrowserWindows::stableID(""), 2166136261);
    EXPECT_EQ(BrowserWindows::stableID("a"), 3826002220);
    EXPECT_EQ(BrowserWindows::stableID("foobar"), 3214735720);
    // Two separately built strings with equal bytes must give the same id, so it depends on
    // content alone.
    EXPECT_EQ(BrowserWindows::stableID("ABC"), BrowserWindows::stableID(std::string("AB") + "C"));
}

// Scripts with results chosen per browser; it records every source and how the scripts ran.
class ScriptedBackend final : public platform::applescript::Backend {
public:
    // What one browser's script does: with creatable false, create returns null and the execution
    // is not used; otherwise execute hands the execution back.
    struct Reply {
        bool creatable = true;
        Execution execution;
    };
    // The execution's first member is the script's output and the second its error info; output
    // and error each fill one and leave the other empty.
    static Reply output(std::string text) { return { true, { std::move(text), std::nullopt } }; }
    static Reply error(std::string info) { return { true, { std::nullopt, std::move(info) } }; }
    static Reply uncreatable() { return { false, {} }; }

    bool available() const override { return true; }

    std::unique_ptr<platform::applescript::Script> create(const std::string& source) override
    {
        std::lock_guard lock(m_mutex);
        m_sources.push_back(source);
        // A browser without a chosen reply gets a default one, which is creatable. The reply is
        // copied under the lock, so a later change does not affect a script already made.
        const Reply reply = m_replies[browserIn(source)];
        if (!reply.creatable)
            return nullptr;
        // The script keeps a reference to this backend and reports to it while running, so the
        // backend must outlive it.
        return std::make_unique<Script>(*this, reply.execution);
    }

    void reply(const std::string& browser, Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_replies[browser] = std::move(reply);
    }

    std::vector<std::string> sources() const
    {
        std::lock_guard lock(m_mutex);
        return m_sources;
    }

    int mostAtOnce() const { return m_mostAtOnce; }
    std::vector<std::string> threadNames() const
    {
        std::lock_guard lock(m_mutex);
        return m_threadNames;
    }
    bool ranOnMainThread() const { return m_ranOnMain; }

private:
    class Script final : public platform::applescript::Script {
    public:
        Script(ScriptedBackend& backend, Execution execution)
            : m_backend(backend)
            , m_execution(std::move(execution))
        {
        }

        Execution execute() override
        {
            m_backend.enter();
            // The pause keeps the script running long enough for another one started in parallel
            // to overlap it and raise mostAtOnce above 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m_backend.leave();
            return m_execution;
        }

    private:
        ScriptedBackend& m_backend;
        Execution m_execution;
    };

    // Finds which browser a script addresses, so that the reply can be chosen from the source
    // alone: tell application id "com.apple.Safari" gives com.apple.Safari. The source must
    // contain the marker.
    static std::string browserIn(const std::string& source)
    {
        const std::string marker = "tell application id \"";
        const auto start = source.find(marker) + marker.size();
        return source.substr(start, source.find('"', start) - start);
    }

    void enter()
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(m_mutex);
        m_threadNames.emplace_back(name);
        // Once true it stays true, so a single script on the main thread is enough to fail the
        // check.
        m_ranOnMain = m_ranOnMain || QThread::currentThread() == QCoreApplication::instance()->thread();
        // The running script counts itself before the comparison: one alone records 1, a second
        // that enters before the first leaves records 2.
        m_mostAtOnce = std::max(m_mostAtOnce, ++m_running);
    }

    void leave()
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<std::string> m_sources;
    std::vector<std::string> m_threadNames;
    int m_running = 0;
    int m_mostAtOnce = 0;
    bool m_ranOnMain = false;
};

class BrowserWindowsRead : public ::testing::Test {
protected:
    void running(const std::string& bundleID)
    {
        // Each application gets its own pid, counting up from 5000.
        workspace->add(platform::workspace::regularApplication(m_nextPid++, bundleID, bundleID));
    }

    // Reads and waits for the completion; counts how often it ran.
    BrowserWindows::Windows read(const std::vector<std::string>& bundleIDs)
    {
        // The completion owns its share of both values, so one that arrives after the wait has
        // given up still writes to live memory.
        auto calls = std::make_shared<int>(0);
        auto result = std::make_shared<BrowserWindows::Windows>();
        BrowserWindows::read(bundleIDs, [calls, result](BrowserWindows::Windows windows) {
            EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
            ++*calls;
            *result = std::move(windows);
        });
        EXPECT_TRUE(spinUntil([&] { return *calls > 0; }));
        // A second read behind it on the serial queue shows that the first completed only once.
        bool after = false;
        BrowserWindows::read({}, [&after](BrowserWindows::Windows) { after = true; });
        EXPECT_TRUE(spinUntil([&] { return after; }));
        EXPECT_EQ(*calls, 1);
        return *result;
    }

    platform::log::CapturingSink log;
    std::shared_ptr<platform::workspace::FakeWorkspace> workspace
        = std::make_shared<platform::workspace::FakeWorkspace>();
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();

private:
    pid_t m_nextPid = 5000;
    // Declared after the workspace and backend they install, because members are initialised in
    // order of declaration; in reverse, these two are destroyed first.
    const platform::workspace::ScopedWorkspace m_installedWorkspace { workspace };
    const platform::applescript::ScopedBackend m_installedBackend { backend };
};

// The exact script expected for Safari, which the other variants are derived from. Each window
// yields a line of id, tab count and title, the format parse reads. A window that fails yields an
// ERR line instead, which parse skips because its second field is not a count, and the loop goes
// on to the next window.
const std::string kSafariScript = "set sep to character id 9\n"
                                  "set nl to character id 10\n"
                                  "tell application id \"com.apple.Safari\"\n"
                                  "    set out to \"\"\n"
                                  "    repeat with w in windows\n"
                                  "        try\n"
                                  "            set wid to id of w\n"
                                  "            try\n"
                                  "                set n to count of tabs of w\n"
                                  "            on error\n"
                                  "                set n to count of tabs of w\n"
                                  "            end try\n"
                                  "            set t to \"\"\n"
                                  "            try\n"
                                  "                set t to name of current tab of w\n"
                                  "            end try\n"
                                  "            set out to out & wid & sep & n & sep & t & nl\n"
                                  "        on error e\n"
                                  "            set out to out & \"ERR\" & sep & e & nl\n"
                                  "        end try\n"
                                  "    end repeat\n"
                                  "    return out\n"
                                  "end tell";

// Replaces the first occurrence only and returns the text unchanged when there is none, so a
// derived script would then fail the comparison with the real one.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(BrowserWindowsRead, SendsEachBrowserItsVariantOfTheScript)
{
    for (const char* id : { "com.apple.Safari", "company.thebrowser.Browser", "com.google.Chrome" })
        running(id);
    read({ "com.apple.Safari", "company.thebrowser.Browser", "com.google.Chrome" });

    const std::string chromeScript = replaced(replaced(kSafariScript, "com.apple.Safari", "com.google.Chrome"),
        "set t to name of current tab of w", "set t to title of active tab of w");
    // The script counts tabs twice, first normally and then as the fallback. Including the "on
    // error" line picks the first count, so that only it asks for the active space while the
    // fallback stays as in Chrome's script.
    const std::string arcScript = replaced(replaced(chromeScript, "com.google.Chrome", "company.thebrowser.Browser"),
        "                set n to count of tabs of w\n            on error",
        "                set n to count of tabs of active space of w\n            on error");
    // The comparison covers order too: the scripts are created in the order the browsers were
    // requested.
    EXPECT_EQ(backend->sources(), (std::vector<std::string> { kSafariScript, arcScript, chromeScript }));
}

TEST_F(BrowserWindowsRead, ReadsRunningBrowsersOnlyAndLogsWhatItRead)
{
    running("com.google.Chrome");
    running("com.brave.Browser");
    backend->reply("com.google.Chrome", ScriptedBackend::output("1\t2\tMail\n2\t1\tNews\n"));
    backend->reply("com.brave.Browser", ScriptedBackend::output("9\t1\tDocs\n"));

    // Safari is requested but not running, so it gets no script and is missing from the result,
    // which leaves two sources.
    const auto windows = read({ "com.apple.Safari", "com.google.Chrome", "com.brave.Browser" });
    EXPECT_EQ(windows,
        (BrowserWindows::Windows {
            { "com.google.Chrome", { { 1, "Mail", 2 }, { 2, "News", 1 } } },
            { "com.brave.Browser", { { 9, "Docs", 1 } } },
        }));
    EXPECT_EQ(backend->sources().size(), 2u);
    // The first list keeps the requested order, while the second has Brave ahead of Chrome. Its
    // numbers count windows, not tabs: Chrome's two windows hold three tabs but are logged as 2.
    EXPECT_TRUE(log.contains("Varnick: window list read [\"com.google.Chrome\", \"com.brave.Browser\"] → "
                             "[\"com.brave.Browser\": 1, \"com.google.Chrome\": 2]"));
}

TEST_F(BrowserWindowsRead, FailuresLeaveTheBrowserOutOrEmpty)
{
    // 250 two-byte characters make 500 bytes without a single window line. The log should quote
    // the first 200 characters, which is 400 bytes, so the same text with one more character, 402
    // bytes, must not be found.
    std::string longOutput;
    for (int i = 0; i < 250; ++i)
        longOutput += "\xc3\xa9";
    for (const char* id : { "com.google.Chrome", "com.brave.Browser", "com.apple.Safari", "com.vivaldi.Vivaldi" })
        running(id);
    backend->reply("com.google.Chrome", ScriptedBackend::error("{NSAppleScriptErrorNumber = -1743}"));
    backend->reply("com.brave.Browser", ScriptedBackend::uncreatable());
    backend->reply("com.apple.Safari", ScriptedBackend::output(longOutput));
    backend->reply("com.vivaldi.Vivaldi", ScriptedBackend::output(""));

    const auto windows = read({ "com.google.Chrome", "com.brave.Browser", "com.apple.Safari", "com.vivaldi.Vivaldi" });
    // A script that fails or cannot be created leaves its browser out. One that ran keeps its
    // browser with an empty list, whether its output was unreadable or empty.
    EXPECT_EQ(windows, (BrowserWindows::Windows { { "com.apple.Safari", {} }, { "com.vivaldi.Vivaldi", {} } }));
    EXPECT_TRUE(log.contains("Varnick: window list for com.google.Chrome failed — {NSAppleScriptErrorNumber = -1743}"));
    EXPECT_TRUE(log.contains("Varnick: window list for com.apple.Safari unparsed: " + longOutput.substr(0, 400)));
    EXPECT_FALSE(log.contains(longOutput.substr(0, 402)));
    // A script that cannot be created is not logged as failed, and empty output counts as no
    // windows rather than as unparsed.
    EXPECT_FALSE(log.contains("com.brave.Browser failed"));
    EXPECT_FALSE(log.contains("com.vivaldi.Vivaldi unparsed"));
}

TEST_F(BrowserWindowsRead, ScriptsRunOneAtATimeOnTheirOwnQueue)
{
    for (const char* id : { "com.google.Chrome", "com.brave.Browser", "com.microsoft.edgemac" })
        running(id);
    read({ "com.google.Chrome", "com.brave.Browser", "com.microsoft.edgemac" });
    EXPECT_EQ(backend->mostAtOnce(), 1);
    EXPECT_FALSE(backend->ranOnMainThread());
    // Thread names keep the last 15 characters of the queue's label.
    EXPECT_EQ(backend->threadNames(), std::vector<std::string>(3, "browser-windows"));
}

TEST_F(BrowserWindowsRead, NothingToReadStillCompletesOnce)
{
    // No application was added to the workspace, so the requested browser is dropped before a
    // script is made, and the log lists no browsers.
    EXPECT_TRUE(read({ "com.google.Chrome" }).empty());
    EXPECT_TRUE(backend->sources().empty());
    EXPECT_TRUE(log.contains("Varnick: window list read [] → [:]"));
}

TEST_F(BrowserWindowsRead, WithoutAScriptingBridgeBrowsersHaveNoWindowsAndNothingIsLogged)
{
    // Replaces the fixture's backend until the test returns. Chrome counts as running here, so the
    // log still names it among the browsers read, unlike in the test above.
    const platform::applescript::ScopedBackend noBridge(nullptr);
    running("com.google.Chrome");
    EXPECT_TRUE(read({ "com.google.Chrome" }).empty());
    // This prefix is shared by the failed and the unparsed message, so one check rules out both.
    EXPECT_FALSE(log.contains("Varnick: window list for"));
    EXPECT_TRUE(log.contains("Varnick: window list read [\"com.google.Chrome\"] → [:]"));
}

} // namespace
