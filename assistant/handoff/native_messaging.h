// The browser's native-messaging framing on standard input and output: a
// 32-bit length in the machine's byte order, then that many bytes of JSON.
#ifndef CORVANA_NATIVE_MESSAGING_H
#define CORVANA_NATIVE_MESSAGING_H

#include <cstddef>
#include <string>

enum class MessageStatus {
    Ok,
    Short,     // the input ended inside the length or the message
    Empty,     // length 0
    Oversized, // longer than the limit (the message is read and dropped)
    Unreadable,
};

// Reads one framed message from fd into text, at most limit bytes.
MessageStatus read_native_message(int fd, size_t limit, std::string *text);

// Writes all of bytes to fd, again after interruptions. false when it
// cannot.
bool write_all(int fd, const std::string &bytes);

// Writes one framed message (json) to fd. false when it cannot be written.
bool write_native_message(int fd, const std::string &json);

// The answer documents: {"status":"ok",...} and {"status":"error",...}.
std::string native_ok_answer(const std::string &result, const std::string &message, long pid);
std::string native_error_answer(const std::string &message);

#endif
