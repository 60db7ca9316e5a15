// Reading the extension's JSON request into a ReprintTask and checking it.
#include "request_parse.h"

#include "content_prepare.h"
#include "nox_char.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using TypeTest = cJSON_bool (*)(const cJSON *);

bool name_is(const cJSON *item, const char *name)
{
    // The member name is compared without regard to case; an element with no name, such as an
    // array element, never matches.
    return item->string && nox_char_icompare(item->string, name, -1) == 0;
}

// Member names are compared without regard to case and a later duplicate
// overwrites an earlier one, so the last member of the name that passes the
// type test is the one that counts; members of another type are skipped.
const cJSON *member(const cJSON *object, const char *name, TypeTest test)
{
    // The loop runs to the end of the list and does not stop at the first match, so the last
    // qualifying member is the one kept.
    const cJSON *found = nullptr;
    // A null object gives null, so callers can pass the result of object_member straight on
    // without checking it, as read_core does with "api".
    if (!object)
        return nullptr;
    for (const cJSON *item = object->child; item; item = item->next)
        if (name_is(item, name) && (!test || test(item)))
            found = item;
    return found;
}

// This is the type test for "type" and "keywords", which may be sent either as a number or as
// text.
cJSON_bool is_number_or_string(const cJSON *item)
{
    return cJSON_IsNumber(item) || cJSON_IsString(item);
}

const cJSON *object_member(const cJSON *object, const char *name)
{
    return member(object, name, cJSON_IsObject);
}

const cJSON *array_member(const cJSON *object, const char *name)
{
    return member(object, name, cJSON_IsArray);
}

// Copies the last string member of the name into text; kept when none.
void take_string(const cJSON *object, const char *name, nox_string *text)
{
    // A later member of the same name that is not a string is skipped by the type test, so an
    // earlier string value still wins.
    const cJSON *item = member(object, name, cJSON_IsString);
    if (item)
        nox_string_copy(text, item->valuestring, -1);
}

// As take_string, for texts repeated throughout the content: a value longer
// than kContentOptionTextLimit is ignored.
void take_short_string(const cJSON *object, const char *name, nox_string *text)
{
    const cJSON *item = member(object, name, cJSON_IsString);
    // The length is counted in bytes, and a value exactly kContentOptionTextLimit bytes long is
    // still taken.
    if (item && strlen(item->valuestring) <= static_cast<size_t>(kContentOptionTextLimit))
        nox_string_copy(text, item->valuestring, -1);
}

