#include "external_link.hpp"

namespace sablo::desktop {

bool is_web_link(QUrl const& url)
{
    auto const scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}   // namespace sablo::desktop
