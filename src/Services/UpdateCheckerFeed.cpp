// The update checker's pure parts: the feed document, version comparison and the system's version.
#include "Services/UpdateChecker.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

// A member of another type is treated like a missing one, so get() is not reached with a type it
// would throw on.
std::optional<std::string> stringMember(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Digits only, within range; anything else does not read as an integer.
std::optional<std::int64_t> decimal(std::string_view digits)
{
    std::int64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, value);
    // from_chars stops at the first character it cannot use, so a pointer short of the end means
    // trailing text. A number too large for 64 bits sets the error code.
    if (digits.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// A piece counts the number its leading run of number characters reads as; 0 when it reads as none.
std::int64_t pieceNumber(const QString& piece)
{
    QString run;
    for (const char32_t c : piece.toUcs4()) {
        if (!QChar::isNumber(c))
            break;
        run += QString::fromUcs4(&c, 1);
    }
    const std::string ascii = run.toStdString();
    // Other number characters join the run but spoil it: "3b2" reads as 3, while "3²" reads as 0.
    // An empty run passes this test and becomes 0 through decimal().
    const bool asciiDigits = std::all_of(ascii.begin(), ascii.end(), [](char c) { return c >= '0' && c <= '9'; });
    return asciiDigits ? decimal(ascii).value_or(0) : 0;
}

std::vector<std::int64_t> versionNumbers(std::string_view version)
{
    std::vector<std::int64_t> numbers;
    const QString text = QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size()));
    // Empty pieces are dropped, so "1..2" reads the same as "1.2".
    for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        numbers.push_back(pieceNumber(piece));
    return numbers;
}

// A file that cannot be opened gives an empty string, which thisOS() takes as the sign to try the
// next path.
std::string readFile(const char* path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::optional<UpdateChecker::Feed> UpdateChecker::Feed::decode(std::string_view text)
{
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    auto version = stringMember(document, "version");
    auto url = stringMember(document, "url");
    if (!version || !url)
        return std::nullopt;
    Feed feed { std::move(*version), std::move(*url), std::nullopt };
    // stringMember() would return nothing for null and for a number alike, yet null is allowed
    // here while a number refuses the whole feed.
    if (const auto minOS = document.find("min_os"); minOS != document.end() && !minOS->is_null()) {
        if (!minOS->is_string())
            return std::nullopt;
        feed.minOS = minOS->get<std::string>();
    }
    return feed;
}

// The first pair that differs decides, and the shorter version is filled up with zeros. "2.0.1"
// against "2" compares 2 with 2, 0 with 0, then 1 with 0, and is newer. Equal versions give false.
bool UpdateChecker::isNewer(std::string_view a, std::string_view b)
{
    const auto left = versionNumbers(a);
    const auto right = versionNumbers(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::string UpdateChecker::osVersion(std::string_view osRelease)
{
    std::istringstream lines { std::string(osRelease) };
    std::string value;
    for (std::string line; std::getline(lines, line);) {
        // The last matching line wins when there are several.
        if (line.starts_with("VERSION_ID="))
            value = line.substr(std::string_view("VERSION_ID=").size());
    }
    std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == '\r'; });
    std::int64_t parts[3] = { 0, 0, 0 };
    std::istringstream pieces(value);
    std::string piece;
    // VERSION_ID="22.04" loses its quotes and gives 22, then 4 from "04"; the third piece is
    // missing and stays 0, so the result is "22.4.0".
    for (auto& part : parts) {
        if (!std::getline(pieces, piece, '.'))
            break;
        const auto digits = piece.substr(0, piece.find_first_not_of("0123456789"));
        part = decimal(digits).value_or(0);
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string UpdateChecker::thisOS()
{
    // Read once, on the first call, and kept for the life of the process. When neither file can be
    // read the version is "0.0.0", and a minimum with any number above zero then counts as too
    // new.
    static const std::string version = [] {
        std::string release = readFile("/etc/os-release");
        if (release.empty())
            release = readFile("/usr/lib/os-release");
        return osVersion(release);
    }();
    return version;
}
