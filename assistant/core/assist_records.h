// The assistant's plain records: site configuration, request parts, article,
// task and target. Each record has an init that zeroes it and makes its lists
// and a term that releases everything it owns; texts are toolkit strings.
#ifndef CORVANA_ASSIST_RECORDS_H
#define CORVANA_ASSIST_RECORDS_H

#include "nox_arrayd.h"
#include "nox_list.h"
#include "nox_lists.h"
#include "nox_string.h"

#include <cstdint>

// One name/value pair: a postparam of the site configuration or an extra
// classData pair of the request. len 0 means no length limit.
struct NameValue {
    nox_string name;
    nox_string value;
    int32_t len;
};

// Site configuration from "ZUDEZ45.xml": how a direct CMS post body is built.
struct PostConfig {
    nox_string posturl;    // kept, not used
    nox_string postrefer;  // kept, not used
    nox_string posttype;   // content type: selects the body layout
    nox_string postmodule; // body template file name in the conf folder
    nox_string postmodule_text;
    int16_t postsoap;       // kept, not used
    nox_lists postparams;   // NameValue, document order
    nox_string charset;     // "GB18030" or "UTF-8"
    nox_string useragent;   // kept, not used
    nox_string postsuccess; // kept, not used
};

// The data service a request names.
struct ServiceEndpoint {
    nox_string tid;     // sent with every request and in picture addresses
    nox_string home;    // base address of the service
    nox_string rtt_url; // article interface path, appended to home
};

// One fill-in destination: a path of CSS selectors and how to set the value.
struct FillTarget {
    nox_list css;    // selector texts, outermost first
    nox_string type; // "innerHTML", "innerText" or anything else
};

// Which article field goes to which destinations.
struct FillTemplate {
    nox_string field;  // article lookup name
    nox_lists targets; // FillTarget
};

// The CMS part of a request.
struct CmsSettings {
    nox_string cms_class; // "1": direct browser POST; else fill the editor page
    nox_string account_name;
    nox_string account_password;
    nox_lists class_data;     // NameValue: every other classData pair
    nox_string edit_url;      // editor page, also the direct-post address
    nox_lists fill_templates; // FillTemplate
    nox_string script_before;
    nox_string script_after;
};

// How the article's content is prepared for the CMS.
struct ContentOptions {
    uint8_t keyword_limit; // default 5, at most 8 once prepared
    nox_string keyword_splitter;
    nox_string page_separator;
    nox_string time_format;
};

// The article fields, in reply-table order. Use the field table of
// article_fetch.h to reach them by reply key or lookup name.
struct ArticleRecord {
    nox_string hkey;
    nox_string urlname;
    nox_string quotetitle;
    nox_string urltitle;
    nox_string subtitle;
    nox_string urltime;
    nox_string sitename;
    nox_string srcname;
    nox_string authors;
    nox_string keywords;
    nox_string abstract_content;
    nox_string coverpic;
    nox_string content;
    nox_string urlcontent;
    nox_string imageflag;
    nox_string tableflag;
    nox_string catalog;
    nox_string pagecount;
    nox_string pageno;
    nox_string pageurls;
    nox_string pagehkeys;
};
constexpr int kArticleFieldCount = 21;

// Target states.
enum : int32_t {
    kTargetNoAddress = -3,  // no url: never fetched
    kTargetRefused = -2,    // the service refused, or its reply was unusable
    kTargetHttpFailed = -1, // the HTTP request failed
    kTargetToFetch = 1,     // address present
    kTargetFetched = 2,
};

// One article of a request.
struct ReprintTarget {
    int32_t id; // 1-based position among the request's target objects
    int32_t state;
    int32_t error_code; // status-word code (state -1) or retcode / -1 (state -2)
    nox_string error_text;
    ArticleRecord article;
    nox_arrayd view_ids; // sorted ids of the views showing this target
};

// Task states.
enum : int16_t { kTaskInvalid = -1, kTaskNew = 0, kTaskValid = 1 };

// One request: its targets and everything needed to fetch and place them.
struct ReprintTask {
    int32_t id;      // 1, 2, ... in order of arrival
    int64_t created; // seconds since 1970 UTC
    int16_t state;
    nox_string type;   // preset "REPRINT"
    nox_lists targets; // ReprintTarget, request order
    ServiceEndpoint endpoint;
    CmsSettings cms;
    ContentOptions options;
    int32_t targets_refused; // target objects past kRequestTargetLimit, not taken
};

// Element of the request queue.
struct QueuedRequest {
    int32_t kind; // 1: extension request
    nox_string text;
};

