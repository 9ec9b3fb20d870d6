// The settings pages as a tree, read from the registry: each PageItem's
// parent is the nearest earlier page one level up, its child pages are the
// pages one level down that follow it up to the next page of its own level
// or above. The index page lists the path from the current page to its root
// and expands levels within a line budget.
#pragma once

#include <cstdint>

class PageItem;
class ParamItem;
class ParameterRegistry;

namespace web {

// The processing root (also the server's default page) and the
// configuration root.
inline constexpr int32_t processing_root_page = 10177;
inline constexpr int32_t configuration_root_page = 10178;

// Lines the index may take before a level above the lowest listed one is
// left folded.
inline constexpr int index_line_budget = 32;

struct PagePath {
    static constexpr int max_levels = 64;
    // Entry 0 is the current page, each further entry the parent of the one
    // before, the last the root.
    PageItem* entries[max_levels] = {};
    // 1: the children of that level's page are listed.
    uint8_t expand[max_levels] = {};
    int count = 0;
    // 0 when the current page has child pages, else 1 (its parent's level).
    int lowest_listed = 0;
};

// The page registered under the id, or null when the id names no PageItem.
PageItem* page_at_id(const ParameterRegistry& registry, int32_t id);
// Shown and visible: the pages the index lists.
bool page_listed(const ParamItem& page);
// The parent page of the page with this id, or null (a root, an unknown id).
PageItem* parent_page(const ParameterRegistry& registry, int32_t id);
// The next child page of `parent_id` after the item `after_id` in
// registration order; with after_id == parent_id the first child. Null when
// there is none or either id is unknown.
PageItem* next_child_page(const ParameterRegistry& registry, int32_t parent_id, int32_t after_id);
// The number of listed child pages of a page.
int listed_child_count(const ParameterRegistry& registry, const PageItem& page);
// The path of the page with this id and its expand flags (empty when the id
// names no page).
PagePath page_path(const ParameterRegistry& registry, int32_t page_id);

}  // namespace web
