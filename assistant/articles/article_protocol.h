// The data service's wire format: the form the worker posts and the JSON
// reply it reads.
#ifndef CORVANA_ARTICLE_PROTOCOL_H
#define CORVANA_ARTICLE_PROTOCOL_H

#include "article_reader.h"

#include <string>

// Reads urlname, hkey and urltitle of an application/x-www-form-urlencoded
// body ("+" is a space, %XX a byte); other names are ignored.
ArticleRequest parse_article_form(const std::string &body);

// {"retcode":1,"retmsg":"","data":[{fields}]} for an article, or
// {"retcode":code,"retmsg":message,"data":[]} for a refusal.
std::string reply_json(const ArticleReply &reply);

// gzip stream of text (the reply when the client accepts gzip); "" when
// zlib fails.
std::string gzip(const std::string &text);

#endif
