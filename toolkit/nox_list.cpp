// nox_list: doubly linked list of owned texts on pooled nodes. The chain
// primitives at the top are shared with nox_lists and nox_listx (they are
// library-internal: the library hides every symbol it does not export).
#include "nox_list.h"

#include "nox_char.h"
#include "nox_memory.h"
#include "nox_pool_owned.h"
#include "nox_stream.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace nox_list_internal {

// True when node is linked consistently into the chain head..tail. This is
// the O(1) membership test for positions: it rejects 0, removed nodes (their
// links are cleared) and the end nodes of other lists; an inner node of
// another list cannot be told apart without a walk and stays the caller's
// responsibility.
bool is_linked(const nox_list_node *head, const nox_list_node *tail, const nox_list_node *node)
{
    // An empty list has no linked node, so a 0 head rejects every position before any link is
    // read.
    if (!node || !head)
        return false;
    // A node with a predecessor must be that predecessor's successor; one without must be the head
    // itself. A removed node (both links 0) fails here unless it is the head, which it no longer
    // is.
    if (node->previous ? node->previous->next != node : head != node)
        return false;
    // The same check on the other side. The tail of another list passes the first test through its
    // own predecessor but fails here, because this tail is a different node.
    return node->next ? node->next->previous == node : tail == node;
}

// Links node between the adjacent nodes previous and next (either may be 0).
void link_between(nox_list_node *&head, nox_list_node *&tail, nox_list_node *node,
                  nox_list_node *previous, nox_list_node *next)
{
    // The caller must pass previous and next as neighbours (previous->next == next), or nodes
    // between them are lost. Inserting before the head passes previous 0 and the old head, so head
    // becomes node and the old head's previous becomes node.
    node->previous = previous;
    node->next = next;
    if (previous)
        previous->next = node;
    else
        head = node;
    if (next)
        next->previous = node;
    else
        tail = node;
}

// The node must be linked in head..tail. Unlinking the only node sets both head and tail to 0. The
// links are cleared at the end so is_linked rejects the node from then on.
void unlink(nox_list_node *&head, nox_list_node *&tail, nox_list_node *node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail = node->previous;
    node->previous = node->next = nullptr;
}

// Moves the chain source_head..source_tail (non-empty) to the front or back
// of head..tail in one step.
void splice(nox_list_node *&head, nox_list_node *&tail, nox_list_node *source_head,
            nox_list_node *source_tail, bool at_head)
{
    // The source chain's outer links are already 0 as chain ends and are left alone. The caller
    // adds the count and must clear the source record, or both records would share the nodes.
    if (!head) {
        head = source_head;
        tail = source_tail;
    } else if (at_head) {
        // Front: the source tail is joined to the old head and the source head becomes the new
        // head.
        source_tail->next = head;
        head->previous = source_tail;
        head = source_head;
    } else {
        // Back: the old tail is joined to the source head and the source tail becomes the new
        // tail.
        tail->next = source_head;
        source_head->previous = tail;
        tail = source_tail;
    }
}

void clear_node(nox_list_node *node)
{
    node->previous = node->next = nullptr;
    // element shares the union's storage with text, so this also zeroes the text pointer.
    node->element = 0;
}

// A node from the pool with its links and data cleared; 0 when none.
nox_list_node *take_node(nox_pool *pool)
{
    // Pool blocks may hold data from an earlier use, so every node is cleared before it is handed
    // out.
    nox_list_node *node = static_cast<nox_list_node *>(nox_pool_new(pool));
    if (node)
        clear_node(node);
    return node;
}

// Clears the node so that a stale position reads 0 and ends a walk, then
// hands it back. Without a pool there is nowhere to return it to.
void give_back_node(nox_pool *pool, nox_list_node *node)
{
    clear_node(node);
    if (pool)
        nox_pool_free(pool, node);
}

} // namespace nox_list_internal

