/*
 * entry creates missing sections and keys through map operator[], while find and get use map find
 * and never insert.
 */
#include "params/ini_document.h"

std::string& IniDocument::entry(const std::string& section, const std::string& key) {
    return sections_[section][key];
}

const std::string* IniDocument::find(const std::string& section, const std::string& key) const {
    auto s = sections_.find(section);
    if (s == sections_.end()) return nullptr;
    auto k = s->second.find(key);
    if (k == s->second.end()) return nullptr;
    return &k->second;
}

std::string IniDocument::get(const std::string& section, const std::string& key,
                             const std::string& fallback) const {
    const std::string* v = find(section, key);
    return v ? *v : fallback;
}
