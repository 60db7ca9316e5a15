// nox_lists: doubly linked list of elements on pooled nodes, with an element
// pool that the _new functions draw from and free_all returns to.
#include "nox_lists.h"

#include "nox_memory.h"
#include "nox_pool_owned.h"

#include <utility>

// Chain and pool primitives shared with nox_list (defined in nox_list.cpp).
namespace nox_list_internal {
bool is_linked(const nox_list_node *head, const nox_list_node *tail, const nox_list_node *node);
void link_between(nox_list_node *&head, nox_list_node *&tail, nox_list_node *node,
                  nox_list_node *previous, nox_list_node *next);
void unlink(nox_list_node *&head, nox_list_node *&tail, nox_list_node *node);
void splice(nox_list_node *&head, nox_list_node *&tail, nox_list_node *source_head,
            nox_list_node *source_tail, bool at_head);
nox_list_node *take_node(nox_pool *pool);
void give_back_node(nox_pool *pool, nox_list_node *node);
} // namespace nox_list_internal

namespace {

using namespace nox_list_internal;

// The node is returned as the new position, or 0 when the pool gives none, in which case nothing
// changes.
nox_list_node *link_element(nox_lists *lists, uintptr_t element, nox_list_node *previous,
                            nox_list_node *next)
{
    nox_list_node *node = take_node(lists->node_pool);
    if (!node)
        return nullptr;
    node->element = element;
    link_between(lists->head, lists->tail, node, previous, next);
    lists->count++;
    return node;
}

nox_list_node *add_element(nox_lists *lists, uintptr_t element, bool at_head)
{
    if (!lists)
        return nullptr;
    if (at_head)
        return link_element(lists, element, nullptr, lists->head);
    return link_element(lists, element, lists->tail, nullptr);
}

// The node is taken before the block, so a failed node take leaves no block outstanding.
uintptr_t add_new_element(nox_lists *lists, nox_lists_callback constructor, bool at_head)
{
    if (!lists)
        return 0;
    nox_list_node *node = take_node(lists->node_pool);
    if (!node)
        return 0;
    uintptr_t block = reinterpret_cast<uintptr_t>(nox_pool_new(lists->element_pool));
    // The constructor runs only on a real block. A 0 block still gets a node, holding 0, and count
    // still grows.
    if (block && constructor)
        constructor(block);
    node->element = block;
    if (at_head)
        link_between(lists->head, lists->tail, node, nullptr, lists->head);
    else
        link_between(lists->head, lists->tail, node, lists->tail, nullptr);
    lists->count++;
    return block;
}

nox_list_node *insert_element(nox_lists *lists, nox_list_pos pos, uintptr_t element, bool before)
{
    if (!lists)
        return nullptr;
    if (!pos)
        return add_element(lists, element, before);
    // A position that is not linked here yields 0 and adds nothing, just like a failed node take.
    if (!is_linked(lists->head, lists->tail, pos))
        return nullptr;
    if (before)
        return link_element(lists, element, pos->previous, pos);
    return link_element(lists, element, pos, pos->next);
}

uintptr_t remove_node(nox_lists *lists, nox_list_node *node)
{
    // The element is read before give_back_node, which clears the node (element included).
    uintptr_t element = node->element;
    unlink(lists->head, lists->tail, node);
    if (lists->count > 0)
        lists->count--;
    give_back_node(lists->node_pool, node);
    return element;
}

// With different node pools only the element values are copied. Both lists then hold the same
// elements, and neither frees them except through free_all.
void add_list(nox_lists *lists, nox_lists *source, bool at_head)
{
    if (!lists || !source || lists == source || !source->head)
        return;
    if (lists->node_pool == source->node_pool) {
        splice(lists->head, lists->tail, source->head, source->tail, at_head);
        lists->count += source->count;
        source->head = source->tail = nullptr;
        source->count = 0;
        return;
    }
    if (at_head) {
        // The source is walked from the tail with each element added at the head, which keeps the
        // source order at the front.
        for (nox_list_node *node = source->tail; node; node = node->previous)
            add_element(lists, node->element, true);
    } else {
        for (nox_list_node *node = source->head; node; node = node->next)
            add_element(lists, node->element, false);
    }
}

// This only drops the chain. Callers first return the nodes or reset the pool, or the nodes stay
// allocated.
void forget_nodes(nox_lists *lists)
{
    lists->head = lists->tail = nullptr;
    lists->count = 0;
}

// Shared pools are left alone, because their blocks may belong to other users.
void reset_owned_pools(nox_lists *lists)
{
    if (lists->owns_node_pool)
        nox_pool_remove_all(lists->node_pool);
    if (lists->owns_element_pool)
        nox_pool_remove_all(lists->element_pool);
}

} // namespace

