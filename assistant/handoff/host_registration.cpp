// Registering corvana-handoff as the browsers' native-messaging host.
#include "host_registration.h"

#include "native_messaging.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Family { Chromium, Firefox };

struct BrowserPlace {
    const char *browser; // the --browser value
    Family family;
    const char *user_folder; // under the home or configuration folder
    bool under_config;       // $XDG_CONFIG_HOME (else the home folder)
    const char *system_folder;
};

// The order here is the order in which manifests are built, written and reported.
const BrowserPlace kPlaces[] = {
    {"chromium", Family::Chromium, "chromium/NativeMessagingHosts", true,
     "/etc/chromium/native-messaging-hosts"},
    {"chrome", Family::Chromium, "google-chrome/NativeMessagingHosts", true,
     "/etc/opt/chrome/native-messaging-hosts"},
    {"firefox", Family::Firefox, ".mozilla/native-messaging-hosts", false,
     "/usr/lib/mozilla/native-messaging-hosts"},
};

// A Chromium extension id: 32 letters a to p.
bool is_chromium_id(const std::string &id)
{
    if (id.size() != 32)
        return false;
    for (char c : id)
        if (c < 'a' || c > 'p')
            return false;
    return true;
}

// A Firefox add-on id: an address-like name or a braced UUID, of characters
// that are safe in the manifest and in a path-free string.
bool is_firefox_id(const std::string &id)
{
    if (id.empty() || id.size() > 255)
        return false;
    for (char c : id)
        if (!(isalnum(static_cast<unsigned char>(c)) || strchr("@.-_{}", c)))
            return false;
    // Any '@' anywhere qualifies; a braced id is checked only for its braces, not for UUID form,
    // so "{x}" passes.
    return id.find('@') != std::string::npos || (id.front() == '{' && id.back() == '}');
}

bool id_fits(const std::string &id, Family family)
{
    return family == Family::Chromium ? is_chromium_id(id) : is_firefox_id(id);
}

std::string manifest_text(const std::string &host_path, Family family, const std::string &id)
{
    cJSON *manifest = cJSON_CreateObject();
    cJSON_AddStringToObject(manifest, "name", kHostName);
    cJSON_AddStringToObject(manifest, "description",
                            "Corvana hand-off: passes a reprint request to the Corvana desktop "
                            "program");
    cJSON_AddStringToObject(manifest, "path", host_path.c_str());
    cJSON_AddStringToObject(manifest, "type", "stdio");
    cJSON *allowed = family == Family::Chromium
                         ? cJSON_AddArrayToObject(manifest, "allowed_origins")
                         : cJSON_AddArrayToObject(manifest, "allowed_extensions");
    const std::string entry = family == Family::Chromium ? "chrome-extension://" + id + "/" : id;
    cJSON_AddItemToArray(allowed, cJSON_CreateString(entry.c_str()));
    char *printed = cJSON_Print(manifest);
    // A failed print gives empty text; otherwise a newline is added after the JSON.
    std::string text = printed ? std::string(printed) + "\n" : std::string();
    cJSON_free(printed);
    cJSON_Delete(manifest);
    return text;
}

std::string home_folder()
{
    const char *home = getenv("HOME");
    // HOME counts only when it is an absolute path, and an empty result makes
    // registration_manifests refuse places under the home folder.
    return home && home[0] == '/' ? home : "";
}

std::string config_folder()
{
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return config;
    const std::string home = home_folder();
    // With neither XDG_CONFIG_HOME nor HOME absolute, the result is empty.
    return home.empty() ? home : home + "/.config";
}

// mkdir -p with mode 0755 for the folders it creates.
bool make_folders(const std::string &path)
{
    // Starting at 1 skips the root. For "/a/b", "/a" and then "/a/b" are made. EEXIST is accepted,
    // so the final stat is what rejects a path whose last part is not a folder.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The browser reads the manifest whenever the extension calls: a half
// written one is never in place, so it is written beside and renamed.
bool write_manifest(const HostManifest &manifest, std::string *error)
{
    const size_t slash = manifest.path.rfind('/');
    if (!make_folders(manifest.path.substr(0, slash))) {
        *error = "cannot create the folder of " + manifest.path + ": " + strerror(errno);
        return false;
    }
    // The scratch file sits in the same folder, so rename replaces the manifest in one step.
    // O_TRUNC clears a leftover from an earlier failed run, and O_NOFOLLOW refuses a link at the
    // scratch name.
    const std::string scratch = manifest.path + ".new";
    const int fd =
        open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + scratch + ": " + strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, 0644) == 0 && write_all(fd, manifest.text);
    // close runs even when the write failed, and its own result counts, because a write error may
    // only show at close.
    ok = close(fd) == 0 && ok;
    if (ok && rename(scratch.c_str(), manifest.path.c_str()) == 0)
        return true;
    *error = "cannot write " + manifest.path + ": " + strerror(errno);
    // On any failure the scratch file is removed, so a failed registration leaves only an earlier
    // manifest, if there was one.
    unlink(scratch.c_str());
    return false;
}

} // namespace

