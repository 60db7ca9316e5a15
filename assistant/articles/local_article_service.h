// The local article service run inside Corvana and corvana-cli: started the
// first time a request names its address, stopped when the process ends.
#ifndef CORVANA_LOCAL_ARTICLE_SERVICE_H
#define CORVANA_LOCAL_ARTICLE_SERVICE_H

#include <cstddef>

// When home (length bytes, no terminator needed) is the local service's
// address and this process does not serve it yet, starts serving it. When
// the port is taken (another Corvana, corvana-cli or corvana-articles
// serves it), nothing happens and that one answers. Hosts on this machine
// or a private network are refused unless CORVANA_ARTICLES_ALLOW_PRIVATE=1.
void ensure_local_article_service(const char *home, size_t length);

#endif
