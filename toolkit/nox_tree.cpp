// Path trees: a path is cut into trimmed components at a separator, and each
// component selects (or makes) a child in the ring of children of the node
// reached so far.
#include "nox_tree.h"

#include "nox_memory.h"
#include "nox_vstring.h"

#include <cstring>

#include "nox_pool_owned.h"

namespace {

void delete_owned_pool(nox_pool *&pool, int32_t &owned)
{
    if (owned)
        nox_owned_pool_delete(pool);
    pool = nullptr;
    owned = 0;
}

bool is_space(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Cuts a text into trimmed, non-empty pieces between occurrences of the
// separator. A null or empty separator leaves the whole text as one piece
// (an empty one would match everywhere and never advance).
class PathCutter {
  public:
    PathCutter(const char *data, int32_t length, const char *separator)
        : data_(data), length_(length > 0 && data ? length : 0), separator_(separator),
          separator_length_(separator ? static_cast<int32_t>(strlen(separator)) : 0)
    {
    }

    // The next piece, or false when the text is used up.
    bool next(const char **piece, int32_t *length)
    {
        while (start_ < length_) {
            int32_t end = length_;
            int32_t resume = length_;
            if (separator_length_ > 0) {
                int32_t match =
                    nox_mem_str(data_ + start_, length_ - start_, separator_, separator_length_);
                if (match >= 0) {
                    end = start_ + match;
                    resume = end + separator_length_;
                }
            }
            int32_t from = start_;
            start_ = resume;
            if (trim(data_ + from, end - from, piece, length))
                return true;
        }
        return false;
    }

  private:
    // Trims white space at both ends; a zero byte before any other byte
    // empties the piece, and zero bytes at the end are dropped with the
    // white space (the first byte is never dropped by the end scan).
    static bool trim(const char *text, int32_t length, const char **piece, int32_t *piece_length)
    {
        int32_t first = 0;
        while (first < length && is_space(text[first]))
            ++first;
        if (first == length || text[first] == 0)
            return false;
        int32_t last = length - 1;
        while (last >= 1 && (is_space(text[last]) || text[last] == 0))
            --last;
        if (first > last)
            return false;
        *piece = text + first;
        *piece_length = last - first + 1;
        return true;
    }

    const char *data_;
    int32_t length_;
    const char *separator_;
    int32_t separator_length_;
    int32_t start_ = 0;
};

nox_tree_node *matching_child(const nox_tree_node *node, const char *component,
                              nox_tree_compare compare)
{
    nox_tree_node *first = node->first_child;
    if (!compare || !first)
        return nullptr;
    nox_tree_node *child = first;
    do {
        if (compare(child->element, component) == 0)
            return child;
        child = child->next;
    } while (child && child != first);
    return nullptr;
}

// A zeroed node appended as the last child of parent, or 0.
nox_tree_node *append_child(nox_tree *tree, nox_tree_node *parent)
{
    nox_pool *pool = tree->node_pool;
    if (!pool || pool->block_size < static_cast<int32_t>(sizeof(nox_tree_node)))
        return nullptr;
    nox_tree_node *node = static_cast<nox_tree_node *>(nox_pool_new(pool));
    if (!node)
        return nullptr;
    nox_zero(node, sizeof(nox_tree_node));
    node->parent = parent;
    nox_tree_node *first = parent->first_child;
    if (!first) {
        parent->first_child = node->previous = node->next = node;
        return node;
    }
    nox_tree_node *last = first->previous;
    node->previous = last;
    node->next = first;
    last->next = node;
    first->previous = node;
    return node;
}

// Calls visit on every node below root, children before their parent. Each
// node's links are read before it is visited, so visit may release it.
template <class Visit> void visit_children_first(nox_tree_node *root, Visit visit)
{
    nox_tree_node *node = root->first_child;
    if (!node)
        return;
    while (node->first_child)
        node = node->first_child;
    for (;;) {
        nox_tree_node *parent = node->parent;
        nox_tree_node *next = node->next;
        bool last_sibling = !next || next == parent->first_child;
        visit(node);
        if (!last_sibling) {
            node = next;
            while (node->first_child)
                node = node->first_child;
        } else if (parent == root) {
            return;
        } else {
            node = parent;
        }
    }
}

// Walks (and, with a tree to grow, extends) the path; the node of its last
// component, or 0.
nox_tree_node *walk_path(const nox_tree *tree, nox_tree *grow, const char *separator,
                         const void *record, nox_tree_callback constructor,
                         nox_tree_compare compare)
{
    if (!tree || !record)
        return nullptr;
    const nox_vstring *text = static_cast<const nox_vstring *>(record);
    PathCutter cutter(text->text, text->length, separator);
    const char *piece = nullptr;
    int32_t piece_length = 0;
    if (!cutter.next(&piece, &piece_length))
        return nullptr;
    // The comparison sees each component as a zero-terminated text.
    char *component = static_cast<char *>(nox_malloc(static_cast<size_t>(text->length) + 1));
    if (!component)
        return nullptr;

    nox_tree_node *node = const_cast<nox_tree_node *>(&tree->root);
    bool more = true;
    while (more && node) {
        memcpy(component, piece, static_cast<size_t>(piece_length));
        component[piece_length] = 0;
        more = cutter.next(&piece, &piece_length);
        nox_tree_node *match = matching_child(node, component, compare);
        if (match || !grow) {
            node = match;
            continue;
        }
        node = append_child(grow, node);
        if (node && !more) {
            node->element = reinterpret_cast<uintptr_t>(nox_pool_new(grow->element_pool));
            if (node->element && constructor)
                constructor(node->element);
        }
    }
    nox_free(component);
    return node;
}

void release_element(nox_tree *tree, uintptr_t element, nox_tree_callback destructor)
{
    if (!element)
        return;
    if (destructor)
        destructor(element);
    // Without an element pool the element is not ours to free.
    if (!tree->owns_element_pool && tree->element_pool)
        nox_pool_free(tree->element_pool, reinterpret_cast<void *>(element));
}

} // namespace

extern "C" {

void NOX_API nox_tree_init(nox_tree *tree, int32_t own_node_pool, int32_t own_element_pool)
{
    if (!tree)
        return;
    nox_zero(tree, sizeof(nox_tree));
    if (own_node_pool) {
        tree->node_pool = nox_owned_pool_new(static_cast<int32_t>(sizeof(nox_tree_node)));
        tree->owns_node_pool = tree->node_pool != nullptr;
    }
    if (own_element_pool) {
        tree->element_pool = nox_owned_pool_new(0);
        tree->owns_element_pool = tree->element_pool != nullptr;
    }
}

void NOX_API nox_tree_term(nox_tree *tree)
{
    if (!tree)
        return;
    nox_tree_remove_all(tree);
    delete_owned_pool(tree->node_pool, tree->owns_node_pool);
    delete_owned_pool(tree->element_pool, tree->owns_element_pool);
}

nox_tree_node *NOX_API nox_tree_insert(nox_tree *tree, const char *separator, const void *record,
                                       nox_tree_callback constructor, nox_tree_compare compare)
{
    return walk_path(tree, tree, separator, record, constructor, compare);
}

nox_tree_node *NOX_API nox_tree_find(const nox_tree *tree, const char *separator,
                                     const void *record, nox_tree_compare compare)
{
    if (!compare)
        return nullptr;
    return walk_path(tree, nullptr, separator, record, nullptr, compare);
}

void NOX_API nox_tree_remove_all(nox_tree *tree)
{
    if (!tree)
        return;
    if (tree->owns_node_pool)
        nox_pool_remove_all(tree->node_pool);
    else
        visit_children_first(&tree->root,
                             [tree](nox_tree_node *node) { nox_pool_free(tree->node_pool, node); });
    nox_zero(&tree->root, sizeof(nox_tree_node));
}

void NOX_API nox_tree_free_all(nox_tree *tree, nox_tree_callback destructor)
{
    if (!tree)
        return;
    visit_children_first(&tree->root, [tree, destructor](nox_tree_node *node) {
        release_element(tree, node->element, destructor);
        if (!tree->owns_node_pool)
            nox_pool_free(tree->node_pool, node);
    });
    release_element(tree, tree->root.element, destructor);
    nox_zero(&tree->root, sizeof(nox_tree_node));
    if (tree->owns_node_pool)
        nox_pool_remove_all(tree->node_pool);
    if (tree->owns_element_pool)
        nox_pool_remove_all(tree->element_pool);
}

} // extern "C"