// Element of the retry queue.
struct RetryRequest {
    int32_t task_id;
    int32_t target_id;
    int32_t view_id;
};

void name_value_init(NameValue *pair);
void name_value_term(NameValue *pair);
void post_config_init(PostConfig *config);
void post_config_term(PostConfig *config);
void service_endpoint_init(ServiceEndpoint *endpoint);
void service_endpoint_term(ServiceEndpoint *endpoint);
void fill_target_init(FillTarget *target);
void fill_target_term(FillTarget *target);
void fill_template_init(FillTemplate *fill);
void fill_template_term(FillTemplate *fill);
void cms_settings_init(CmsSettings *cms);
void cms_settings_term(CmsSettings *cms);
void content_options_init(ContentOptions *options); // keyword limit 5
void content_options_term(ContentOptions *options);
void article_record_init(ArticleRecord *article);
void article_record_term(ArticleRecord *article);
void reprint_target_init(ReprintTarget *target);
void reprint_target_term(ReprintTarget *target);
void reprint_task_init(ReprintTask *task); // type "REPRINT"
void reprint_task_term(ReprintTask *task);
void queued_request_init(QueuedRequest *request);
void queued_request_term(QueuedRequest *request);

// The article's fields as an array of kArticleFieldCount strings.
nox_string *article_fields(ArticleRecord *article);
const nox_string *article_fields(const ArticleRecord *article);

// Copies every field of source into article (texts duplicated). 1 when every
// copy succeeded; on 0 the article holds a partial copy.
int32_t article_record_copy(ArticleRecord *article, const ArticleRecord *source);
// Copies the state, error code, error text and article of source into
// target; the id and view ids stay. 1 on success.
int32_t reprint_target_copy_result(ReprintTarget *target, const ReprintTarget *source);
// Copies source into options (texts duplicated). 1 on success.
int32_t content_options_copy(ContentOptions *options, const ContentOptions *source);
int32_t service_endpoint_copy(ServiceEndpoint *endpoint, const ServiceEndpoint *source);

// Element lists: a nox_lists that owns its node and element pools and holds
// records of one type, made by their init and released by their term.
void record_list_init(nox_lists *list, int32_t element_size);
// Adds a zeroed element block at the tail or head; nullptr (nothing added)
// when memory runs out.
void *record_list_add_block(nox_lists *list, bool at_head);
// Unlinks the element at pos and hands back its block (nullptr when none).
void *record_list_take_at(nox_lists *list, nox_list_pos pos);
// Gives a block taken off the list back to the list's element pool.
void record_list_release(nox_lists *list, void *block);

template <typename T> T *record_list_append(nox_lists *list, void (*init)(T *))
{
    T *record = static_cast<T *>(record_list_add_block(list, false));
    if (record)
        init(record);
    return record;
}
template <typename T> T *record_list_prepend(nox_lists *list, void (*init)(T *))
{
    T *record = static_cast<T *>(record_list_add_block(list, true));
    if (record)
        init(record);
    return record;
}
// Takes the element at pos off the list, releases what it owns and gives its
// block back to the list's pool.
template <typename T>
void record_list_remove_at(nox_lists *list, nox_list_pos pos, void (*term)(T *))
{
    T *record = static_cast<T *>(record_list_take_at(list, pos));
    if (!record)
        return;
    term(record);
    record_list_release(list, record);
}
// Releases every element and the list's pools.
template <typename T> void record_list_term(nox_lists *list, void (*term)(T *))
{
    while (list->count > 0)
        record_list_remove_at(list, nox_lists_get_head_position(list), term);
    nox_lists_term(list);
}

// Walks a record list in order: for (T *x : RecordRange<T>(&list)).
template <typename T> class RecordRange {
  public:
    explicit RecordRange(const nox_lists *list) : list_(list) {}
    class iterator {
      public:
        iterator(const nox_lists *list, nox_list_pos pos) : list_(list), pos_(pos) {}
        T *operator*() const { return reinterpret_cast<T *>(nox_lists_get_at(list_, pos_)); }
        iterator &operator++()
        {
            nox_lists_get_next(list_, &pos_);
            return *this;
        }
        bool operator!=(const iterator &other) const { return pos_ != other.pos_; }

      private:
        const nox_lists *list_;
        nox_list_pos pos_;
    };
    iterator begin() const { return iterator(list_, nox_lists_get_head_position(list_)); }
    iterator end() const { return iterator(list_, 0); }

  private:
    const nox_lists *list_;
};

#endif
