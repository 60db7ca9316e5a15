// Reading and checking the request document that is handed to Corvana.
#ifndef CORVANA_HANDOFF_REQUEST_H
#define CORVANA_HANDOFF_REQUEST_H

#include <cstddef>
#include <string>

// Largest request handed off (the program reads the same bound).
constexpr size_t kMaxHandoffBytes = 16 * 1024 * 1024;

enum class ReadStatus {
    Ok,
    Unreadable, // the file cannot be opened or read
    TooLarge,   // more than kMaxHandoffBytes
};

// Reads all of fd into text, at most kMaxHandoffBytes (one byte more is
// read to tell a request that is too large). error names the failure.
ReadStatus read_request_fd(int fd, std::string *text, std::string *error);

// Empty when text may be handed off (a JSON object, nothing but white space
// after it, at most kMaxHandoffBytes, that the program's worker accepts as a
// reprint request); else the reason it may not.
std::string check_request_text(const std::string &text);

#endif
