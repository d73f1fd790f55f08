#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;

// One POST of a report body, shared by the crash and the analytics client.
namespace ReportUpload {

using Header = std::pair<QByteArray, QByteArray>;

// Calls done on the main thread with the HTTP status, or 0 when no HTTP answer came.
void post(QNetworkAccessManager& network, const QUrl& url, const QList<Header>& headers, const QByteArray& body,
    std::function<void(int status)> done);

inline bool accepted(int status)
{
    return status >= 200 && status < 300;
}

} // namespace ReportUpload
