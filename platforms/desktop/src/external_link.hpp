#pragma once
#include <QUrl>

namespace sablo::desktop {

// A web address the user followed from the page (the about view's link): the system browser
// opens it, the window stays on the app's own page.
bool is_web_link(QUrl const& url);

}   // namespace sablo::desktop
