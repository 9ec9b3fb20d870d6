// The in-memory form of a settings file: sections of key=value texts, both
// levels ordered byte-wise (unsigned bytes, a prefix first). It knows nothing
// of items: it holds texts only.
#pragma once

#include <map>
#include <string>

using IniSection = std::map<std::string, std::string>;

class IniDocument {
public:
    // Find-or-insert: the stored value text of (section, key), created empty
    // when missing, for the caller to assign or append to.
    std::string& entry(const std::string& section, const std::string& key);
    // A copy of the stored text, or of `fallback` when the section or the key
    // is missing. Inserts nothing.
    std::string get(const std::string& section, const std::string& key,
                    const std::string& fallback) const;
    // The stored text, or null when the section or the key is missing.
    const std::string* find(const std::string& section, const std::string& key) const;

    // The ordered walk: sections by name, each section's keys in order.
    const std::map<std::string, IniSection>& sections() const { return sections_; }
    bool empty() const { return sections_.empty(); }

private:
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned values: the byte-wise order the file format needs.
    std::map<std::string, IniSection> sections_;
};
