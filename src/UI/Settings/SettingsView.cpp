/*
 * Assembles the settings page and keeps it in step with the mixer. The constructor builds the
 * sections inside a scroll area, connects the mixer's signals to the refresh methods and then runs
 * each refresh once. Input goes the other way: a control calls a mixer setter, and the refresh
 * methods show what the mixer holds. The builders shared by the sections, a few text helpers and
 * the whole calls section are here too. Refreshing relies on widgets that the section builders
 * create, so building has to come first.
 */
#include "UI/Settings/SettingsView.h"

#include "Core/Defaults.h"
#include "Model/Mixer.h"
#include "UI/Settings/EntryField.h"
#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Settings/SettingsSection.h"
#include "UI/Settings/ThemedText.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Palette.h"
#include "UI/Theme/Percent.h"
#include "platform/login/AppService.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>

#include <cmath>

// The mixer is kept by reference and must outlive the view. The login state is read from the
// service once, here; afterwards setLaunchAtLogin() keeps the flag.
SettingsView::SettingsView(Mixer& mixer, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_launchAtLogin(platform::login::mainAppService()->status() == platform::login::Status::enabled)
{
    setFixedSize(pageWidth, pageHeight);
    QFont pageFont = font();
    pageFont.setPixelSize(13);
    setFont(pageFont);

    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(16);
    stack->setContentsMargins(20, 14, 20, 14);
    stack->addWidget(callsSection());
    stack->addWidget(modesSection());
    stack->addWidget(browsersSection());
    stack->addWidget(generalSection());
    stack->addWidget(aboutSection());
    stack->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setGeometry(rect());
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is resized to the viewport's width, so long texts wrap there; the horizontal scroll
    // bar is switched off and could not reveal them.
    m_scroll->setWidgetResizable(true);
    // the page's gradient shows through the scroll view
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(page);
    // Must come after setWidget(), which turns the page's background fill on; the gradient would
    // be covered otherwise.
    page->setAutoFillBackground(false);

    // Three signals feed two refreshes each: a change of the modes or of the current mode touches
    // both the level row and the mode list, and the update check setting touches both its switch
    // and the version row.
    connect(&m_mixer, &Mixer::duckEnabledChanged, this, &SettingsView::refreshCalls);
    connect(&m_mixer, &Mixer::modesChanged, this, &SettingsView::refreshLevel);
    connect(&m_mixer, &Mixer::currentModeIDChanged, this, &SettingsView::refreshLevel);
    connect(&m_mixer, &Mixer::excludedChanged, this, &SettingsView::refreshExcluded);
    connect(&m_mixer, &Mixer::modesChanged, this, &SettingsView::refreshModes);
    connect(&m_mixer, &Mixer::currentModeIDChanged, this, &SettingsView::refreshModes);
    connect(&m_mixer, &Mixer::connectedBrowsersChanged, this, &SettingsView::refreshBrowsers);
    connect(&m_mixer, &Mixer::safariConnectedChanged, this, &SettingsView::refreshBrowsers);
    connect(&m_mixer, &Mixer::lookChanged, this, &SettingsView::refreshLook);
    connect(&m_mixer, &Mixer::liveIconChanged, this, &SettingsView::refreshSwitches);
    connect(&m_mixer, &Mixer::checkUpdatesChanged, this, &SettingsView::refreshSwitches);
    connect(&m_mixer, &Mixer::shareReportsChanged, this, &SettingsView::refreshSwitches);
    connect(&m_mixer, &Mixer::checkUpdatesChanged, this, &SettingsView::refreshVersion);
    connect(&m_mixer, &Mixer::updateChanged, this, &SettingsView::refreshVersion);

    // The connections report later changes only, so the state that already exists is shown by
    // calling each refresh once.
    refreshCalls();
    refreshLevel();
    refreshExcluded();
    refreshModes();
    refreshBrowsers();
    refreshLook();
    refreshSwitches();
    refreshVersion();
}

SettingsView::~SettingsView() = default;

// Painted on the view and not on the scrolled page, so the gradient stays still while the content
// moves over it.
void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, p.bodyTop);
    gradient.setColorAt(1, p.bodyBottom);
    painter.fillRect(rect(), gradient);
}

