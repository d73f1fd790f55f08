/*
 * Posts a body once, without a retry, and reduces the outcome to one number: the HTTP status, or 0
 * when no response arrived. post() returns without waiting; done runs later from the event loop
 * and must not be empty, as it is called without a test.
 */
#include "Services/ReportUpload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ReportUpload {

namespace {

// Qt aborts a transfer when no bytes move for this long; the total time is not limited.
constexpr int kTransferTimeoutMs = 30000;

} // namespace

void post(QNetworkAccessManager& network, const QUrl& url, const QList<Header>& headers, const QByteArray& body,
    std::function<void(int status)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Reports carry no cookies in either direction.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // Deferred because the reply is still emitting the signal that runs this code.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        done(status.isValid() ? status.toInt() : 0);
    });
}

} // namespace ReportUpload
