// Registering corvana-handoff as the browsers' native-messaging host: the
// host manifest written into (or removed from) the folders where Chromium,
// Chrome and Firefox look for it.
#ifndef CORVANA_HOST_REGISTRATION_H
#define CORVANA_HOST_REGISTRATION_H

#include <string>
#include <vector>

// The host's name, which the extension passes to sendNativeMessage.
constexpr const char kHostName[] = "com.corvana.handoff";

// Our own extension's ids: the Chromium family's (fixed by the "key" of its
// manifest) and Firefox's.
constexpr const char kChromiumExtensionId[] = "ckeaibofeelckaoifnbjldbahfgmdljm";
constexpr const char kFirefoxExtensionId[] = "extension@corvana.app";

struct RegistrationOptions {
    bool remove = false;         // --unregister
    std::string extension_id;    // empty: our own ids
    std::string browser = "all"; // chromium, chrome, firefox or all
    std::string user_data_dir;   // a Chromium user-data folder of its own
    bool system = false;         // the system-wide folders
};

// One manifest file and what goes in it.
struct HostManifest {
    std::string path;
    std::string text;
};

// Reads the options after --register or --unregister (argv[first] on).
// Empty when they are usable, else the reason they are not.
std::string parse_registration(int argc, char **argv, int first, RegistrationOptions *options);

// The manifests the options stand for, for the host at host_path. Empty with
// error set when the options do not fit together (an id that suits none of
// the chosen browsers, a user-data folder for Firefox, no home folder).
std::vector<HostManifest> registration_manifests(const RegistrationOptions &options,
                                                 const std::string &host_path, std::string *error);

// Writes (creating folders, replacing atomically, mode 0644) or removes
// every manifest; a manifest already absent counts as removed. Each line of
// report names a file done; false with error set at the first failure.
bool apply_registration(const std::vector<HostManifest> &manifests, bool remove,
                        std::vector<std::string> *report, std::string *error);

#endif
