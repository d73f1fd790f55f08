#pragma once

#include "Model/MixerFixture.h"
#include "UI/Settings/SettingsView.h"
#include "platform/filemanager/FileManager.h"
#include "platform/login/AutostartEntry.h"
#include "platform/safari/Safari.h"
#include "platform/workspace/OpenURL.h"

#include <QAbstractButton>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HFader;
class KeyButton;
class LEDSwitch;
class SettingsRow;

namespace settingstest {

// Safari as the test scripts it: each state query is answered from a thread of its own.
class ScriptedSafari final : public platform::safari::Safari {
public:
    ~ScriptedSafari() override;

    // none: the query fails.
    void setAnswer(std::optional<bool> enabled);
    int queries() const;
    std::vector<std::string> shownPreferences() const;

    void getStateOfExtension(const std::string& identifier, StateCompletion completion) override;
    void showPreferencesForExtension(const std::string& identifier, Completion completion) override;

private:
    mutable std::mutex m_mutex;
    std::optional<bool> m_answer;
    int m_queries = 0;
    std::vector<std::string> m_shown;
    std::vector<std::jthread> m_threads;
};

// The settings view over a real Mixer on fakes, with the login item in a configuration folder of
// the test's own and every address, folder and Safari request recorded.
class SettingsViewTest : public modeltest::MixerFixture {
protected:
    SettingsViewTest();
    ~SettingsViewTest() override;

    // Created and shown on first use, so that a test can set up the Mixer first.
    SettingsView& view();

    SettingsRow* rowTitled(const QString& title);
    // The about section's first row, titled with the running version.
    SettingsRow* versionRow();
    // The shown widget of the type that assistive technology announces with this name.
    template <class T> T* named(const QString& name)
    {
        if (T* widget = shownNamed<T>(name))
            return widget;
        ADD_FAILURE() << "nothing named " << name.toStdString();
        return nullptr;
    }
    template <class T> T* shownNamed(const QString& name)
    {
        for (T* widget : view().findChildren<T*>()) {
            if (widget->accessibleName() == name && widget->isVisibleTo(&view()))
                return widget;
        }
        return nullptr;
    }
    KeyButton* key(const QString& name);
    LEDSwitch* ledSwitch(const QString& name);
    HFader* levelFader();
    // Clicks the button the way the user does; false when it is not there.
    static bool click(QAbstractButton* button);

    testsupport::TempDir m_config;
    std::shared_ptr<platform::login::AutostartEntry> m_loginItem;
    const platform::login::ScopedAppService m_installedLogin;
    std::shared_ptr<ScriptedSafari> m_safari = std::make_shared<ScriptedSafari>();
    const platform::safari::ScopedSafari m_installedSafari;
    std::vector<std::string> m_opened;
    const platform::workspace::ScopedURLOpener m_installedOpener;
    std::vector<std::filesystem::path> m_revealed;
    const platform::filemanager::ScopedFileManager m_installedFileManager;
    std::unique_ptr<SettingsView> m_view;
};

} // namespace settingstest
