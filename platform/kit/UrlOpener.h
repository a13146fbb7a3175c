#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace kit {

// Where links go when the user taps them. Only http and https links and the app's own schemes (the
// "appUrlSchemes" setting, comma-separated) are opened at all; anything else is refused before the opener
// hears of it. The standard opener gives web links to the desktop's browser and the app's own links to the
// handler the app sets; tests install an opener of their own.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the link was opened.
    virtual bool openUrl(const QUrl& url) = 0;

    static UrlOpener& shared();
    // nullptr restores the standard opener.
    static void setShared(std::shared_ptr<UrlOpener> opener);

    static QStringList appSchemes();
    static bool isAllowed(const QUrl& url);
    // Hands an allowed link to the shared opener; false for a refused one.
    static bool open(const QUrl& url);

    // What the standard opener does with the app's own links.
    static void setAppUrlHandler(std::function<bool(const QUrl&)> handler);
};

}
