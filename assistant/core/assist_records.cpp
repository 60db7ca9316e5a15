// Init, term and copy of the assistant's records.
#include "assist_records.h"

#include "nox_memory.h"

#include <cstring>

namespace {

// Treats count adjacent nox_string fields as one array starting at first; callers pass the first
// of a run of string members.
void strings_init(nox_string *first, int count)
{
    for (int i = 0; i < count; i++)
        nox_string_init(&first[i]);
}

void strings_term(nox_string *first, int count)
{
    for (int i = 0; i < count; i++)
        nox_string_term(&first[i]);
}

// 1 when to holds all of from; copy reports the length that fitted.
int32_t string_copy(nox_string *to, const nox_string *from)
{
    // A negative length counts as 0 and a null text as empty; the result is 1 only when the
    // reported copied length equals it. For example, a from of length 5 copied in full reports 5
    // and gives 1.
    int32_t length = from->length > 0 ? from->length : 0;
    return nox_string_copy(to, from->text ? from->text : "", length) == length ? 1 : 0;
}

} // namespace

void record_list_init(nox_lists *list, int32_t element_size)
{
    // The element pool's block size is set to the record size, so each add_block hands out a block
    // for one record; without a pool, add_block returns null.
    nox_lists_init(list, 1, 1);
    if (list->element_pool)
        list->element_pool->block_size = element_size;
}

void *record_list_add_block(nox_lists *list, bool at_head)
{
    if (!list->element_pool)
        return nullptr;
    void *block = nox_pool_new(list->element_pool);
    if (!block)
        return nullptr;
    // Zeroed before linking so that the record's init starts from known memory.
    memset(block, 0, static_cast<size_t>(list->element_pool->block_size));
    uintptr_t element = reinterpret_cast<uintptr_t>(block);
    nox_list_pos pos =
        at_head ? nox_lists_add_head(list, element) : nox_lists_add_tail(list, element);
    // A block that could not be linked goes back to the pool, so nothing leaks.
    if (!pos) {
        nox_pool_free(list->element_pool, block);
        return nullptr;
    }
    return block;
}

void *record_list_take_at(nox_lists *list, nox_list_pos pos)
{
    if (!pos)
        return nullptr;
    // add_block stored the block address as the element, so the removed element is that block.
    return reinterpret_cast<void *>(nox_lists_remove_at(list, pos));
}

void record_list_release(nox_lists *list, void *block)
{
    if (block && list->element_pool)
        nox_pool_free(list->element_pool, block);
}

void name_value_init(NameValue *pair)
{
    nox_string_init(&pair->name);
    nox_string_init(&pair->value);
    pair->len = 0;
}

void name_value_term(NameValue *pair)
{
    nox_string_term(&pair->name);
    nox_string_term(&pair->value);
}

void post_config_init(PostConfig *config)
{
    // The whole struct is zeroed, so its strings start as zeroed memory rather than through
    // nox_string_init; only postparams is made.
    memset(config, 0, sizeof *config);
    record_list_init(&config->postparams, sizeof(NameValue));
}

void post_config_term(PostConfig *config)
{
    nox_string *texts[] = {&config->posturl,    &config->postrefer,       &config->posttype,
                           &config->postmodule, &config->postmodule_text, &config->charset,
                           &config->useragent,  &config->postsuccess};
    for (nox_string *text : texts)
        nox_string_term(text);
    record_list_term(&config->postparams, name_value_term);
    config->postsoap = 0;
}

void service_endpoint_init(ServiceEndpoint *endpoint)
{
    // tid, home and rtt_url are initialized as one run of three strings starting at tid.
    strings_init(&endpoint->tid, 3);
}

void service_endpoint_term(ServiceEndpoint *endpoint)
{
    strings_term(&endpoint->tid, 3);
}

int32_t service_endpoint_copy(ServiceEndpoint *endpoint, const ServiceEndpoint *source)
{
    // Bitwise & rather than && so all three copies run even after one fails; the result is 1 only
    // when every copy fit.
    return string_copy(&endpoint->tid, &source->tid) & string_copy(&endpoint->home, &source->home) &
           string_copy(&endpoint->rtt_url, &source->rtt_url);
}

void fill_target_init(FillTarget *target)
{
    nox_list_init(&target->css, 1);
    nox_string_init(&target->type);
}

void fill_target_term(FillTarget *target)
{
    // css was made with nox_list_init, so it is ended with nox_list_term rather than as a record
    // list.
    nox_list_term(&target->css);
    nox_string_term(&target->type);
}

void fill_template_init(FillTemplate *fill)
{
    nox_string_init(&fill->field);
    record_list_init(&fill->targets, sizeof(FillTarget));
}

