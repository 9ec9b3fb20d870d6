/*
 * Navigates the page items of the registry, which lie in registry order as a depth-first outline.
 * Parents are found by scanning back and children by scanning forward. page_path builds the
 * current page's chain to its root and decides which index levels unfold.
 */
#include "web/page_tree.h"

#include "params/layout_items.h"
#include "params/parameter_registry.h"

namespace web {

PageItem* page_at_id(const ParameterRegistry& registry, int32_t id) {
    ParamItem* item = registry.item_by_id(id);
    if (!item || item->type_code != type_page_item) return nullptr;
    return dynamic_cast<PageItem*>(item);
}

bool page_listed(const ParamItem& page) {
    return page.shown && page.visible;
}

PageItem* parent_page(const ParameterRegistry& registry, int32_t id) {
    PageItem* page = page_at_id(registry, id);
    if (!page || page->depth <= 0) return nullptr;
    // The nearest earlier page one level shallower is the parent; pages of depth 0 are roots and
    // have none.
    for (int32_t i = registry.index_of(id) - 1; i >= 0; --i) {
        ParamItem* item = registry.item_at_index(i);
        if (item && item->type_code == type_page_item) {
            auto* candidate = dynamic_cast<PageItem*>(item);
            if (candidate && candidate->depth == page->depth - 1) return candidate;
        }
    }
    return nullptr;
}

PageItem* next_child_page(const ParameterRegistry& registry, int32_t parent_id, int32_t after_id) {
    PageItem* parent = page_at_id(registry, parent_id);
    const int32_t after = registry.index_of(after_id);
    if (!parent || after < 0) return nullptr;
    for (int32_t i = after + 1; i < registry.item_count(); ++i) {
        ParamItem* item = registry.item_at_index(i);
        if (!item || item->type_code != type_page_item) continue;
        auto* page = dynamic_cast<PageItem*>(item);
        if (!page) continue;
        // Deeper pages (grandchildren) are passed over, and passing parent_id as after_id gives
        // the first child.
        if (page->depth == parent->depth + 1) return page;
        if (page->depth <= parent->depth) return nullptr;
    }
    return nullptr;
}

int listed_child_count(const ParameterRegistry& registry, const PageItem& page) {
    int n = 0;
    for (PageItem* child = next_child_page(registry, page.id, page.id); child;
         child = next_child_page(registry, page.id, child->id)) {
        if (page_listed(*child)) ++n;
    }
    return n;
}

PagePath page_path(const ParameterRegistry& registry, int32_t page_id) {
    PagePath path;
    PageItem* page = page_at_id(registry, page_id);
    if (!page) return path;
    path.entries[path.count++] = page;
    while (path.count < PagePath::max_levels) {
        PageItem* parent = parent_page(registry, path.entries[path.count - 1]->id);
        if (!parent) break;
        path.entries[path.count++] = parent;
    }

    // Level 0 is the current page. When it has no child pages, listed or not, the menu starts from
    // its parent, so the page shows among its siblings.
    const int lowest = next_child_page(registry, page->id, page->id) ? 0 : 1;
    path.lowest_listed = lowest;
    const int listed_at_lowest = lowest < path.count ? listed_child_count(registry, *path.entries[lowest]) : 0;
    path.expand[lowest] = 1;
    // Example: a current page with 3 listed children and a path of 3 pages gives lines = 1 + 3 + 3
    // = 7. If its parent has 4 listed children, 3 more siblings make 10, and level 1 unfolds only
    // if 10 is within index_line_budget.
    int lines = 1 + listed_at_lowest + (path.count - lowest);
    // Higher levels unfold while the menu stays within the budget; the count
    // keeps growing, so once it is over no higher level unfolds.
    for (int level = lowest + 1; level < path.count; ++level) {
        const int siblings = listed_child_count(registry, *path.entries[level]) - 1;
        if (siblings >= 1) lines += siblings;
        if (lines <= index_line_budget) path.expand[level] = 1;
    }
    return path;
}

}  // namespace web