namespace {

using namespace nox_list_internal;

int32_t text_length(const char *text, int32_t length)
{
    // A negative length measures up to the terminator: "abc" with -1 gives 3; 2 gives "ab".
    return length < 0 ? static_cast<int32_t>(strlen(text)) : length;
}

// A fresh node holding a copy of text, not yet linked; 0 when no node or
// copy could be had.
nox_list_node *new_text_node(nox_list *list, const char *text, int32_t length)
{
    nox_list_node *node = take_node(list->node_pool);
    // A null text is not an error: the node is returned without text.
    if (!node || !text)
        return node;
    length = text_length(text, length);
    nox_char_copy(&node->text, text, length);
    // A null copy counts as failure only when there were bytes to copy, because an empty text is
    // meant to give a node without text.
    if (length > 0 && !node->text) {
        give_back_node(list->node_pool, node);
        return nullptr;
    }
    return node;
}

void link_node(nox_list *list, nox_list_node *node, nox_list_node *previous, nox_list_node *next)
{
    link_between(list->head, list->tail, node, previous, next);
    // count changes only here on the add path, so every link made through link_node is counted.
    list->count++;
}

// Any failure (no list, no node, no copy) adds nothing and reports nothing.
void add_text(nox_list *list, const char *text, int32_t length, bool at_head)
{
    if (!list)
        return;
    nox_list_node *node = new_text_node(list, text, length);
    if (!node)
        return;
    if (at_head)
        link_node(list, node, nullptr, list->head);
    else
        link_node(list, node, list->tail, nullptr);
}

char *add_buffer(nox_list *list, int32_t size, bool at_head)
{
    // A negative size is refused before a node is taken, so no node has to be given back.
    if (!list || size < 0)
        return nullptr;
    nox_list_node *node = take_node(list->node_pool);
    if (!node)
        return nullptr;
    if (size > 0) {
        // The widening to size_t comes before the + 1, so size INT32_MAX cannot overflow. Size 5
        // gives 6 zeroed bytes: 5 for the caller and a terminator.
        size_t bytes = static_cast<size_t>(size) + 1;
        node->text = static_cast<char *>(nox_malloc(bytes));
        if (!node->text) {
            give_back_node(list->node_pool, node);
            return nullptr;
        }
        nox_zero(node->text, bytes);
    }
    if (at_head)
        link_node(list, node, nullptr, list->head);
    else
        link_node(list, node, list->tail, nullptr);
    // For size 0 this is 0 even though a node was linked.
    return node->text;
}

void insert_text(nox_list *list, nox_list_pos pos, const char *text, int32_t length, bool before)
{
    if (!list)
        return;
    // With no position, before means the head and after means the tail, because before is passed
    // on as at_head.
    if (!pos) {
        add_text(list, text, length, before);
        return;
    }
    // Guards against removed positions and the end nodes of other lists. An inner node of another
    // list still passes.
    if (!is_linked(list->head, list->tail, pos))
        return;
    nox_list_node *node = new_text_node(list, text, length);
    if (!node)
        return;
    if (before)
        link_node(list, node, pos->previous, pos);
    else
        link_node(list, node, pos, pos->next);
}

void remove_node(nox_list *list, nox_list_node *node)
{
    unlink(list->head, list->tail, node);
    // count is kept from going below zero.
    if (list->count > 0)
        list->count--;
    // The text is freed before the node goes back, because give_back_node clears the pointer to
    // it.
    nox_free(node->text);
    give_back_node(list->node_pool, node);
}

void add_list(nox_list *list, nox_list *source, bool at_head)
{
    if (!list || !source || list == source || !source->head)
        return;
    // Sharing a pool lets nodes move without copying. Each node can later be given back to the
    // pool it came from, whichever list holds it.
    if (list->node_pool == source->node_pool) {
        splice(list->head, list->tail, source->head, source->tail, at_head);
        list->count += source->count;
        // The source is emptied so that no node is reachable from two records.
        source->head = source->tail = nullptr;
        source->count = 0;
        return;
    }
    // With different pools the nodes cannot move, so texts are copied and the source stays
    // unchanged. The front case walks the source backwards so the order is kept: for source a,b
    // and list x, b is added first (b,x), then a (a,b,x).
    if (at_head) {
        for (nox_list_node *node = source->tail; node; node = node->previous)
            add_text(list, node->text, -1, true);
    } else {
        for (nox_list_node *node = source->head; node; node = node->next)
            add_text(list, node->text, -1, false);
    }
}

void copy_text(nox_string *string, const char *text)
{
    if (!string)
        return;
    // The string is emptied first, so a null text leaves it empty rather than holding the previous
    // value.
    nox_string_copy(string, nullptr, 0);
    if (text)
        nox_string_copy(string, text, -1);
}

// Adds the trimmed piece of record from start, count bytes (-1: to the end)
// when it is not empty.
void add_piece(nox_list *list, const void *record, int32_t start, int32_t count,
               nox_string *scratch)
{
    if (count < 0)
        nox_stream_mids_string(record, start, scratch);
    else
        nox_stream_mid_string(record, start, count, scratch);
    // Only non-empty pieces are added after trimming, so runs of separators and blank pieces leave
    // no nodes.
    nox_string_trim(scratch);
    if (scratch->length > 0)
        add_text(list, scratch->text, scratch->length, false);
}

} // namespace