void fill_template_term(FillTemplate *fill)
{
    nox_string_term(&fill->field);
    record_list_term(&fill->targets, fill_target_term);
}

void cms_settings_init(CmsSettings *cms)
{
    // Zeroed like PostConfig: the strings are left zeroed and only the two lists are made.
    memset(cms, 0, sizeof *cms);
    record_list_init(&cms->class_data, sizeof(NameValue));
    record_list_init(&cms->fill_templates, sizeof(FillTemplate));
}

void cms_settings_term(CmsSettings *cms)
{
    nox_string *texts[] = {&cms->cms_class, &cms->account_name,  &cms->account_password,
                           &cms->edit_url,  &cms->script_before, &cms->script_after};
    for (nox_string *text : texts)
        nox_string_term(text);
    record_list_term(&cms->class_data, name_value_term);
    record_list_term(&cms->fill_templates, fill_template_term);
}

void content_options_init(ContentOptions *options)
{
    options->keyword_limit = 5;
    nox_string_init(&options->keyword_splitter);
    nox_string_init(&options->page_separator);
    nox_string_init(&options->time_format);
}

void content_options_term(ContentOptions *options)
{
    nox_string_term(&options->keyword_splitter);
    nox_string_term(&options->page_separator);
    nox_string_term(&options->time_format);
}

int32_t content_options_copy(ContentOptions *options, const ContentOptions *source)
{
    options->keyword_limit = source->keyword_limit;
    // Same all-copies rule as service_endpoint_copy; keyword_limit is copied first and stays
    // copied even on a 0 return.
    return string_copy(&options->keyword_splitter, &source->keyword_splitter) &
           string_copy(&options->page_separator, &source->page_separator) &
           string_copy(&options->time_format, &source->time_format);
}

nox_string *article_fields(ArticleRecord *article)
{
    // The first field's address; the static_assert below holds the struct to exactly
    // kArticleFieldCount strings, so indexing from it reaches each field.
    return &article->hkey;
}

const nox_string *article_fields(const ArticleRecord *article)
{
    return &article->hkey;
}

static_assert(sizeof(ArticleRecord) == kArticleFieldCount * sizeof(nox_string),
              "ArticleRecord is an array of strings");

void article_record_init(ArticleRecord *article)
{
    strings_init(article_fields(article), kArticleFieldCount);
}

void article_record_term(ArticleRecord *article)
{
    strings_term(article_fields(article), kArticleFieldCount);
}

int32_t article_record_copy(ArticleRecord *article, const ArticleRecord *source)
{
    int32_t ok = 1;
    // ok &= lets every field be tried even after one fails.
    for (int i = 0; i < kArticleFieldCount; i++)
        ok &= string_copy(&article_fields(article)[i], &article_fields(source)[i]);
    return ok;
}

void reprint_target_init(ReprintTarget *target)
{
    target->id = 0;
    target->state = 0;
    target->error_code = 0;
    nox_string_init(&target->error_text);
    article_record_init(&target->article);
    nox_arrayd_init(&target->view_ids);
}

void reprint_target_term(ReprintTarget *target)
{
    nox_string_term(&target->error_text);
    article_record_term(&target->article);
    nox_arrayd_term(&target->view_ids);
}

int32_t reprint_target_copy_result(ReprintTarget *target, const ReprintTarget *source)
{
    // State and code are set before the text copies, so they hold source's values even on a 0
    // return.
    target->state = source->state;
    target->error_code = source->error_code;
    return string_copy(&target->error_text, &source->error_text) &
           article_record_copy(&target->article, &source->article);
}

void reprint_task_init(ReprintTask *task)
{
    task->id = 0;
    task->created = 0;
    // kTaskNew keeps the task hidden from find_task until its state is changed.
    task->state = kTaskNew;
    nox_string_init(&task->type);
    nox_string_copy(&task->type, "REPRINT", -1);
    record_list_init(&task->targets, sizeof(ReprintTarget));
    service_endpoint_init(&task->endpoint);
    cms_settings_init(&task->cms);
    content_options_init(&task->options);
    task->targets_refused = 0;
}

void reprint_task_term(ReprintTask *task)
{
    nox_string_term(&task->type);
    // Every target is released through reprint_target_term, which also frees its view ids.
    record_list_term(&task->targets, reprint_target_term);
    service_endpoint_term(&task->endpoint);
    cms_settings_term(&task->cms);
    content_options_term(&task->options);
}

void queued_request_init(QueuedRequest *request)
{
    // kind stays 0 until assist_enqueue_request sets it to 1.
    request->kind = 0;
    nox_string_init(&request->text);
}

void queued_request_term(QueuedRequest *request)
{
    nox_string_term(&request->text);
}
