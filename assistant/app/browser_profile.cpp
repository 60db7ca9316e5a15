// The browser profile every view shares.
#include "browser_profile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>

QWebEngineProfile *corvanaBrowserProfile()
{
    // Gone with the application object; made again should a new one follow
    // (tests).
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // The generic folders follow XDG_DATA_HOME and XDG_CACHE_HOME whatever
    // the application's name, so tests and the demo move them with the
    // environment alone.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    profile = new QWebEngineProfile(QStringLiteral("corvana"), QCoreApplication::instance());
    profile->setPersistentStoragePath(data + QStringLiteral("/corvana/browser"));
    profile->setCachePath(cache + QStringLiteral("/corvana/browser"));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // Cookies with an expiry are kept, session cookies end with the
    // program, as in a desktop browser.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}
