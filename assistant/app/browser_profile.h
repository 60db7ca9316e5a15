// The browser profile every view shares: kept on disk like a desktop
// browser's, so that the editor's CMS login survives a restart.
#ifndef CORVANA_BROWSER_PROFILE_H
#define CORVANA_BROWSER_PROFILE_H

class QWebEngineProfile;

// The named profile "corvana", made on first use and owned by the
// application object: cookies and local storage in
// $XDG_DATA_HOME/corvana/browser (~/.local/share), the HTTP cache in
// $XDG_CACHE_HOME/corvana/browser (~/.cache). Needs the QApplication.
QWebEngineProfile *corvanaBrowserProfile();

#endif
