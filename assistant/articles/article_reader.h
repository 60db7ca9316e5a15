// The local article service's work for one request: fetch the page (and the
// further pages of a split article), extract it, and give the fields the
// data service's reply carries, or a refusal.
#ifndef CORVANA_ARTICLE_READER_H
#define CORVANA_ARTICLE_READER_H

#include "page_fetch.h"

#include <string>
#include <utility>
#include <vector>

// Refusal codes of the service (retcode); 1 is success.
enum ArticleRefusal : int {
    kRefusedNoAddress = 1001,
    kRefusedBadAddress = 1002,
    kRefusedPrivateAddress = 1003,
    kRefusedFetchFailed = 1004,
    kRefusedTooLarge = 1005,
    kRefusedRedirectLoop = 1006,
    kRefusedNotHtml = 1007,
    kRefusedEmptyPage = 1008,
    kRefusedNoArticle = 1009,
};

// The tag the service puts between the pages of a split article; the
// content preparation replaces it by the CMS's own page separator.
constexpr const char kPageTag[] = "<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>";
// At most this many pages of one article are joined.
constexpr int kMaxArticlePages = 10;

struct ArticleRequest {
    std::string urlname, hkey, urltitle;
};

struct ArticleReply {
    int retcode = 1;
    std::string retmsg;
    // Reply key and value; urltime is the one number (milliseconds).
    std::vector<std::pair<std::string, std::string>> fields;
    long long urltime = -1;
};

// Reads the article request names. Never throws; every failure is a
// refusal with a code and a Chinese message.
ArticleReply read_article(const ArticleRequest &request, const FetchLimits &limits);

// The article fields of one page already in memory (bytes in any charset),
// as read_article gives them; for tests, fuzzing and benchmarks.
ArticleReply article_from_page(const std::string &bytes, const std::string &header_charset,
                               const std::string &url);

#endif
