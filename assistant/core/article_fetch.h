// Fetching one article from the data service and reading its JSON reply.
#ifndef CORVANA_ARTICLE_FETCH_H
#define CORVANA_ARTICLE_FETCH_H

#include "assist_records.h"
#include "lum_base.h"

struct cJSON;

// One field of ArticleRecord: the reply key that fills it (nullptr for none)
// and the name templates and fill-in rules use for it.
struct ArticleFieldName {
    const char *reply_key;
    const char *lookup_name;
};
// kArticleFieldCount entries in field order.
extern const ArticleFieldName kArticleFieldNames[];

// Messages the program records in a target when a reply is unusable.
constexpr const char kReplyNotJson[] = "解析json数据出错";
constexpr const char kReplyBadFormat[] = "json数据格式不符合约定";

// Error code of a failed request whose status word carries no code (a
// decoding failure, a status line without a status): this base plus the
// client's result code, so a failure never reads as code 0.
constexpr int32_t kUncodedFailureBase = 6000;

// Posts the article form for target to endpoint home + rtt_url with http
// and reads the reply into the target's article. 0 on success; otherwise the
// HTTP result code (state -1, error code from the status word) or the reply
// code (state -2, error code and text set).
int32_t fetch_article(const ServiceEndpoint *endpoint, ReprintTarget *target, lum_http *http);

// Builds the form body fetch_article sends for article with tid.
void build_article_form(const char *tid, const ArticleRecord *article, nox_string *body);

// Reads a parsed reply into article; releases document in every case. 0 on
// success, else the retcode or -1 with message set as the rules give.
int32_t read_reply(cJSON *document, ArticleRecord *article, nox_string *message);

// Copies the field named name (a lookup name, any case) into out; 1 when the
// name is known, else 0. out is emptied first.
int32_t lookup_article_field(const ArticleRecord *article, const char *name, nox_string *out);

#endif
