// corvana-cli: runs one request document through the assistant's fetch and
// preparation steps and prints one JSON line per target.
#include "article_fetch.h"
#include "assist_records.h"
#include "lum_http.h"
#include "lum_session.h"
#include "lum_tls.h"
#include "nox_dir.h"
#include "nox_socket.h"
#include "nox_string.h"
#include "post_body.h"
#include "request_parse.h"
#include "site_config.h"
#include "target_processing.h"
#include "text_encoding.h"
#include "utf8_text.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Exit codes.
constexpr int kExitDone = 0;
constexpr int kExitInvalidRequest = 1;
constexpr int kExitUsage = 2;
// Returned when at least one target's fetch gave a nonzero result. The other targets are still
// fetched and printed.
constexpr int kExitFetchFailed = 3;

// Largest request document read.
constexpr int32_t kMaxRequestBytes = 16 * 1024 * 1024;
// Keyword limit the worker allows.
constexpr uint8_t kMaxKeywordLimit = 8;

const char kUsage[] = "usage: corvana-cli [--conf DIR] [REQUEST_FILE | -]\n"
                      "\n"
                      "Fetches and prepares every target of a request document (JSON) the way\n"
                      "the assistant does and prints one JSON object per target and line.\n"
                      "\n"
                      "  --conf DIR    folder of ZUDEZ45.xml (default: conf beside the program)\n"
                      "  REQUEST_FILE  the request; none or \"-\" reads standard input\n"
                      "  --help        this text\n"
                      "\n"
                      "Exit status: 0 every target with an address was fetched, 1 invalid\n"
                      "request, 2 usage error or unreadable input, 3 some fetch failed.\n";

struct Options {
    const char *conf_dir = nullptr;
    // When conf_dir is nullptr, main builds the default folder.
    const char *request_path = nullptr; // nullptr: standard input
};

// Returns -1 when the arguments are good, else the exit code.
int parse_arguments(int argc, char **argv, Options *options)
{
    bool have_file = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // --help ends parsing at once with exit 0, but only when no earlier argument has already
        // been rejected.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(kUsage, stdout);
            return kExitDone;
        }
        if (strcmp(arg, "--conf") == 0) {
            if (i + 1 >= argc) {
                fputs("corvana-cli: --conf needs a directory\n", stderr);
                return kExitUsage;
            }
            options->conf_dir = argv[++i];
        } else if (strncmp(arg, "--conf=", 7) == 0) {
            // An empty DIR after "=" is taken as given.
            options->conf_dir = arg + 7;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            fprintf(stderr, "corvana-cli: unknown option %s (see --help)\n", arg);
            return kExitUsage;
        } else if (have_file) {
            fputs("corvana-cli: only one request file may be given\n", stderr);
            return kExitUsage;
        } else {
            have_file = true;
            options->request_path = strcmp(arg, "-") == 0 ? nullptr : arg;
        }
    }
    // -1 lies outside the exit codes, so main tells the two apart with code >= 0.
    return -1;
}

// Reads the whole request into text, at most kMaxRequestBytes. false with a
// message on stderr when it cannot be read or is too large.
bool read_request(const char *path, nox_string *text)
{
    const char *shown = path ? path : "standard input";
    // Standard input is read but never closed here; only an opened file is closed.
    FILE *file = path ? fopen(path, "rb") : stdin;
    if (!file) {
        fprintf(stderr, "corvana-cli: cannot open %s: %s\n", shown, strerror(errno));
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        size_t n = fread(buffer, 1, sizeof buffer, file);
        if (n > 0) {
            // The sum is done in 64 bits so it cannot wrap before the comparison. Exactly 16 MiB
            // is accepted, and one byte more is refused.
            if (static_cast<int64_t>(text->length) + static_cast<int64_t>(n) > kMaxRequestBytes) {
                fprintf(stderr, "corvana-cli: %s is larger than 16 MiB\n", shown);
                ok = false;
                break;
            }
            int32_t before = text->length;
            // The append counts as done only when it reports the new length; anything else is
            // treated as running out of memory.
            if (nox_string_append(text, buffer, static_cast<int32_t>(n)) !=
                before + static_cast<int32_t>(n)) {
                fprintf(stderr, "corvana-cli: out of memory reading %s\n", shown);
                ok = false;
                break;
            }
        }
        // A short read means end of file or an error, and ferror tells which. A full buffer at the
        // exact end of file loops once more and then reads 0.
        if (n < sizeof buffer) {
            if (ferror(file)) {
                fprintf(stderr, "corvana-cli: cannot read %s: %s\n", shown, strerror(errno));
                ok = false;
            }
            break;
        }
    }
    if (path)
        fclose(file);
    return ok;
}

