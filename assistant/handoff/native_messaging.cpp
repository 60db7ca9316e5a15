// The browser's native-messaging framing.
#include "native_messaging.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

// Reads exactly count bytes unless the input ends first; the number read,
// or -1 on a read error.
ssize_t read_fully(int fd, char *into, size_t count)
{
    // Loops because a pipe may hand over fewer bytes than asked; a short count comes back only
    // when read returns 0 at the end of input, so the caller tells a cut-off frame from a full one
    // by comparing the count with what it asked for.
    size_t done = 0;
    while (done < count) {
        const ssize_t got = read(fd, into + done, count - done);
        // An interrupted read has moved no bytes and is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Reads and drops up to count bytes in fixed pieces, until the input ends.
void discard(int fd, size_t count)
{
    // A fixed 64 KiB buffer means draining an oversized message never allocates its size; for
    // example, a 2 MiB message is drained in at least 32 reads.
    char piece[65536];
    while (count > 0) {
        const ssize_t got = read(fd, piece, count < sizeof piece ? count : sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error and the end of input both just stop the draining, since the caller reports
        // the message as oversized either way.
        if (got <= 0)
            return;
        count -= static_cast<size_t>(got);
    }
}

// Takes ownership of answer and always deletes it. When answer is null or cannot be printed, the
// fixed out-of-memory error document is returned instead, so callers always have some JSON to
// send.
std::string print(cJSON *answer)
{
    char *printed = answer ? cJSON_PrintUnformatted(answer) : nullptr;
    std::string text = printed ? printed : R"({"status":"error","message":"out of memory"})";
    cJSON_free(printed);
    cJSON_Delete(answer);
    return text;
}

} // namespace

MessageStatus read_native_message(int fd, size_t limit, std::string *text)
{
    text->clear();
    uint32_t length = 0;
    // The length is read straight into a uint32_t, so it is taken in this machine's byte order, as
    // the framing requires.
    const ssize_t got = read_fully(fd, reinterpret_cast<char *>(&length), sizeof length);
    if (got < 0)
        return MessageStatus::Unreadable;
    // Zero to three bytes before the end of input means the browser closed the pipe, which is
    // reported as Short rather than as a read error.
    if (got < static_cast<ssize_t>(sizeof length))
        return MessageStatus::Short;
    if (length == 0)
        return MessageStatus::Empty;
    // Refused before anything is allocated; the rest is read and thrown
    // away, since the browser treats a host that stops reading as broken
    // and would never show our answer.
    if (length > limit) {
        discard(fd, length);
        return MessageStatus::Oversized;
    }
    // The buffer is sized only after the limit check, so a huge length never makes it allocate
    // more than limit bytes.
    text->resize(length);
    const ssize_t body = read_fully(fd, text->data(), length);
    if (body < 0) {
        // On failure text is emptied again, so callers never see a partly filled message.
        text->clear();
        return MessageStatus::Unreadable;
    }
    if (static_cast<size_t>(body) < length) {
        text->clear();
        return MessageStatus::Short;
    }
    return MessageStatus::Ok;
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

bool write_native_message(int fd, const std::string &json)
{
    if (json.size() > UINT32_MAX)
        return false;
    const uint32_t length = static_cast<uint32_t>(json.size());
    // The length prefix and the body are built into one buffer and handed to a single write_all,
    // so they go out together and in order; a 17-byte document becomes a 21-byte frame.
    std::string frame(reinterpret_cast<const char *>(&length), sizeof length);
    frame += json;
    return write_all(fd, frame);
}

std::string native_ok_answer(const std::string &result, const std::string &message, long pid)
{
    cJSON *answer = cJSON_CreateObject();
    if (answer) {
        cJSON_AddStringToObject(answer, "status", "ok");
        cJSON_AddStringToObject(answer, "result", result.c_str());
        cJSON_AddStringToObject(answer, "message", message.c_str());
        // A pid of zero or less is left out, so the answer then carries only status, result and
        // message.
        if (pid > 0)
            cJSON_AddNumberToObject(answer, "pid", static_cast<double>(pid));
    }
    return print(answer);
}

std::string native_error_answer(const std::string &message)
{
    cJSON *answer = cJSON_CreateObject();
    if (answer) {
        cJSON_AddStringToObject(answer, "status", "error");
        cJSON_AddStringToObject(answer, "message", message.c_str());
    }
    return print(answer);
}