extern "C" {

void NOX_API nox_lists_init(nox_lists *lists, int32_t own_node_pool, int32_t own_element_pool)
{
    if (!lists)
        return;
    nox_zero(lists, sizeof(nox_lists));
    if (own_node_pool) {
        lists->node_pool = nox_owned_pool_new(sizeof(nox_list_node));
        lists->owns_node_pool = lists->node_pool != nullptr;
    }
    if (own_element_pool) {
        // Block size 0: the owned element pool hands out nothing useful until the caller sets its
        // block size.
        lists->element_pool = nox_owned_pool_new(0);
        lists->owns_element_pool = lists->element_pool != nullptr;
    }
}

void NOX_API nox_lists_term(nox_lists *lists)
{
    if (!lists)
        return;
    // Elements are not disposed of here. Blocks in an owned element pool go away with the pool
    // deletion below.
    nox_lists_remove_all(lists);
    if (lists->owns_node_pool) {
        nox_owned_pool_delete(lists->node_pool);
        lists->node_pool = nullptr;
        lists->owns_node_pool = 0;
    }
    if (lists->owns_element_pool) {
        nox_owned_pool_delete(lists->element_pool);
        lists->element_pool = nullptr;
        lists->owns_element_pool = 0;
    }
}

nox_list_pos NOX_API nox_lists_add_head(nox_lists *lists, uintptr_t element)
{
    return add_element(lists, element, true);
}

nox_list_pos NOX_API nox_lists_add_tail(nox_lists *lists, uintptr_t element)
{
    return add_element(lists, element, false);
}

uintptr_t NOX_API nox_lists_add_head_new(nox_lists *lists, nox_lists_callback constructor)
{
    return add_new_element(lists, constructor, true);
}

uintptr_t NOX_API nox_lists_add_tail_new(nox_lists *lists, nox_lists_callback constructor)
{
    return add_new_element(lists, constructor, false);
}

void NOX_API nox_lists_add_head_list(nox_lists *lists, nox_lists *source)
{
    add_list(lists, source, true);
}

void NOX_API nox_lists_add_tail_list(nox_lists *lists, nox_lists *source)
{
    add_list(lists, source, false);
}

nox_list_pos NOX_API nox_lists_insert_before(nox_lists *lists, nox_list_pos pos, uintptr_t element)
{
    return insert_element(lists, pos, element, true);
}

nox_list_pos NOX_API nox_lists_insert_after(nox_lists *lists, nox_list_pos pos, uintptr_t element)
{
    return insert_element(lists, pos, element, false);
}

nox_list_pos NOX_API nox_lists_get_head_position(const nox_lists *lists)
{
    return lists ? lists->head : nullptr;
}

nox_list_pos NOX_API nox_lists_get_tail_position(const nox_lists *lists)
{
    return lists ? lists->tail : nullptr;
}

uintptr_t NOX_API nox_lists_get_next(const nox_lists *, nox_list_pos *pos)
{
    if (!pos || !*pos)
        return 0;
    nox_list_node *node = *pos;
    *pos = node->next;
    return node->element;
}

uintptr_t NOX_API nox_lists_get_prev(const nox_lists *, nox_list_pos *pos)
{
    if (!pos || !*pos)
        return 0;
    nox_list_node *node = *pos;
    *pos = node->previous;
    return node->element;
}

uintptr_t NOX_API nox_lists_get_at(const nox_lists *, nox_list_pos pos)
{
    return pos ? pos->element : 0;
}

uintptr_t NOX_API nox_lists_get_head(const nox_lists *lists)
{
    return lists && lists->head ? lists->head->element : 0;
}

uintptr_t NOX_API nox_lists_get_tail(const nox_lists *lists)
{
    return lists && lists->tail ? lists->tail->element : 0;
}

nox_list_pos NOX_API nox_lists_find(const nox_lists *lists, uintptr_t key,
                                    nox_lists_compare compare)
{
    if (!lists || !compare)
        return nullptr;
    for (nox_list_node *node = lists->head; node; node = node->next) {
        // The element is passed first and the key second, so the first match from the head is
        // found.
        if (compare(node->element, key) == 0)
            return node;
    }
    return nullptr;
}

nox_list_pos NOX_API nox_lists_find_at(const nox_lists *lists, uintptr_t element)
{
    if (!lists)
        return nullptr;
    for (nox_list_node *node = lists->head; node; node = node->next) {
        // Identity only: compares the stored values, not what they point to.
        if (node->element == element)
            return node;
    }
    return nullptr;
}

uintptr_t NOX_API nox_lists_remove_head(nox_lists *lists)
{
    // 0 both for an empty list and for a head holding element 0.
    return lists && lists->head ? remove_node(lists, lists->head) : 0;
}

uintptr_t NOX_API nox_lists_remove_tail(nox_lists *lists)
{
    return lists && lists->tail ? remove_node(lists, lists->tail) : 0;
}

uintptr_t NOX_API nox_lists_remove_at(nox_lists *lists, nox_list_pos pos)
{
    // A removed or foreign end position returns 0 and leaves the list as it was.
    if (!lists || !is_linked(lists->head, lists->tail, pos))
        return 0;
    return remove_node(lists, pos);
}

void NOX_API nox_lists_remove_all(nox_lists *lists)
{
    if (!lists)
        return;
    // An owned node pool holds only this list's nodes, so resetting it releases them all at once.
    // Elements are never touched.
    if (lists->owns_node_pool) {
        nox_pool_remove_all(lists->node_pool);
    } else {
        for (nox_list_node *node = lists->head; node;) {
            // The successor is saved before give_back_node clears the links.
            nox_list_node *next = node->next;
            give_back_node(lists->node_pool, node);
            node = next;
        }
    }
    forget_nodes(lists);
}

int32_t NOX_API nox_lists_free_all(nox_lists *lists, nox_lists_callback destructor)
{
    if (!lists)
        return 0;
    for (nox_list_node *node = lists->head; node;) {
        nox_list_node *next = node->next;
        // Zero elements, such as those left by a failed _new, get no destructor call and are not
        // freed.
        if (node->element) {
            // The destructor runs on every non-zero element, including those in an owned element
            // pool.
            if (destructor)
                destructor(node->element);
            // Blocks in an owned element pool are not freed one by one, because reset_owned_pools
            // releases them together after the walk.
            if (!lists->owns_element_pool)
                nox_pool_free(lists->element_pool, reinterpret_cast<void *>(node->element));
        }
        if (!lists->owns_node_pool)
            give_back_node(lists->node_pool, node);
        node = next;
    }
    // Pools are reset only after the walk, because the walk still reads links from pooled nodes.
    reset_owned_pools(lists);
    forget_nodes(lists);
    return 0;
}

void NOX_API nox_lists_swap(nox_lists *lists, nox_lists *other)
{
    // Swapping exchanges the element pools and their ownership flags along with the chains.
    if (lists && other)
        std::swap(*lists, *other);
}

} // extern "C"
