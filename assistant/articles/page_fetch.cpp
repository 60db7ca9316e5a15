/*
 * Fetches a web page over HTTP or HTTPS and follows redirects one hop at a time, checking each hop
 * before it is requested. fetch_page runs the loop. For each address, web_address checks the
 * scheme and the characters, public_endpoint resolves the host into the lum_http handle's own DNS
 * cache and refuses private IPv4 addresses, and a set of requested addresses ends loops.
 * resolve_location joins a relative Location value to the current address. One handle serves every
 * hop, so its TLS options, size limits and Accept-Encoding header are set once before the loop,
 * and the handle is released after the loop whichever way it ends.
 */
#include "page_fetch.h"

#include "address_policy.h"
#include "lum_dns.h"
#include "lum_http.h"

#include <arpa/inet.h>

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <set>

namespace {

// Added to the handle once in fetch_page, so every hop of a fetch sends it.
const char kAcceptEncodingLine[] = "Accept-Encoding:gzip, deflate";

std::string host_of(const std::string &url)
{
    size_t start = url.find("://") + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    authority =
        authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (!authority.empty() && authority[0] == '[')
        return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

// The host as lum_http reads it from url (user information dropped, up to
// the port or path), so that the check below fills the very cache entry the
// connection then uses.
std::string client_host(const std::string &url)
{
    std::string rest = url.substr(url.find("://") + 3);
    size_t stop = rest.find_first_of("@/?#;");
    if (stop != std::string::npos && rest[stop] == '@')
        rest = rest.substr(stop + 1);
    return rest.substr(0, rest.find_first_of(":/;?#"));
}

// Resolves the host into the handle's own DNS cache and checks every
// address there: the connection uses the same addresses, so a name that
// answers differently a moment later (DNS rebinding) cannot slip past.
bool public_endpoint(lum_http *http, const std::string &url)
{
    std::string host = host_of(url);
    if (!host.empty() && host[0] == '[')
        return public_host(host); // an IPv6 literal, which the client cannot reach anyway
    lum_dns_entry *entry = lum_http_get_ipaddr(http, client_host(url).c_str());
    if (!entry || entry->count <= 0 || !entry->addresses)
        return true; // unresolvable: the fetch fails on its own
    for (int32_t i = 0; i < entry->count; ++i) {
        // The cache holds addresses in network byte order, so ntohl comes before the range check.
        // One private address among several refuses the whole host.
        if (private_ipv4(ntohl(entry->addresses[i])))
            return false;
    }
    return true;
}

bool web_address(const std::string &url)
{
    std::string scheme;
    for (char c : url.substr(0, 8))
        scheme += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return (scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0) &&
           url.find_first_of(" \t\r\n") == std::string::npos && !host_of(url).empty();
}

std::string text(const nox_string &value)
{
    return value.text && value.length > 0 ? std::string(value.text, value.length) : std::string();
}

bool html_type(const std::string &type)
{
    // An empty Content-Type counts as a page. The comparison is exact and case-sensitive.
    return type.empty() || type == "text/html" || type == "application/xhtml+xml" ||
           type == "text/xml" || type == "application/xml" || type == "text/plain";
}

// Resolves a Location value against the address it came from.
std::string resolve_location(const std::string &from, const std::string &location)
{
    if (location.find("://") != std::string::npos)
        return location;
    size_t origin_end = from.find('/', from.find("://") + 3);
    std::string origin = from.substr(0, origin_end);
    if (location.rfind("//", 0) == 0)
        return from.substr(0, from.find("://") + 1) + location;
    if (!location.empty() && location[0] == '/')
        return origin + location;
    std::string path = origin_end == std::string::npos ? "/" : from.substr(origin_end);
    path = path.substr(0, path.find('?'));
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

} // namespace

FetchStatus fetch_page(const std::string &start, const FetchLimits &limits, lum_session *session,
                       FetchedPage &page)
{
    // Clears the result of any earlier call, so no field carries over.
    page = FetchedPage();
    lum_http http;
    lum_http_init(&http);
    http.session = session;
    http.option.verify_mode = SSL_VERIFY_PEER;
    http.option.verify_host = 1;
    http.option.type_filter_mode = 2; // sizes only
    // The client takes its limits in KiB, so max_bytes is rounded down; the default 16u << 20
    // gives 16384. The byte-exact check on page.bytes further down still applies.
    int32_t limit_kib = static_cast<int32_t>(limits.max_bytes / 1024);
    http.option.text_limit = limit_kib;
    http.option.other_limit = limit_kib;
    lum_http_set_user_header(&http, kAcceptEncodingLine);

    std::string url = start;
    std::set<std::string> seen;
    // Starts as redirect_loop so that running out of hops, passing the deadline or meeting a
    // repeated address all report it. With max_redirects 8, at most 9 requests are made.
    FetchStatus status = FetchStatus::redirect_loop;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.article_seconds);
    for (int hop = 0; hop <= limits.max_redirects; ++hop) {
        // The deadline is tested only from the second hop, so the first request always runs.
        if (hop > 0 && std::chrono::steady_clock::now() >= deadline)
            break; // counted as too many redirects
        if (!web_address(url)) {
            status = FetchStatus::bad_address;
            break;
        }
        if (!limits.allow_private && !public_endpoint(&http, url)) {
            status = FetchStatus::forbidden;
            break;
        }
        if (!seen.insert(url).second)
            break; // a loop
        nox_string body;
        nox_string_init(&body);
        int32_t result = lum_http_get(&http, url.c_str(), &body);
        std::string location = text(http.response.location);
        int status_code = http.response.status;
        // Set on every hop, so a failure reports the last address tried and its body.
        page.url = url;
        page.bytes = text(body);
        nox_string_term(&body);
        if (result != 0) {
            page.code = static_cast<int>(LUM_STATUS_CODE(http.response.status_word));
            status = page.code == LUM_CODE_TOO_BIG ? FetchStatus::too_large : FetchStatus::failed;
            break;
        }
        // A 3xx reply without a Location value is taken as the final page and goes through the
        // checks below.
        if (status_code >= 300 && status_code < 400 && !location.empty()) {
            url = resolve_location(url, location);
            continue;
        }
        if (status_code >= 400) {
            page.code = status_code;
            status = FetchStatus::failed;
            break;
        }
        page.charset = text(http.response.charset);
        // Size is checked before type, and type before emptiness; a body of only whitespace counts
        // as empty.
        if (page.bytes.size() > limits.max_bytes)
            status = FetchStatus::too_large;
        else if (!html_type(text(http.response.content_type)))
            status = FetchStatus::not_html;
        else if (page.bytes.find_first_not_of(" \t\r\n") == std::string::npos)
            status = FetchStatus::empty;
        else
            status = FetchStatus::ok;
        break;
    }
    // On any status but ok, only the body is dropped; url, code and charset stay for the report.
    if (status != FetchStatus::ok)
        page.bytes.clear();
    lum_http_term(&http);
    return status;
}
