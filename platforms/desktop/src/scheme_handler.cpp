/*
 * Answers the web engine's requests for the app's own URLs from the embedded asset table. A
 * request must pass the origin check and then the method check before its path is turned into a
 * table key, and that one key picks both the bytes and the content type. A step that does not
 * succeed fails the job and returns, so no job is both failed and replied to.
 */
#include "scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "asset_table.hpp"
#include "configuration.hpp"
#include "sablo/core/log.hpp"

namespace sablo::desktop {
namespace {

QByteArray bytes_of(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}   // namespace

void register_app_scheme()
{
    QWebEngineUrlScheme scheme(bytes_of(kAppScheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure and CORS-enabled so module scripts, lazy import() and fonts load from it; not local,
    // so the page gets no reach into file:// URLs.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_app_url(QUrl const& url)
{
    return url.scheme() == QLatin1String(kAppScheme.data(), static_cast<qsizetype>(kAppScheme.size())) &&
           url.host() == QLatin1String(kAppHost.data(), static_cast<qsizetype>(kAppHost.size())) &&
           url.port() == -1 && url.userInfo().isEmpty();
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    auto const url = job->requestUrl();
    if (!is_app_url(url)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto const key = asset_key_for_path(url.path().toStdString());
    auto content = read_asset(key);
    if (!content) {
        core::logger("sablo_desktop")->debug("no embedded file for {}", key);
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the buffer after reply() has returned, so it must outlive this call; as a
    // child of the job it is deleted together with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(content->data(), static_cast<qsizetype>(content->size())));
    buffer->open(QIODevice::ReadOnly);
    job->reply(bytes_of(content_type_for(key)), buffer);
}

}   // namespace sablo::desktop
