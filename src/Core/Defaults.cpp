/*
 * Supplies the fixed application lists and builds the starting modes from two of them. Each list
 * is a function-local static, created on the first call and handed out by reference, so callers
 * share one copy that lasts until the program exits. The modes are returned by value instead.
 */
#include "Core/Defaults.h"

namespace Defaults {

const std::set<std::string>& notMeetingApps()
{
    static const std::set<std::string> apps {
        "com.apple.VoiceMemos",
        "com.apple.garageband10",
        "com.apple.logic10",
        "com.apple.QuickTimePlayerX",
        "com.apple.SpeechRecognitionCore.speechrecognitiond",
    };
    return apps;
}

// Meeting detection consults this set: a browser missing from it would count as a calling
// application alongside its own calling tab.
const std::set<std::string>& browsers()
{
    static const std::set<std::string> apps {
        "com.google.Chrome",
        "com.google.Chrome.beta",
        "com.google.Chrome.canary",
        "com.brave.Browser",
        "com.microsoft.edgemac",
        "company.thebrowser.Browser",
        "com.vivaldi.Vivaldi",
        "com.operasoftware.Opera",
        "com.apple.Safari",
        "com.apple.SafariTechnologyPreview",
    };
    return apps;
}

// Both entries also stand in the browser list, and a variant added here has to be added there too.
const std::set<std::string>& safari()
{
    static const std::set<std::string> apps {
        "com.apple.Safari",
        "com.apple.SafariTechnologyPreview",
    };
    return apps;
}

const std::set<std::string>& soundApps()
{
    static const std::set<std::string> apps {
        "com.apple.Music",
        "com.spotify.client",
        "com.apple.podcasts",
        "com.apple.TV",
        "com.apple.QuickTimePlayerX",
        "org.videolan.vlc",
        "com.colliderli.iina",
        "com.apple.FaceTime",
        "us.zoom.xos",
        "com.microsoft.teams2",
        "com.microsoft.teams",
        "com.hnc.Discord",
        "com.webex.meetingmanager",
        "com.tinyspeck.slackmacgap",
        "com.kakao.KakaoTalkMac",
        "net.whatsapp.WhatsApp",
        "ru.keepcoder.Telegram",
        "com.apple.iChat",
        "com.apple.mail",
    };
    return apps;
}

const std::vector<std::string>& notifyApps()
{
    static const std::vector<std::string> apps {
        "com.tinyspeck.slackmacgap",
        "com.kakao.KakaoTalkMac",
        "com.apple.mail",
    };
    return apps;
}

const std::vector<std::string>& musicApps()
{
    static const std::vector<std::string> apps {
        "com.apple.Music",
        "com.spotify.client",
    };
    return apps;
}

namespace {

// Overwrites an entry the mode already has, so for an application in two lists the later call
// would win.
void setAll(Mode& mode, const std::vector<std::string>& apps, AppSetting setting)
{
    for (const std::string& app : apps)
        mode.apps[app] = setting;
}

} // namespace

std::vector<Mode> modes()
{
    // With no application entries and no setting for others, the Normal mode resolves every
    // application to volume 1.0, unmuted.
    Mode normal { "normal", "Normal", 0.3, {}, std::nullopt };
    Mode focus { "focus", "Focus", 0.2, {}, std::nullopt };
    // The volume stays at 1.0 beside the mute, so unmuting brings back full level.
    setAll(focus, notifyApps(), AppSetting { 1.0, true });
    setAll(focus, musicApps(), AppSetting { 0.4, false });
    // The empty duck level means calls lower nothing here, unlike 0.2 in Focus.
    Mode movie { "movie", "Movie", std::nullopt, {}, std::nullopt };
    setAll(movie, notifyApps(), AppSetting { 1.0, true });
    return { normal, focus, movie };
}

} // namespace Defaults