// first is the index of the first option; main passes 2 to skip the command word. Any argument
// that does not start with '-', and a lone "-", is taken as the extension id.
std::string parse_registration(int argc, char **argv, int first, RegistrationOptions *options)
{
    for (int i = first; i < argc; i++) {
        const std::string arg = argv[i];
        // Checked before ++i, so a missing value is reported instead of reading past argv.
        const bool takes_value = arg == "--browser" || arg == "--user-data-dir";
        if (takes_value && i + 1 >= argc)
            return arg + " needs a value";
        if (arg == "--browser") {
            options->browser = argv[++i];
            if (options->browser != "all" && options->browser != "chromium" &&
                options->browser != "chrome" && options->browser != "firefox")
                return "unknown browser " + options->browser + " (chromium, chrome, firefox, all)";
        } else if (arg == "--user-data-dir") {
            options->user_data_dir = argv[++i];
            // A relative folder, or an empty one, is joined to the current folder so that the
            // manifest path does not depend on where the browser runs; the result is not
            // normalised.
            if (options->user_data_dir.empty() || options->user_data_dir[0] != '/') {
                char here[4096];
                if (!getcwd(here, sizeof here))
                    return "cannot resolve " + options->user_data_dir;
                options->user_data_dir = std::string(here) + "/" + options->user_data_dir;
            }
        } else if (arg == "--system") {
            options->system = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (options->extension_id.empty()) {
            options->extension_id = arg;
        } else {
            return "only one extension id may be given";
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (options->system && !options->user_data_dir.empty())
        return "--system and --user-data-dir exclude each other";
    return std::string();
}

// Any refusal returns an empty list with error set, and the caller treats an empty list as
// failure.
std::vector<HostManifest> registration_manifests(const RegistrationOptions &options,
                                                 const std::string &host_path, std::string *error)
{
    std::vector<HostManifest> manifests;
    const std::string &id = options.extension_id;
    const bool all = options.browser == "all";
    if (!options.user_data_dir.empty() && options.browser == "firefox") {
        *error = "--user-data-dir is a Chromium or Chrome folder";
        return manifests;
    }
    if (!id.empty() && !is_chromium_id(id) && !is_firefox_id(id)) {
        *error = "\"" + id +
                 "\" is no extension id (Chromium: 32 letters a-p; Firefox: "
                 "name@domain or {uuid})";
        return manifests;
    }
    for (const BrowserPlace &place : kPlaces) {
        // With --user-data-dir, "all" keeps only the chromium entry: for example, --browser all
        // --user-data-dir /p gives the single manifest /p/NativeMessagingHosts/<kHostName>.json.
        if (!all && options.browser != place.browser)
            continue;
        // A given folder is one Chromium-family profile: one manifest.
        if (!options.user_data_dir.empty() &&
            (place.family != Family::Chromium || (all && strcmp(place.browser, "chromium") != 0)))
            continue;
        // A given id serves the browsers it fits; under "all" the others
        // keep our own extension.
        std::string used =
            place.family == Family::Chromium ? kChromiumExtensionId : kFirefoxExtensionId;
        // Under "all", a Chromium-shaped id replaces the id only in the Chromium-family manifests,
        // while Firefox keeps kFirefoxExtensionId. Naming one browser with an id that does not fit
        // it fails the whole call.
        if (!id.empty() && id_fits(id, place.family))
            used = id;
        else if (!id.empty() && !all) {
            *error = "\"" + id + "\" is no " + place.browser + " extension id";
            return {};
        }
        std::string folder;
        if (options.system) {
            folder = place.system_folder;
        } else if (!options.user_data_dir.empty()) {
            folder = options.user_data_dir + "/NativeMessagingHosts";
        } else {
            // For example, with XDG_CONFIG_HOME unset and HOME /home/u, the chrome place becomes
            // /home/u/.config/google-chrome/NativeMessagingHosts.
            const std::string base = place.under_config ? config_folder() : home_folder();
            if (base.empty()) {
                *error = "no home folder (HOME is not set)";
                return {};
            }
            folder = base + "/" + place.user_folder;
        }
        manifests.push_back(
            {folder + "/" + kHostName + ".json", manifest_text(host_path, place.family, used)});
    }
    return manifests;
}

// Stops at the first failure: manifests handled before it stay written or removed, and report
// lists only those.
bool apply_registration(const std::vector<HostManifest> &manifests, bool remove,
                        std::vector<std::string> *report, std::string *error)
{
    for (const HostManifest &manifest : manifests) {
        if (remove) {
            // A manifest that was already absent is still reported as removed.
            if (unlink(manifest.path.c_str()) != 0 && errno != ENOENT) {
                *error = "cannot remove " + manifest.path + ": " + strerror(errno);
                return false;
            }
            report->push_back("removed " + manifest.path);
        } else {
            if (!write_manifest(manifest, error))
                return false;
            report->push_back("wrote " + manifest.path);
        }
    }
    return true;
}
