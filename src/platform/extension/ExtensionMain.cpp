#include "platform/extension/ExtensionMain.h"

#include "platform/extension/NativeMessaging.h"

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace platform::extension {
namespace {

PrincipalClass& principalClass()
{
    static PrincipalClass make;
    return make;
}

const char* problem(NativeMessageReader::Outcome outcome)
{
    switch (outcome) {
    case NativeMessageReader::Outcome::tooLarge:
        return "message too large";
    case NativeMessageReader::Outcome::notJson:
        return "message is not JSON";
    case NativeMessageReader::Outcome::truncated:
        return "message cut short";
    case NativeMessageReader::Outcome::tooDeep:
        return "message nested too deeply";
    case NativeMessageReader::Outcome::message:
    case NativeMessageReader::Outcome::end:
        break;
    }
    return "";
}

nlohmann::json answer(const std::vector<ExtensionItem>& items)
{
    auto list = nlohmann::json::array();
    for (const ExtensionItem& item : items)
        list.push_back(item.userInfo);
    return list;
}

} // namespace

bool registerPrincipalClass(PrincipalClass make)
{
    principalClass() = std::move(make);
    return true;
}

int serveRequests(int input, int output, ExtensionRequestHandling& handler)
{
    // a completion that comes after the input ended finds the writer closed, not a stale descriptor
    const auto writer = std::make_shared<NativeMessageWriter>(output);
    NativeMessageReader reader(input);
    // an output that cannot be written any more ends the host before it reads on
    while (writer->isOpen()) {
        auto frame = reader.next();
        if (frame.outcome == NativeMessageReader::Outcome::end)
            break;
        if (frame.outcome != NativeMessageReader::Outcome::message) {
            writer->write({ { "error", problem(frame.outcome) } });
            if (frame.outcome == NativeMessageReader::Outcome::truncated)
                break;
            continue;
        }
        // moved all the way: a list built from braces would copy the message
        std::vector<ExtensionItem> items(1);
        items.front().userInfo["message"] = std::move(frame.message);
        handler.beginRequest(std::make_shared<ExtensionContext>(std::move(items),
            [writer](const std::vector<ExtensionItem>& answered) { writer->write(answer(answered)); }));
    }
    const bool answered = writer->isOpen();
    writer->close();
    return answered ? 0 : 1;
}

} // namespace platform::extension

int NSExtensionMain(int, char*[])
{
    auto& make = platform::extension::principalClass();
    if (!make)
        return 1;
    // a browser that went away must end the host through a failed write, not a signal
    std::signal(SIGPIPE, SIG_IGN);
    const auto handler = make();
    return platform::extension::serveRequests(STDIN_FILENO, STDOUT_FILENO, *handler);
}