extern "C" {

void NOX_API nox_list_init(nox_list *list, int32_t own_pool)
{
    if (!list)
        return;
    // Zeroing first means the list is empty and owns no pool unless the next step succeeds.
    nox_zero(list, sizeof(nox_list));
    if (own_pool) {
        list->node_pool = nox_owned_pool_new(sizeof(nox_list_node));
        // The ownership flag follows the creation result, so term never deletes a pool that was
        // not created.
        list->owns_node_pool = list->node_pool != nullptr;
    }
}

void NOX_API nox_list_term(nox_list *list)
{
    if (!list)
        return;
    // Texts are freed and nodes returned while the pool still exists; deleting the pool first
    // would leave the texts unreachable.
    nox_list_remove_all(list);
    if (list->owns_node_pool) {
        nox_owned_pool_delete(list->node_pool);
        list->node_pool = nullptr;
        list->owns_node_pool = 0;
    }
}

void NOX_API nox_list_add_head(nox_list *list, const char *text, int32_t length)
{
    add_text(list, text, length, true);
}

void NOX_API nox_list_add_tail(nox_list *list, const char *text, int32_t length)
{
    add_text(list, text, length, false);
}

char *NOX_API nox_list_add_head_new(nox_list *list, int32_t size)
{
    return add_buffer(list, size, true);
}

char *NOX_API nox_list_add_tail_new(nox_list *list, int32_t size)
{
    return add_buffer(list, size, false);
}

void NOX_API nox_list_add_head_list(nox_list *list, nox_list *source)
{
    add_list(list, source, true);
}

void NOX_API nox_list_add_tail_list(nox_list *list, nox_list *source)
{
    add_list(list, source, false);
}

void NOX_API nox_list_insert_before(nox_list *list, nox_list_pos pos, const char *text,
                                    int32_t length)
{
    insert_text(list, pos, text, length, true);
}

void NOX_API nox_list_insert_after(nox_list *list, nox_list_pos pos, const char *text,
                                   int32_t length)
{
    insert_text(list, pos, text, length, false);
}

nox_list_pos NOX_API nox_list_get_head_position(const nox_list *list)
{
    return list ? list->head : nullptr;
}

nox_list_pos NOX_API nox_list_get_tail_position(const nox_list *list)
{
    return list ? list->tail : nullptr;
}

char *NOX_API nox_list_get_next(const nox_list *, nox_list_pos *pos)
{
    if (!pos || !*pos)
        return nullptr;
    // The text is read from the node before the position moves, so the last node yields its text
    // and leaves *pos at 0.
    nox_list_node *node = *pos;
    *pos = node->next;
    return node->text;
}

char *NOX_API nox_list_get_prev(const nox_list *, nox_list_pos *pos)
{
    if (!pos || !*pos)
        return nullptr;
    nox_list_node *node = *pos;
    *pos = node->previous;
    return node->text;
}

char *NOX_API nox_list_get_at(const nox_list *, nox_list_pos pos)
{
    return pos ? pos->text : nullptr;
}

char *NOX_API nox_list_get_head(const nox_list *list)
{
    return list && list->head ? list->head->text : nullptr;
}

char *NOX_API nox_list_get_tail(const nox_list *list)
{
    return list && list->tail ? list->tail->text : nullptr;
}

void NOX_API nox_list_get_head_string(const nox_list *list, nox_string *string)
{
    copy_text(string, nox_list_get_head(list));
}

void NOX_API nox_list_get_tail_string(const nox_list *list, nox_string *string)
{
    copy_text(string, nox_list_get_tail(list));
}

void NOX_API nox_list_get_next_string(const nox_list *list, nox_list_pos *pos, nox_string *string)
{
    copy_text(string, nox_list_get_next(list, pos));
}

void NOX_API nox_list_get_prev_string(const nox_list *list, nox_list_pos *pos, nox_string *string)
{
    copy_text(string, nox_list_get_prev(list, pos));
}

void NOX_API nox_list_get_at_string(const nox_list *list, nox_list_pos pos, nox_string *string)
{
    copy_text(string, nox_list_get_at(list, pos));
}

nox_list_pos NOX_API nox_list_find(const nox_list *list, const char *text, int32_t length)
{
    if (!list || !text)
        return nullptr;
    // Both lengths go to the comparison, so a node text that only starts with the search bytes,
    // such as "abc" for "ab", is not treated as equal by length alone.
    length = text_length(text, length);
    for (nox_list_node *node = list->head; node; node = node->next) {
        // Nodes without text are skipped before strlen is called on them.
        if (node->text &&
            nox_mem_cmp(node->text, static_cast<int32_t>(strlen(node->text)), text, length) == 0)
            return node;
    }
    return nullptr;
}

void NOX_API nox_list_remove_head(nox_list *list)
{
    if (list && list->head)
        remove_node(list, list->head);
}

void NOX_API nox_list_remove_tail(nox_list *list)
{
    if (list && list->tail)
        remove_node(list, list->tail);
}

void NOX_API nox_list_remove_at(nox_list *list, nox_list_pos pos)
{
    // A stale or foreign end position removes nothing, thanks to is_linked.
    if (list && is_linked(list->head, list->tail, pos))
        remove_node(list, pos);
}

void NOX_API nox_list_remove_all(nox_list *list)
{
    if (!list)
        return;
    // An owned pool is emptied in one call after the walk, instead of freeing node by node.
    const bool reset_pool = list->owns_node_pool && list->node_pool;
    for (nox_list_node *node = list->head; node;) {
        // The successor is saved first, because give_back_node clears the node's links and would
        // end the walk.
        nox_list_node *next = node->next;
        // Texts are not pool blocks, so each one is freed even when the pool is reset.
        nox_free(node->text);
        node->text = nullptr;
        if (!reset_pool)
            give_back_node(list->node_pool, node);
        node = next;
    }
    if (reset_pool)
        nox_pool_remove_all(list->node_pool);
    list->head = list->tail = nullptr;
    list->count = 0;
}

void NOX_API nox_list_from_string(nox_list *list, const char *separator, const void *record)
{
    if (!list)
        return;
    nox_list_remove_all(list);
    if (!record)
        return;
    // The record is read only through the nox_string text and length fields.
    const nox_string *source = static_cast<const nox_string *>(record);
    const char *data = source->text;
    const int32_t length = source->length;
    if (!data || length <= 0)
        return;
    // An empty separator would match at every offset without moving on; it
    // is treated like a null one (the whole text is one piece).
    const int32_t separator_length = separator ? static_cast<int32_t>(strlen(separator)) : 0;
    nox_string scratch;
    nox_string_init(&scratch);
    int32_t start = 0;
    if (separator_length > 0) {
        // Matches are offsets from the start of data. For "a,,b" and ",": a match at 1 gives "a";
        // a match at 2 gives an empty piece that is dropped; the rest gives "b".
        int32_t match = nox_mem_str(data, length, separator, separator_length);
        while (match >= 0) {
            add_piece(list, record, start, match - start, &scratch);
            start = match + separator_length;
            // A separator at the very end leaves no remainder: "a," gives only "a".
            if (start >= length)
                break;
            int32_t next = nox_mem_str(data + start, length - start, separator, separator_length);
            // The search ran on data + start, so its offset is turned back into one from the start
            // of data.
            match = next < 0 ? -1 : start + next;
        }
    }
    // With no separator or no match, start is still 0 and the whole text is one piece.
    if (start < length)
        add_piece(list, record, start, -1, &scratch);
    nox_string_term(&scratch);
}

void NOX_API nox_list_to_string(const nox_list *list, const char *separator, nox_string *string)
{
    if (!string)
        return;
    nox_string_copy(string, nullptr, 0);
    if (!list)
        return;
    // Sizes are summed in 64 bits so long lists cannot overflow the estimate. The reservation is
    // then capped at INT32_MAX.
    const int64_t separator_length = separator ? static_cast<int64_t>(strlen(separator)) : 0;
    int64_t total = 0;
    for (nox_list_node *node = list->head; node; node = node->next)
        total += node->text ? static_cast<int64_t>(strlen(node->text)) : 0;
    // A count of n items has n - 1 separators between them. This can overestimate when nodes lack
    // text, which only reserves extra room.
    if (list->count > 0)
        total += (list->count - 1) * separator_length;
    nox_string_expand(string, static_cast<int32_t>(total < INT32_MAX ? total : INT32_MAX));
    for (nox_list_node *node = list->head; node; node = node->next) {
        // The separator is written only after something has been written, so leading nodes without
        // text add no separators. Texts "", "a", "b" with "," give "a,b".
        if (string->length > 0 && separator)
            nox_string_append(string, separator, static_cast<int32_t>(separator_length));
        if (node->text)
            nox_string_append(string, node->text, -1);
    }
}

void NOX_API nox_list_swap(nox_list *list, nox_list *other)
{
    // No node points back at its record, so swapping the records needs no link fixups. Positions
    // stay valid but now belong to the other record, and owned pools move with their flags.
    if (list && other)
        std::swap(*list, *other);
}

} // extern "C"