// --- builders

SettingsSection* SettingsView::section(const QString& title, const std::optional<QString>& info)
{
    // Created without a parent; the layout it is added to gives it one, which then owns it. The
    // same goes for row() and hstack().
    return new SettingsSection(title, info);
}

SettingsRow* SettingsView::row(
    const QString& title, const std::optional<QString>& sub, const std::optional<QString>& info, QWidget* trailing)
{
    return new SettingsRow(title, sub, info, trailing);
}

// The label is the accessible name. Without one the caption serves with its words capitalised, so
// "show folder" is announced as "Show Folder".
KeyButton* SettingsView::keyButton(
    const QString& caption, const std::optional<QString>& label, std::function<void()> action)
{
    auto* key = new KeyButton;
    key->setCaption(caption, 9, QFont::Normal);
    // Used for measuring only, so the colour is left invalid. Size and weight must match those
    // given to setCaption(), or the width would fit a different text.
    const Engraved shown { caption, 9, QColor(), QFont::Normal };
    // The width is rounded up before the padding is added: a caption 30.2 wide gives 31 + 20 = 51.
    key->setFixedSize(static_cast<int>(std::ceil(shown.naturalSize().width())) + 20, 22);
    key->setAccessibleName(label.value_or(capitalisedWords(caption)));
    // With the key as context, the connection and the action stored in it go away together with
    // the key.
    connect(key, &KeyButton::clicked, key, [action = std::move(action)] { action(); });
    return key;
}

// The holder becomes the parent of the widgets through its layout, so deleting a row also deletes
// the controls at its end.
QWidget* SettingsView::hstack(int spacing, const std::vector<QWidget*>& widgets)
{
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (QWidget* widget : widgets)
        line->addWidget(widget, 0, Qt::AlignVCenter);
    return holder;
}

// --- texts and rules

