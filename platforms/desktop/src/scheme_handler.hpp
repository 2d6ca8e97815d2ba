#pragma once
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace sablo::desktop {

// Registers the app scheme; must run before the application object exists.
void register_app_scheme();

// The app's own origin, sablo://localhost, and nothing else.
bool is_app_url(QUrl const& url);

// Serves the embedded files on sablo://localhost/, decompressed per request.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}   // namespace sablo::desktop
