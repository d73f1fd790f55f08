/*
 * Lists the windows of running browsers by asking each one through AppleScript. read() picks the
 * running browsers on the caller's thread, runs the scripts on a background queue and hands the
 * result to the callback on the main queue. Each script returns one line per window, with id, tab
 * count and title separated by tabs, which parse() turns into BrowserWindow values. A browser
 * whose script fails is absent from the result, whereas one that answers without windows is
 * present with an empty list.
 */
#include "Bridge/BrowserWindows.h"

#include "Core/Defaults.h"
#include "platform/applescript/AppleScript.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/workspace/Workspace.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace BrowserWindows {
namespace {

platform::dispatch::Queue& queue()
{
    static platform::dispatch::Queue instance("varnick.browser-windows");
    return instance;
}

// Builds the script for one browser. A window gives "id TAB count TAB title LF", and one that
// cannot be read gives "ERR TAB message LF", so a single bad window does not lose the others.
std::string scriptText(const std::string& bundleID)
{
    // One browser is asked for the tabs of the window's active space. If that fails, the script's
    // inner `on error` falls back to counting all tabs of the window.
    const std::string countLine = bundleID == "company.thebrowser.Browser"
        ? "set n to count of tabs of active space of w"
        : "set n to count of tabs of w";
    const std::string titleLine = Defaults::safari().contains(bundleID) ? "set t to name of current tab of w"
                                                                        : "set t to title of active tab of w";
    const std::string lines[] = {
        "set sep to character id 9",
        "set nl to character id 10",
        "tell application id \"" + bundleID + "\"",
        "    set out to \"\"",
        "    repeat with w in windows",
        "        try",
        "            set wid to id of w",
        "            try",
        "                " + countLine,
        "            on error",
        "                set n to count of tabs of w",
        "            end try",
        "            set t to \"\"",
        "            try",
        "                " + titleLine,
        "            end try",
        "            set out to out & wid & sep & n & sep & t & nl",
        "        on error e",
        "            set out to out & \"ERR\" & sep & e & nl",
        "        end try",
        "    end repeat",
        "    return out",
        "end tell",
    };
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

// The first `count` characters of a UTF-8 text, never cutting a character in two.
std::string_view leadingCharacters(std::string_view text, std::size_t count)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" and a count
    // of 2, the cut falls at `b`, after three bytes.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

// Runs one browser's script and waits for it. Nothing means the script could not be created or
// gave no text; an empty list means it ran but no window came out.
std::optional<std::vector<BrowserWindow>> readOne(const std::string& bundleID)
{
    const auto script = platform::applescript::create(scriptText(bundleID));
    if (!script)
        return std::nullopt;
    const platform::applescript::Execution execution = script->execute();
    if (execution.stringValue) {
        const std::string& output = *execution.stringValue;
        std::vector<BrowserWindow> windows = parse(output);
        // Text that yields no window at all, such as only ERR lines, is logged in shortened form
        // but still counts as an answer.
        if (windows.empty() && !output.empty()) {
            platform::log::write(
                "Varnick: window list for " + bundleID + " unparsed: " + std::string(leadingCharacters(output, 200)));
        }
        return windows;
    }
    if (execution.errorInfo)
        platform::log::write("Varnick: window list for " + bundleID + " failed — " + *execution.errorInfo);
    return std::nullopt;
}

// Escapes quotes and backslashes so that log entries stay unambiguous.
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + '"';
}

std::string listText(const std::vector<std::string>& bundleIDs)
{
    std::string text = "[";
    // A size above 1 means an element already follows the bracket, so the separator is due: ["a",
    // "b"].
    for (const std::string& id : bundleIDs)
        text += (text.size() > 1 ? ", " : "") + quoted(id);
    return text + "]";
}

std::string countsText(const Windows& windows)
{
    if (windows.empty())
        return "[:]";
    std::string text = "[";
    for (const auto& [id, list] : windows)
        text += (text.size() > 1 ? ", " : "") + quoted(id) + ": " + std::to_string(list.size());
    return text + "]";
}

std::string_view trimmed(std::string_view text)
{
    // The cast is needed because std::isspace is undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A decimal integer with an optional leading sign, fitting 64 bits.
std::optional<std::int64_t> decimal(std::string_view text)
{
    bool negative = false;
    // std::from_chars accepts a minus but no plus, so the sign is taken off here and only a minus
    // is put back.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Parsing the sign with the digits lets the most negative value fit.
    const std::string signedText = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}

// Splits at the first two tabs only, so a title may contain tabs itself: "7\t3\tA\tB" gives "7",
// "3" and "A\tB". The views point into `line` and must not outlive its text.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    for (int i = 0; i < 2; ++i) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            break;
        result.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    result.push_back(line);
    return result;
}

// Drops a line with fewer than two fields, an empty id, the ERR mark or a count that is not a
// positive integer. A missing title is allowed and becomes empty.
std::optional<BrowserWindow> parseLine(std::string_view line)
{
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() < 2)
        return std::nullopt;
    const std::string_view first = trimmed(parts[0]);
    if (first.empty() || first == "ERR")
        return std::nullopt;
    const auto tabCount = decimal(trimmed(parts[1]));
    if (!tabCount || *tabCount <= 0)
        return std::nullopt;
    return BrowserWindow {
        .id = decimal(first).value_or(stableID(first)),
        .title = parts.size() > 2 ? std::string(parts[2]) : std::string(),
        .tabCount = *tabCount,
    };
}

} // namespace

void read(const std::vector<std::string>& bundleIDs, std::function<void(Windows)> done)
{
    std::vector<std::string> running;
    const platform::workspace::Workspace& workspace = platform::workspace::shared();
    for (const std::string& id : bundleIDs) {
        // Browsers that are not running are left out, because telling an application something in
        // AppleScript would launch it.
        if (!workspace.runningApplications(id).empty())
            running.push_back(id);
    }
    queue().async([running = std::move(running), done = std::move(done)] {
        Windows windows;
        for (const std::string& id : running) {
            if (auto list = readOne(id))
                windows[id] = std::move(*list);
        }
        platform::log::write("Varnick: window list read " + listText(running) + " → " + countsText(windows));
        // The callback runs on the main queue even when no browser was running, so the caller gets
        // an answer in that case too.
        platform::dispatch::MainQueue::async([done, windows = std::move(windows)] {
            if (done)
                done(windows);
        });
    });
}

// Walks the text line by line, skipping empty and unusable lines and keeping the order of the
// rest. A last line without a line feed is still read.
std::vector<BrowserWindow> parse(std::string_view output)
{
    std::vector<BrowserWindow> windows;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (line.empty())
            continue;
        if (auto window = parseLine(line))
            windows.push_back(std::move(*window));
    }
    return windows;
}

// 32-bit FNV-1a over the bytes; the unsigned multiplication wraps on purpose. The result lies
// between 0 and 4294967295, so it is never negative as a 64-bit id; "a" gives 3826002220. Two
// different texts can share a number.
std::int64_t stableID(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace BrowserWindows