QString SettingsView::capitalisedWords(const QString& caption)
{
    QString words = caption;
    bool wordStart = true;
    for (QChar& c : words) {
        // Only a letter at the start or right after a space is raised: "open safari settings"
        // becomes "Open Safari Settings", while "2nd" stays as it is because the digit has already
        // ended the word start.
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return words;
}

// Rounds to the nearest twentieth, which is 5%: 0.33 * 20 = 6.6 rounds to 7, and 7 / 20 gives
// 0.35.
double SettingsView::steppedLevel(double level)
{
    return std::round(level * 20) / 20;
}

std::string SettingsView::trimSpacesAndTabs(const std::string& text)
{
    // A text with nothing but spaces and tabs has no first character to keep and returns empty,
    // before npos could enter the sum below. For a space, "ab" and a tab, first is 1 and last is
    // 2, so the length is 2 - 1 + 1 = 2. Spaces inside the text stay.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// --- calls

QWidget* SettingsView::callsSection()
{
    SettingsSection* calls = section(QStringLiteral("calls"), std::nullopt);

    m_duckSwitch = new LEDSwitch(QStringLiteral("Lower other sound in calls"));
    connect(m_duckSwitch, &LEDSwitch::switched, this, [this](bool on) { m_mixer.setDuckEnabled(on); });
    calls->content()->addWidget(row(QStringLiteral("Lower other sound in calls"),
        QStringLiteral("A call = an app or tab using the mic"),
        QStringLiteral("When an app or a browser tab uses your mic, Varnick turns other sound down. It turns it back "
                       "up 2 seconds after the call ends."),
        m_duckSwitch));

    m_levelFader = new HFader(0.1, 0.8, QStringLiteral("Level"));
    m_levelFader->setFixedSize(180, static_cast<int>(HFader::height));
    // The mixer receives the rounded level and not the raw position; refreshLevel() then shows the
    // level it holds.
    connect(
        m_levelFader, &HFader::valueEdited, this, [this](double level) { m_mixer.setDuckLevel(steppedLevel(level)); });
    auto* readout = new ThemedCaption(QString(), 10, &Palette::ink);
    readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the fader and the switch from shifting when the number of digits
    // changes.
    readout->setFixedWidth(36);
    m_levelReadout = readout;
    m_levelSwitch = new LEDSwitch(QStringLiteral("Lower in this mode"));
    // An empty level stands for off in this mode. Switching on again starts from defaultDuckLevel,
    // because the earlier level was replaced by the empty one.
    connect(m_levelSwitch, &LEDSwitch::switched, this,
        [this](bool on) { m_mixer.setDuckLevel(on ? std::optional(defaultDuckLevel) : std::nullopt); });
    m_levelRow = row(QStringLiteral("Level"), std::nullopt,
        QStringLiteral("How loud other sound stays during a call. 30% means about a third of its normal volume."),
        hstack(8, { m_levelFader, m_levelReadout, m_levelSwitch }));
    calls->content()->addWidget(m_levelRow);

    auto* notCalls = new SettingsBlock;
    auto* lines = new QVBoxLayout(notCalls);
    lines->setContentsMargins(0, 10, 0, 10);
    lines->setSpacing(6);
    lines->addLayout(SettingsRow::titleLine(new ThemedLabel(QStringLiteral("Not calls"), &Palette::ink),
        QStringLiteral(
            "These apps can use the mic without turning other sound down. Good for recording and dictation."),
        notCalls));

    m_excludedList = new ThemedLabel(QString(), &Palette::label);
    QFont small = m_excludedList->font();
    small.setPixelSize(11);
    m_excludedList->setFont(small);
    m_excludedList->setWordWrap(true);
    // The list holds IDs typed by the user; as plain text, one that looks like markup is shown as
    // typed.
    m_excludedList->setTextFormat(Qt::PlainText);
    m_excludedList->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines->addWidget(m_excludedList);

    m_newExcluded = new EntryField;
    // applications are known here by flatpak id, desktop entry or executable, not by bundle id
    m_newExcluded->setPlaceholderText(QStringLiteral("App ID, e.g. org.gnome.SoundRecorder"));
    m_newExcluded->setAccessibleName(QStringLiteral("App ID"));
    auto* entry = new QHBoxLayout;
    entry->addWidget(m_newExcluded, 1);
    entry->addWidget(keyButton(QStringLiteral("add"), std::nullopt, [this] { addExcluded(); }));
    entry->addWidget(keyButton(QStringLiteral("reset"), std::nullopt, [this] { resetExcluded(); }));
    lines->addLayout(entry);
    calls->content()->addWidget(notCalls);
    return calls;
}

void SettingsView::refreshCalls()
{
    m_duckSwitch->setOn(m_mixer.duckEnabled());
}

// Shows the level of the current mode. When the mode has none, fader and readout are set to the
// default and hidden, so the row keeps only its switch.
void SettingsView::refreshLevel()
{
    const Mode& mode = m_mixer.currentMode();
    const double level = mode.duckLevel.value_or(defaultDuckLevel);
    m_levelRow->setSub(QString::fromStdString(mode.name) + QStringLiteral(" mode"));
    m_levelFader->setShownValue(level);
    m_levelReadout->setText(percent(level));
    m_levelFader->setVisible(mode.duckLevel.has_value());
    m_levelReadout->setVisible(mode.duckLevel.has_value());
    m_levelSwitch->setOn(mode.duckLevel.has_value());
}

void SettingsView::refreshExcluded()
{
    // a std::set keeps its members in plain string order already
    QStringList members;
    for (const std::string& member : m_mixer.excluded())
        members << QString::fromStdString(member);
    m_excludedList->setText(members.join(QStringLiteral(", ")));
}

// Changes a copy of the set and hands it over whole; inserting an ID that is already there leaves
// the set as it was. A blank entry adds nothing, and the field is cleared in either case.
void SettingsView::addExcluded()
{
    const std::string added = trimSpacesAndTabs(m_newExcluded->text().toStdString());
    if (!added.empty()) {
        std::set<std::string> excluded = m_mixer.excluded();
        excluded.insert(added);
        m_mixer.setExcluded(std::move(excluded));
    }
    m_newExcluded->clear();
}

// Replaces the whole list, so IDs the user added are dropped. Text still waiting in the entry
// field is left alone.
void SettingsView::resetExcluded()
{
    m_mixer.setExcluded(Defaults::notMeetingApps());
}