// Names the first part a parsed request lacks, in the order the request is
// checked; empty when nothing is found missing.
std::string missing_part(const ReprintTask *task)
{
    // The type is compared without regard to case, so "reprint" is accepted.
    if (nox_string_icompare(&task->type, "REPRINT", -1) != 0)
        return std::string("request type is \"") + (task->type.text ? task->type.text : "") +
               "\", not \"REPRINT\"";
    if (task->targets.count <= 0)
        return "request has no target objects in data.target";
    if (task->endpoint.tid.length <= 0)
        return "request is missing data.core.tid";
    if (task->endpoint.home.length <= 0)
        return "request is missing data.core.home";
    if (task->endpoint.rtt_url.length <= 0)
        return "request is missing data.core.api.rtt_url";
    if (task->cms.edit_url.length <= 0)
        return "request is missing data.cms.editUrl";
    return {};
}

// Parses and checks the request; on failure prints why and returns false.
bool load_request(const nox_string *text, ReprintTask *task)
{
    const char *end = nullptr;
    // This parse only finds the byte position of a syntax error and checks that the top level is
    // an object. The document is freed at once, and parse_request_text reads the text again.
    cJSON *document = cJSON_ParseWithLengthOpts(text->text ? text->text : "",
                                                static_cast<size_t>(text->length), &end, 0);
    if (!document) {
        long at = end && text->text ? static_cast<long>(end - text->text) : 0;
        fprintf(stderr, "corvana-cli: not a JSON document (error near byte %ld)\n", at);
        return false;
    }
    bool is_object = cJSON_IsObject(document);
    cJSON_Delete(document);
    if (!is_object) {
        fputs("corvana-cli: request is not a JSON object\n", stderr);
        return false;
    }
    // targets_refused counts target objects past kRequestTargetLimit; they are reported but do not
    // make the request invalid.
    if (parse_request_text(task, text->text, text->length)) {
        if (task->targets_refused > 0)
            fprintf(stderr, "corvana-cli: %d target objects past the first %d were not taken\n",
                    task->targets_refused, kRequestTargetLimit);
        return true;
    }
    // parse_request_text may fail for a reason missing_part does not test, so an empty answer gets
    // a general message.
    std::string why = missing_part(task);
    fprintf(stderr, "corvana-cli: %s\n", why.empty() ? "request is invalid" : why.c_str());
    return false;
}

bool equals_ignoring_case(const nox_string *value, const char *text)
{
    return nox_string_icompare(value, text, -1) == 0;
}

// Replies carry whatever bytes the service sent; the lines stay valid UTF-8
// (bad bytes become U+FFFD) so that strict JSON readers take them.
cJSON *add_text(cJSON *object, const char *name, const nox_string *value)
{
    std::string text;
    if (value->text && value->length > 0)
        text = utf8_repaired(value->text, static_cast<size_t>(value->length));
    // cJSON keeps its own copy of the string, so the local text may end with this call.
    return cJSON_AddStringToObject(object, name, text.c_str());
}

