#pragma once

#include "Model/MixerFixture.h"

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <ostream>

class KeyButton;

// Texts in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace popovertest {

using namespace modeltest;

// A Mixer over fakes with the rows a popover usually shows, for views made over it.
class PopoverFixture : public MixerFixture {
protected:
    // Spotify and VLC playing, Slack running without sound; started, the tick left to the test.
    void startWithRows();
    // Zoom joins and uses the microphone; the next scan finds the call.
    void startCall();
};

// Texts of the visible engraved captions under `widget`, in the order they were made.
QStringList captions(const QWidget& widget);
// The visible key under `widget` whose text or accessible name is `name`.
KeyButton* key(const QWidget& widget, const QString& name);
// Shows the window and gives it the keyboard, so that its shortcuts answer.
void showActive(QWidget& window);
} // namespace popovertest
