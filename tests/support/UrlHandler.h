#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace testsupport {

// Receives, while it lives, what the desktop would open for addresses of one scheme. A test that
// uses it lists this header among its sources, for moc.
class UrlHandler final : public QObject {
    Q_OBJECT

public:
    explicit UrlHandler(QString scheme)
        : m_scheme(std::move(scheme))
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~UrlHandler() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }

private:
    const QString m_scheme;
};

} // namespace testsupport
