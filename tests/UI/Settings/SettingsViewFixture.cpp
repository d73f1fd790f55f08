/*
 * Gives settings tests a fake Safari and a fixture that builds the view on demand. Row and widget
 * lookups go through view(), so the first of them creates and shows the view, and Mixer setup has
 * to come before it. State queries complete on worker threads and preference requests on the
 * caller's thread, with a mutex guarding the fake's shared state.
 */
#include "SettingsViewFixture.h"

#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Theme/KeyButton.h"

#include <QTest>

namespace settingstest {

ScriptedSafari::~ScriptedSafari()
{
    // Declared outside the locked block, so the threads are joined after the mutex is released.
    // Joining under the lock would deadlock with a completion that calls back into this object.
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
}

void ScriptedSafari::setAnswer(std::optional<bool> enabled)
{
    std::lock_guard lock(m_mutex);
    m_answer = enabled;
}

int ScriptedSafari::queries() const
{
    std::lock_guard lock(m_mutex);
    return m_queries;
}

std::vector<std::string> ScriptedSafari::shownPreferences() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void ScriptedSafari::getStateOfExtension(const std::string&, StateCompletion completion)
{
    std::lock_guard lock(m_mutex);
    ++m_queries;
    // Copied at query time, so a later setAnswer() does not alter a query already in flight.
    const auto answer = m_answer;
    m_threads.emplace_back([answer, completion = std::move(completion)] {
        if (answer)
            completion(platform::safari::ExtensionState { *answer }, std::nullopt);
        else
            completion(std::nullopt, platform::safari::Error { "no such extension" });
    });
}

void ScriptedSafari::showPreferencesForExtension(const std::string& identifier, Completion completion)
{
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(identifier);
    }
    // Called without the lock, so the completion may call back into this object.
    completion(platform::safari::Error { "not shown" });
}

SettingsViewTest::SettingsViewTest()
    : m_loginItem(std::make_shared<platform::login::AutostartEntry>(m_config.path(), "/usr/bin/varnick"))
    , m_installedLogin(m_loginItem)
    , m_installedSafari(m_safari)
    , m_installedOpener([this](const std::string& url) {
        m_opened.push_back(url);
        return true;
    })
    , m_installedFileManager([this](const std::vector<std::filesystem::path>& items) {
        m_revealed.insert(m_revealed.end(), items.begin(), items.end());
    })
{
}

SettingsViewTest::~SettingsViewTest()
{
    // The view goes first, while the recorders and fakes it may use still exist.
    m_view.reset();
    // answers still on their way reach no view
    QCoreApplication::processEvents();
}

SettingsView& SettingsViewTest::view()
{
    if (!m_view) {
        m_view = std::make_unique<SettingsView>(mixer());
        m_view->show();
    }
    return *m_view;
}

SettingsRow* SettingsViewTest::rowTitled(const QString& title)
{
    for (SettingsRow* row : view().findChildren<SettingsRow*>()) {
        // isHidden() looks at the row's own flag only, so a row inside a hidden parent still
        // matches.
        if (row->title() == title && !row->isHidden())
            return row;
    }
    ADD_FAILURE() << "no row " << title.toStdString();
    return nullptr;
}

SettingsRow* SettingsViewTest::versionRow()
{
    for (SettingsRow* row : view().findChildren<SettingsRow*>()) {
        if (row->title().startsWith("Varnick "))
            return row;
    }
    return nullptr;
}

KeyButton* SettingsViewTest::key(const QString& name)
{
    return named<KeyButton>(name);
}

LEDSwitch* SettingsViewTest::ledSwitch(const QString& name)
{
    return named<LEDSwitch>(name);
}

HFader* SettingsViewTest::levelFader()
{
    return view().findChild<HFader*>();
}

bool SettingsViewTest::click(QAbstractButton* button)
{
    // A true result means the click was sent, not that the button acted on it.
    if (!button || !button->isVisibleTo(button->window()))
        return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return true;
}

} // namespace settingstest
