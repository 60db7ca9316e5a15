// corvana-articles: the local article service as a program of its own, and
// the extractor over saved pages for benchmarks.
#include "article_extract.h"
#include "article_protocol.h"
#include "article_reader.h"
#include "article_service.h"
#include "lum_tls.h"
#include "nox_socket.h"
#include "page_charset.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: corvana-articles [--port N] [--allow-private]\n"
    "       corvana-articles --extract < LIST\n"
    "\n"
    "Serves the article form POST on 127.0.0.1 (port 47380 by default) until\n"
    "SIGINT or SIGTERM. Pages on this machine or a private network are refused\n"
    "unless --allow-private is given.\n"
    "--extract reads lines \"URL<TAB>FILE\" and prints, for each saved page (any\n"
    "charset) read as if fetched from URL, its title and article text as one\n"
    "JSON line.\n";

// The signal handler touches only this flag; main polls it between sleeps.
volatile sig_atomic_t stop_requested = 0;

void on_signal(int)
{
    stop_requested = 1;
}

// Reads "URL<TAB>FILE" lines from standard input; for each saved page (any
// charset) prints {"url":..,"title":..,"text":..,"all_text":..} on one line
// (the running text, and all text with captions; empty when no article was
// found), then {"seconds":..}, the time spent on
// charsets, parsing and extraction (not on reading files).
int extract_files()
{
    double seconds = 0;
    std::string line;
    // Lines without a tab are skipped silently; an unreadable file stops the run with status 2
    // after earlier results were already printed.
    while (std::getline(std::cin, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string url = line.substr(0, tab), path = line.substr(tab + 1);
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        if (!file || !(bytes << file.rdbuf())) {
            fprintf(stderr, "corvana-articles: cannot read %s\n", path.c_str());
            return 2;
        }
        // Timing starts once the file is in memory, so disk reads stay out of the total.
        auto start = std::chrono::steady_clock::now();
        std::string html;
        // A saved file has no header charset, so the charset comes from a BOM, a meta tag or
        // detection alone.
        page_to_utf8(bytes.str(), page_charset(bytes.str(), ""), html);
        PageArticle page;
        bool found = extract_page(html, url, page);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cJSON *result = cJSON_CreateObject();
        cJSON_AddStringToObject(result, "url", url.c_str());
        // The title is printed even when no article was found; only the two text fields fall back
        // to empty.
        cJSON_AddStringToObject(result, "title", page.meta.title.c_str());
        cJSON_AddStringToObject(result, "text", found ? page.body.text.c_str() : "");
        cJSON_AddStringToObject(result, "all_text", found ? page.body.all_text.c_str() : "");
        char *printed = cJSON_PrintUnformatted(result);
        // A failed print still yields one line, "{}", so the output stays one line per input line.
        std::cout << (printed ? printed : "{}") << '\n';
        cJSON_free(printed);
        cJSON_Delete(result);
    }
    std::cout << "{\"seconds\":" << seconds << "}\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    long port = kLocalServicePort;
    FetchLimits limits;
    for (int i = 1; i < argc; ++i) {
        // --extract acts as soon as it is seen; options after it are never read.
        if (strcmp(argv[i], "--extract") == 0)
            return extract_files();
        if (strcmp(argv[i], "--allow-private") == 0) {
            limits.allow_private = true;
        } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            port = strtol(argv[++i], &end, 10);
            // The whole value must be a decimal number in 0..65535; 0 lets the system choose the
            // port, which the start message then reports.
            if (*end || port < 0 || port > 65535) {
                fputs(kUsage, stderr);
                return 2;
            }
        } else {
            // --help prints the usage to standard output with status 0; any other unknown option,
            // or --port without a value, prints it to standard error with status 2.
            fputs(kUsage, strcmp(argv[i], "--help") == 0 ? stdout : stderr);
            return strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    // Both initialisations run before the server starts, and lum_http_ssl_term runs only after
    // service.stop() has ended every request.
    nox_socket_initialize();
    lum_http_ssl_init();
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    ArticleService service;
    std::string error;
    if (!service.start(static_cast<uint16_t>(port), limits, error)) {
        fprintf(stderr, "corvana-articles: %s\n", error.c_str());
        return 1;
    }
    printf("corvana-articles: serving http://127.0.0.1:%u%s\n", service.port(), kLocalServicePath);
    fflush(stdout);
    // The flag is checked at least once a second; the main thread does nothing else while the
    // request threads serve.
    while (!stop_requested)
        sleep(1); // a signal cuts the sleep short
    service.stop();
    lum_http_ssl_term();
    return 0;
}
