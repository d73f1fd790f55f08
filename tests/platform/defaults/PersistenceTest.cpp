/*
 * Checks that settings on disk survive damage, lack of access and writers that die in mid-write.
 * The first tests put a bad file in place, open UserDefaults on it and look at the folder and the
 * log. The later ones fork a writer, end it with a signal and examine from the parent what it left
 * behind. Those rest on state(), whose payload repeats its counter, so that a torn or mixed file
 * cannot pass for a whole one.
 */
#include "DefaultsFixture.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/posix/FileDescriptor.h"
#include "support/CapturingSink.h"
#include "support/NoFileAccessOverride.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::defaults {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

struct Corruption {
    const char* name;
    std::string text;
};

// Lets the test framework show a case by its name instead of dumping the bytes of its text.
void PrintTo(const Corruption& corruption, std::ostream* out)
{
    *out << corruption.name;
}

class PersistenceTest : public DefaultsFixture { };

class CorruptFileTest : public DefaultsFixture, public ::testing::WithParamInterface<Corruption> { };

TEST_P(CorruptFileTest, ReadsAsEmptyAndIsKeptAsideFromLaterWrites)
{
    const std::string domain = "com.example.corrupt";
    writeText(domain, GetParam().text);
    const log::CapturingSink log;
    {
        UserDefaults defaults(domain);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        // Opening alone reports the damage, before anything is written.
        EXPECT_EQ(log.lines().size(), 1u);
        defaults.set("look", Value("black"));
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(stored(domain), (Dictionary { { "look", Value("black") } }));
    const auto entries = folderEntries();
    // Stops the test here if the copy is missing, since entries[1] would then be out of range.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], domain + ".plist");
    // rfind with position 0 matches only at the start, so this is a prefix test; what follows the
    // prefix may vary.
    EXPECT_EQ(entries[1].rfind(domain + ".plist.corrupt-", 0), 0u) << entries[1];
    EXPECT_EQ(readText(folder() / entries[1]), GetParam().text);
    EXPECT_TRUE(log.contains(entries[1]));
}

INSTANTIATE_TEST_SUITE_P(UserDefaults, CorruptFileTest,
    ::testing::Values(Corruption { "garbage", "\x89PNG\r\n\x1a\n not settings" }, Corruption { "empty", "" },
        Corruption { "truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>modes</key><da" },
        Corruption { "not_a_dictionary", "<plist version=\"1.0\"><array><true/></array></plist>" }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A file that cannot be opened or read is no proof of damage: it may hold the user's settings whole.
struct Inaccessible {
    const char* name;
    // Makes the file at this path unreadable; runs before the defaults are opened.
    void (*prepare)(const std::filesystem::path& file);
    // Undoes prepare so that the test can read the original content again.
    void (*mend)(const std::filesystem::path& file);
};

void PrintTo(const Inaccessible& inaccessible, std::ostream* out)
{
    *out << inaccessible.name;
}

class InaccessibleFileTest : public DefaultsFixture, public ::testing::WithParamInterface<Inaccessible> { };

TEST_P(InaccessibleFileTest, ReadsAsEmptyIsNeitherMovedNorWrittenOverAndIsToldOnce)
{
    const std::string domain = "com.example.locked";
    writeDomain(domain, { { "look", Value("silver") } });
    GetParam().prepare(fileOf(domain));
    const log::CapturingSink log;
    // Optional, so that the object can be built inside the guarded block below, outlive it, and
    // still be destroyed before the final checks.
    std::optional<UserDefaults> defaults;
    {
        // Root may open a file whatever its permission bits say, so without this guard the
        // no_permission case would not fail to open when run as root.
        const testsupport::NoFileAccessOverride asTheUser;
        ASSERT_TRUE(asTheUser.active());
        defaults.emplace(domain);
    }
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(fileOf(domain).string()));
    EXPECT_TRUE(log.contains("cannot be read"));

    defaults->set("look", Value("black"));
    // The write is refused because the earlier content is unknown, yet the new value stays
    // readable in memory.
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_EQ(defaults->stringValue("look"), "black");
    // Destruction would normally write pending changes; here it must neither touch the file nor
    // log a second line.
    defaults.reset();

    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(folderEntries(), std::vector<std::string> { domain + ".plist" });
    GetParam().mend(fileOf(domain));
    EXPECT_EQ(stored(domain), (Dictionary { { "look", Value("silver") } }));
}

INSTANTIATE_TEST_SUITE_P(UserDefaults, InaccessibleFileTest,
    ::testing::Values(
        Inaccessible { "no_permission",
            [](const std::filesystem::path& file) { std::filesystem::permissions(file, std::filesystem::perms::none); },
            [](const std::filesystem::path& file) {
                // Read permission is enough, since only stored() opens the file from here on.
                std::filesystem::permissions(file, std::filesystem::perms::owner_read);
            } },
        // a folder opens but does not read; the settings are in a file inside, as a user might have moved them
        Inaccessible { "a_folder_in_its_place",
            [](const std::filesystem::path& file) {
                const auto inside = file.parent_path() / "inside";
                // The file has to step aside first, because a folder cannot be created at a path
                // that is still taken.
                std::filesystem::rename(file, inside);
                std::filesystem::create_directory(file);
                std::filesystem::rename(inside, file / "kept");
            },
            [](const std::filesystem::path& file) {
                // The settings come out before the folder is removed, as remove() fails on a
                // folder that is not empty.
                std::filesystem::rename(file / "kept", file.parent_path() / "kept");
                std::filesystem::remove(file);
                std::filesystem::rename(file.parent_path() / "kept", file);
            } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PersistenceTest, ACorruptFileNeverReplacesAnEarlierKeptCopy)
{
    const std::string domain = "com.example.twice";
    // Each round ends with the destructor writing a good file, which the next round's text
    // overwrites. The three copies are made in quick succession, so a name that differs only from
    // one second to the next would not keep them apart.
    for (const char* text : { "first", "second", "third" }) {
        writeText(domain, text);
        UserDefaults defaults(domain);
        defaults.set("n", Value(1));
    }
    std::vector<std::string> kept;
    for (const auto& name : folderEntries()) {
        if (name != domain + ".plist")
            kept.push_back(readText(folder() / name));
    }
    // The copies are listed by file name, which need not follow the order they were made in.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> { "first", "second", "third" }));
}

// One of the states a writer goes through: a counter and a payload that tells which counter it belongs to.
Value state(int counter, int entries = 3000)
{
    // Every entry names the counter, as in "entry 7 of state 2", so content left over from another
    // state breaks equality.
    Array payload;
    for (int i = 0; i < entries; ++i)
        payload.emplace_back("entry " + std::to_string(i) + " of state " + std::to_string(counter));
    return Dictionary { { "counter", Value(counter) }, { "payload", Value(std::move(payload)) } };
}

// A forked process running the body; killed and reaped when the object goes.
class Child {
public:
    template <class Body>
    explicit Child(Body body)
        : m_pid(fork())
    {
        if (m_pid == 0) {
            body();
            // Leaves without running exit handlers or the destructors of objects copied from the
            // parent, which would otherwise clean up the test's folder from the child.
            _exit(0);
        }
    }
    ~Child() { kill(); }
    // A copy would signal and reap the same process a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    // Kills the child unless it has ended, and gives its wait status.
    int kill()
    {
        // The check matters beyond tidiness: kill() with a pid of -1 signals every process the
        // user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            // Once reaped, the pid may be given to another process, so it is forgotten; later
            // calls return the saved status.
            m_pid = -1;
        }
        return m_status;
    }
    // Lets the child end by itself. If waitpid fails, the pid is kept and the destructor still
    // kills the child.
    int wait()
    {
        if (m_pid > 0 && ::waitpid(m_pid, &m_status, 0) == m_pid)
            m_pid = -1;
        return m_status;
    }

private:
    pid_t m_pid;
    int m_status = 0;
};

// Carries one byte per finished step from child to parent. After the fork both processes hold both
// ends, so each closes the one it does not use.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(m_ends), 0); }
    ~Pipe()
    {
        closeReading();
        closeWriting();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool send() const { return write(m_ends[1], "x", 1) == 1; }
    bool receive() const
    {
        char byte = 0;
        // Blocks until a byte comes; gives false once every writing end is closed and the pipe is
        // empty.
        return read(m_ends[0], &byte, 1) == 1;
    }
    void closeReading() { closeEnd(0); }
    void closeWriting() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (m_ends[end] >= 0)
            close(m_ends[end]);
        // Marks the end as closed, so that the destructor does not close a descriptor number that
        // may have been reused.
        m_ends[end] = -1;
    }
    int m_ends[2] = { -1, -1 };
};

// Checks that the file holds exactly one of the written states, from `atLeast` on.
void expectWholeState(const std::optional<Dictionary>& file, int atLeast, int entries = 3000)
{
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->count("state"));
    const Value written = file->at("state");
    const auto counter = written.dictionaryValue().value().at("counter").integerValue().value();
    EXPECT_GE(counter, atLeast);
    // Rebuilds the state from the counter found in the file and compares all of it, payload
    // included.
    EXPECT_EQ(written, state(static_cast<int>(counter), entries));
}

TEST_F(PersistenceTest, AWriterKilledAmidManyWritesLeavesAWholeFile)
{
    const std::string domain = "com.example.killed";
    for (int round = 0; round < 5; ++round) {
        Pipe progress;
        Child child([&] {
            progress.closeReading();
            UserDefaults defaults(domain, folder());
            for (int counter = 1;; ++counter) {
                defaults.set("state", state(counter));
                // The byte goes out only after synchronize() has succeeded, so each byte received
                // stands for a state already in the file.
                if (!defaults.synchronize() || !progress.send())
                    return;
            }
        });
        ASSERT_TRUE(child.started());
        // While the parent held a writing end, receive() would block for good if the child ended
        // early.
        progress.closeWriting();
        // Each round lets the child finish a different number of writes before the kill.
        bool running = true;
        for (int written = 0; written < 3 + round && running; ++written)
            running = progress.receive();
        // The writer never pauses, so the kill may land anywhere in a later write. Round 0 has
        // seen 3 writes and round 4 has seen 7; the file may hold that state or a newer one.
        const int status = child.kill();
        ASSERT_TRUE(running) << "the writer stopped on its own, status " << status;
        expectWholeState(stored(domain), 3 + round);
    }
}

// Writes a small state, then a large one that outgrows the file size limit, so that the kernel stops
// the writer half-way through it; the writer's status.
int writeCutOffHalfWay(const std::string& domain, const std::filesystem::path& folder)
{
    Child child([&] {
        UserDefaults defaults(domain, folder);
        defaults.set("state", state(1, 100));
        if (!defaults.synchronize())
            return;
        // The signal for an oversized file dumps core by default; a limit of 0 prevents that.
        const rlimit noCore { 0, 0 };
        const rlimit smallFiles { 4096, 4096 };
        setrlimit(RLIMIT_CORE, &noCore);
        // Set in the child, so the parent is not limited, and only after the first state is
        // complete, so that the second one hits it.
        setrlimit(RLIMIT_FSIZE, &smallFiles);
        defaults.set("state", state(2, 1000));
        defaults.synchronize();
    });
    EXPECT_TRUE(child.started());
    // Waits instead of killing, so that the status shows what ended the child.
    return child.wait();
}

TEST_F(PersistenceTest, AWriteCutOffHalfWayLeavesThePreviousFile)
{
    const std::string domain = "com.example.cut";
    const int status = writeCutOffHalfWay(domain, folder());
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    expectWholeState(stored(domain), 1, 100);
    const auto entries = folderEntries();
    ASSERT_EQ(entries.size(), 2u) << "the half-written temporary file is expected beside the whole one";
    // The temporary name starts with a dot and therefore sorts before the domain's file. Its size
    // is exactly the limit at which the kernel stopped the write.
    EXPECT_EQ(std::filesystem::file_size(folder() / entries[0]), 4096u) << entries[0];
}

TEST_F(PersistenceTest, TemporaryFilesOfKilledWritesAreRemovedAtTheNextStartAndNoOthers)
{
    const std::string domain = "com.example.stale";
    ASSERT_TRUE(WIFSIGNALED(writeCutOffHalfWay(domain, folder())));
    // The prefix of this domain's temporary files; a varying suffix follows.
    const std::string ours = "." + domain + ".plist.";
    std::vector<std::string> abandoned;
    for (const auto& name : folderEntries()) {
        if (name.rfind(ours, 0) == 0)
            abandoned.push_back(name);
    }
    ASSERT_EQ(abandoned.size(), 1u);

    // a write still under way in another process holds its temporary file locked
    const std::string underWay = ours + "Live00";
    // Near misses that must stay: a locked file, a suffix one character longer than that of the
    // locked one, another domain's temporary file and a kept corrupt copy.
    for (const std::string& name : std::vector<std::string> { underWay, ours + "longer1",
             ".com.example.other.plist.Ab12Cd", domain + ".plist.corrupt-20260101T000000Z" })
        std::ofstream(folder() / name) << "not ours to remove";
    // Stays open to the end of the test, since closing the descriptor would release the lock.
    const posix::FileDescriptor writer(::open((folder() / underWay).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    // Listed after the extra files were made, so the abandoned file is the only difference
    // expected.
    auto expected = folderEntries();
    std::erase(expected, abandoned.front());

    // Construction alone does the removal; nothing is set or synchronized here.
    const UserDefaults next(domain);
    EXPECT_EQ(folderEntries(), expected);
    EXPECT_EQ(next.object("state"), state(1, 100));
}

} // namespace
} // namespace platform::defaults
