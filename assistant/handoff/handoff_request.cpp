// Reading and checking the request document that is handed to Corvana.
#include "handoff_request.h"

#include "request_parse.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

ReadStatus read_request_fd(int fd, std::string *text, std::string *error)
{
    text->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = strerror(errno);
            return ReadStatus::Unreadable;
        }
        if (got == 0)
            return ReadStatus::Ok;
        if (text->size() + static_cast<size_t>(got) > kMaxHandoffBytes) {
            *error = "larger than 16 MiB";
            text->clear();
            return ReadStatus::TooLarge;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
}

std::string check_request_text(const std::string &text)
{
    if (text.empty())
        return "the request is empty";
    if (text.size() > kMaxHandoffBytes)
        return "the request is larger than 16 MiB";
    const char *end = nullptr;
    cJSON *document = cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, 0);
    if (!document) {
        const size_t at = end ? static_cast<size_t>(end - text.data()) : 0;
        return "the request is not a JSON document (error near byte " + std::to_string(at) + ")";
    }
    const bool object = cJSON_IsObject(document);
    cJSON_Delete(document);
    if (!object)
        return "the request is not a JSON object";
    // Anything after the document would reach the program as part of it.
    for (size_t i = static_cast<size_t>(end - text.data()); i < text.size(); i++) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return "the request has text after its JSON object (at byte " + std::to_string(i) + ")";
    }
    // The program's worker drops a request it cannot use without a word, so
    // the same checks refuse it here, where the reason can be answered.
    ReprintTask task;
    reprint_task_init(&task);
    std::string refusal;
    if (!parse_request_text(&task, text.data(), static_cast<int32_t>(text.size()))) {
        const char *reason = reprint_task_refusal(&task);
        refusal = std::string("the request is no reprint request: ") +
                  (reason ? reason : "it cannot be read");
    }
    reprint_task_term(&task);
    return refusal;
}
