#pragma once

#include <QObject>

#include <map>
#include <string>

// The display level of every application's meter, by bundle identifier: the output peak of its tap
// after gain, decayed from tick to tick (1.0 = full scale). Published apart from the Mixer, so that
// level changes reach only the views that show levels. Main thread only.
class Meters final : public QObject {
    Q_OBJECT

public:
    using Levels = std::map<std::string, float>;

    explicit Meters(QObject* parent = nullptr);

    const Levels& levels() const { return m_levels; }
    // Publishes the levels when they differ from the current ones.
    void setLevels(Levels levels);

signals:
    void levelsChanged();

private:
    Levels m_levels;
};