// The JSON line that reports one target.
cJSON *describe_target(const ReprintTarget *target, int32_t message, const PostConfig *config,
                       const CmsSettings *cms)
{
    cJSON *line = cJSON_CreateObject();
    if (!line)
        return nullptr;
    cJSON_AddNumberToObject(line, "target", target->id);
    cJSON_AddNumberToObject(line, "state", target->state);
    cJSON_AddNumberToObject(line, "error_code", target->error_code);
    add_text(line, "error_text", &target->error_text);
    // A zero message is printed as JSON null.
    if (message)
        cJSON_AddNumberToObject(line, "message", message);
    else
        cJSON_AddNullToObject(line, "message");

    cJSON *article = cJSON_AddObjectToObject(line, "article");
    // The field array runs parallel to kArticleFieldNames, so index i pairs each value with its
    // lookup name. A failed "article" object skips the loop.
    const nox_string *fields = article_fields(&target->article);
    for (int i = 0; article && i < kArticleFieldCount; i++)
        add_text(article, kArticleFieldNames[i].lookup_name, &fields[i]);

    // A post body is built only for CMS class "1", and only for a target fetched in this run or
    // earlier.
    if (equals_ignoring_case(&cms->cms_class, "1") && target->state == kTargetFetched) {
        nox_string body;
        nox_string_init(&body);
        build_post_body(config, cms, &target->article, &body);
        // Shown as UTF-8 whatever the CMS receives.
        if (equals_ignoring_case(&config->charset, "GB18030")) {
            // Converts the body in place so it prints as UTF-8; post_body_charset records that the
            // CMS would get GB18030.
            to_utf8("GB18030", &body);
            cJSON_AddStringToObject(line, "post_body_charset", "GB18030");
        }
        add_text(line, "post_body", &body);
        nox_string_term(&body);
    }
    return line;
}

void print_line(cJSON *line)
{
    // When the line is null or printing fails, nothing is written; cJSON_Delete accepts nullptr.
    char *printed = line ? cJSON_PrintUnformatted(line) : nullptr;
    if (printed) {
        fputs(printed, stdout);
        fputc('\n', stdout);
        fflush(stdout);
        cJSON_free(printed);
    }
    cJSON_Delete(line);
}

// Fetches the task's targets in order like the worker; the exit code.
int process_task(ReprintTask *task, const PostConfig *config)
{
    // One session and one handle serve every target, in request order.
    lum_session session;
    lum_session_init(&session);
    lum_http http;
    lum_http_init(&http);
    configure_service_http(&http, &session);

    // A request asking for more keywords is cut to the bound rather than refused.
    if (task->options.keyword_limit > kMaxKeywordLimit)
        task->options.keyword_limit = kMaxKeywordLimit;

    int failures = 0;
    for (ReprintTarget *target : RecordRange<ReprintTarget>(&task->targets)) {
        int32_t message = 0;
        // Targets in any other state are printed as they are, with a null message.
        if (target->state == kTargetToFetch) {
            int32_t result = fetch_and_prepare(&task->endpoint, &task->options, target, &http);
            message = result_message(&task->cms, result, false);
            if (result != 0)
                failures++;
        }
        print_line(describe_target(target, message, config, &task->cms));
    }

    lum_http_term(&http);
    lum_session_term(&session);
    return failures ? kExitFetchFailed : kExitDone;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    int code = parse_arguments(argc, argv, &options);
    if (code >= 0)
        return code;

    nox_string text;
    nox_string_init(&text);
    // An unreadable or oversized request exits with the usage code, before the socket or TLS
    // layers are started.
    if (!read_request(options.request_path, &text)) {
        nox_string_term(&text);
        return kExitUsage;
    }

    // Started only once input is in hand, and shut down in reverse order at the end.
    nox_socket_initialize();
    lum_http_ssl_init();

    nox_string conf_dir;
    nox_string_init(&conf_dir);
    if (options.conf_dir) {
        nox_string_copy(&conf_dir, options.conf_dir, -1);
    } else {
        nox_string program_dir;
        nox_string_init(&program_dir);
        // Without --conf, the folder is "conf" joined to the directory nox_dir_cwd reports.
        nox_dir_cwd(&program_dir);
        nox_dir_merge(&conf_dir, program_dir.text, "conf");
        nox_string_term(&program_dir);
    }
    PostConfig config;
    post_config_init(&config);
    std::string conf_problems;
    load_site_config(&config, conf_dir.text ? conf_dir.text : "", &conf_problems);
    if (!conf_problems.empty())
        fprintf(stderr, "corvana-cli: configuration: %s", conf_problems.c_str());

    ReprintTask task;
    reprint_task_init(&task);
    // A request that fails its checks exits 1 without any fetch, but still goes through the full
    // clean-up below.
    if (load_request(&text, &task))
        code = process_task(&task, &config);
    else
        code = kExitInvalidRequest;

    reprint_task_term(&task);
    post_config_term(&config);
    nox_string_term(&conf_dir);
    nox_string_term(&text);
    lum_http_ssl_term();
    nox_socket_finalize();
    return code;
}