// The integer part of a number, clamped to 32 bits; NaN gives 0. Reads the
// double rather than valueint so that no out-of-range conversion can happen.
int32_t number_int32(const cJSON *item)
{
    // The cast truncates toward zero, so 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT32_MAX.
    double value = item->valuedouble;
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Low 8 bits of a number's integer or of a string's leading decimal number
// (clamped to 32 bits; a text without digits counts as 0).
uint8_t low_byte(const cJSON *item)
{
    // For example, 300 gives 300 & 0xFF = 44, and -1 becomes 0xFFFFFFFF as unsigned, which gives
    // 255.
    int32_t value =
        cJSON_IsNumber(item) ? number_int32(item) : nox_char_get_number(item->valuestring, 0);
    return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

void read_type(ReprintTask *task, const cJSON *document)
{
    // A numeric type is stored as text, so reprint_task_refusal compares every type in one form
    // against "REPRINT".
    const cJSON *type = member(document, "type", is_number_or_string);
    if (!type)
        return;
    if (cJSON_IsNumber(type))
        nox_string_copy_number(&task->type, number_int32(type));
    else
        nox_string_copy(&task->type, type->valuestring, -1);
}

// A missing core leaves the endpoint as it is, and reprint_task_refusal then reports the missing
// home.
void read_core(ReprintTask *task, const cJSON *core)
{
    if (!core)
        return;
    take_string(core, "home", &task->endpoint.home);
    take_string(core, "tid", &task->endpoint.tid);
    // A missing or non-object "api" yields null, and take_string leaves rtt_url unchanged.
    take_string(object_member(core, "api"), "rtt_url", &task->endpoint.rtt_url);
}

void read_targets(ReprintTask *task, const cJSON *targets)
{
    if (!targets)
        return;
    // count grows only for targets that were taken, so ids run 1, 2, 3 and so on with no gaps for
    // skipped elements or failed appends.
    int32_t count = 0;
    for (const cJSON *element = targets->child; element; element = element->next) {
        if (!cJSON_IsObject(element))
            continue;
        // For example, 2005 object elements give 2000 targets and targets_refused grows by 5;
        // non-object elements are not counted at all.
        if (count >= kRequestTargetLimit) {
            ++task->targets_refused;
            continue;
        }
        ReprintTarget *target = record_list_append(&task->targets, reprint_target_init);
        if (!target)
            continue;
        take_string(element, "url", &target->article.urlname);
        take_string(element, "title", &target->article.urltitle);
        take_string(element, "hkey", &target->article.hkey);
        target->id = ++count;
        // A target without a url is kept but marked kTargetNoAddress, and walk_targets fetches
        // only targets in kTargetToFetch.
        target->state =
            nox_string_is_empty(&target->article.urlname) ? kTargetNoAddress : kTargetToFetch;
    }
}

void read_class_data(CmsSettings *cms, const cJSON *pairs)
{
    if (!pairs)
        return;
    for (const cJSON *element = pairs->child; element; element = element->next) {
        if (!cJSON_IsObject(element))
            continue;
        // An element that lacks either a string key or a string value adds nothing.
        const cJSON *key = member(element, "key", cJSON_IsString);
        const cJSON *value = member(element, "value", cJSON_IsString);
        if (!key || !value)
            continue;
        // A "name" or "password" key in any case fills the account fields, and a later one
        // overwrites an earlier one; the key "name" is what lookup_cms_value returns for
        // "username".
        if (nox_char_icompare(key->valuestring, "name", -1) == 0) {
            nox_string_copy(&cms->account_name, value->valuestring, -1);
        } else if (nox_char_icompare(key->valuestring, "password", -1) == 0) {
            nox_string_copy(&cms->account_password, value->valuestring, -1);
        } else {
            // Other keys are appended in order with duplicates kept, and lookup_cms_value returns
            // the first pair with a matching name.
            NameValue *pair = record_list_append(&cms->class_data, name_value_init);
            if (!pair)
                continue;
            nox_string_copy(&pair->name, key->valuestring, -1);
            nox_string_copy(&pair->value, value->valuestring, -1);
        }
    }
}

cJSON_bool is_object_or_array(const cJSON *item)
{
    return cJSON_IsObject(item) || cJSON_IsArray(item);
}

void read_content(ContentOptions *options, const cJSON *content)
{
    if (!content)
        return;
    // Array elements have no names, so only an object's members can match.
    const cJSON *keywords = member(content, "keywords", is_number_or_string);
    // Up to 255 can be stored here; the request worker later clamps the limit to kKeywordLimitMax.
    if (keywords)
        options->keyword_limit = low_byte(keywords);
    take_short_string(content, "keywordSplitter", &options->keyword_splitter);
    take_string(content, "timeFormat", &options->time_format);
    take_short_string(content, "pageSeparator", &options->page_separator);
}

void read_fill_target(FillTemplate *fill, const cJSON *element)
{
    // A fill target is appended even when it has no type or css.
    FillTarget *target = record_list_append(&fill->targets, fill_target_init);
    if (!target)
        return;
    take_string(element, "type", &target->type);
    const cJSON *css = array_member(element, "css");
    if (!css)
        return;
    // Selectors that are not strings are skipped.
    for (const cJSON *selector = css->child; selector; selector = selector->next)
        if (cJSON_IsString(selector))
            nox_list_add_tail(&target->css, selector->valuestring, -1);
}

void read_fillin(CmsSettings *cms, const cJSON *fillin)
{
    if (!fillin)
        return;
    // A missing "template" array skips the loop, but "code" is still read below.
    const cJSON *templates = array_member(fillin, "template");
    for (const cJSON *element = templates ? templates->child : nullptr; element;
         element = element->next) {
        if (!cJSON_IsObject(element))
            continue;
        FillTemplate *fill = record_list_append(&cms->fill_templates, fill_template_init);
        if (!fill)
            continue;
        take_string(element, "field", &fill->field);
        const cJSON *targets = array_member(element, "target");
        for (const cJSON *target = targets ? targets->child : nullptr; target;
             target = target->next)
            if (cJSON_IsObject(target))
                read_fill_target(fill, target);
    }
    const cJSON *code = object_member(fillin, "code");
    take_string(code, "before", &cms->script_before);
    take_string(code, "after", &cms->script_after);
}

void read_cms(ReprintTask *task, const cJSON *cms)
{
    if (!cms)
        return;
    // Any type may stand for the class; only a string gives it a value.
    const cJSON *cms_class = member(cms, "class", nullptr);
    if (cms_class)
        nox_string_copy(&task->cms.cms_class,
                        cJSON_IsString(cms_class) ? cms_class->valuestring : "", -1);
    read_class_data(&task->cms, array_member(cms, "classData"));
    // An array for "content" is accepted but sets nothing.
    read_content(&task->options, member(cms, "content", is_object_or_array));
    take_string(cms, "editUrl", &task->cms.edit_url);
    read_fillin(&task->cms, object_member(cms, "fillin"));
}

} // namespace

const char *reprint_task_refusal(const ReprintTask *task)
{
    // The checks run in this order, so only the first problem found is reported.
    if (nox_string_icompare(&task->type, "REPRINT", -1) != 0)
        return "its \"type\" is not \"REPRINT\"";
    // The count covers only targets that were taken, so a target array holding no objects is
    // refused here.
    if (task->targets.count <= 0)
        return "it names no article (data.target is missing or holds no object)";
    if (nox_string_is_empty(&task->endpoint.home))
        return "the data service's address (data.core.home) is missing";
    if (nox_string_is_empty(&task->endpoint.tid))
        return "the data service's tid (data.core.tid) is missing";
    if (nox_string_is_empty(&task->endpoint.rtt_url))
        return "the article interface (data.core.api.rtt_url) is missing";
    if (nox_string_is_empty(&task->cms.edit_url))
        return "the CMS page (data.cms.editUrl) is missing";
    return nullptr;
}

int32_t parse_request(ReprintTask *task, cJSON *document)
{
    // The document is released even when task is null, so the caller never frees it after this
    // call.
    if (!task || !document) {
        cJSON_Delete(document);
        return 0;
    }
    // Members that are absent leave the task's initial values in place.
    read_type(task, document);
    const cJSON *data = object_member(document, "data");
    if (data) {
        read_core(task, object_member(data, "core"));
        read_targets(task, array_member(data, "target"));
        read_cms(task, object_member(data, "cms"));
    }
    cJSON_Delete(document);
    // A refused task keeps what was read; the caller drops it.
    return reprint_task_refusal(task) ? 0 : 1;
}

int32_t parse_request_text(ReprintTask *task, const char *text, int32_t length)
{
    // Empty text is rejected before any parsing.
    if (!task || !text || length <= 0)
        return 0;
    // Some parser versions look one byte past the length they are given, so
    // the parser reads a terminated copy, never the caller's buffer.
    nox_string copy;
    nox_string_init(&copy);
    cJSON *document = nullptr;
    // nox_string_copy returns the copied length, so a shorter return means the copy failed, and
    // then no parse is attempted.
    if (nox_string_copy(&copy, text, length) == length)
        document = cJSON_ParseWithLength(copy.text, static_cast<size_t>(length));
    nox_string_term(&copy);
    // The task is left untouched when the text is not JSON.
    if (!document)
        return 0;
    // The document passes to parse_request, which releases it.
    return parse_request(task, document);
}
