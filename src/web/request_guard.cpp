#include "web/request_guard.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace web {

namespace {

std::string_view without_leading_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trimmed(std::string_view s) {
    s = without_leading_blanks(s);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    }
    return true;
}

// A character a header name may hold (a token character).
bool is_name_character(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// A control byte: any below a blank but the tab, and DEL. Other readers
// take a carriage return for the end of a line and a NUL for the end of the
// text, so a line holding one may carry, for a proxy or a browser, a header
// (an Origin, say) that this server does not see, or lose the end of one
// that it does.
bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

// A line without its line feed and the one carriage return before it.
std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool holds_control(std::string_view line) { return std::any_of(line.begin(), line.end(), is_control); }

constexpr std::string_view control_in_header_line =
    "a header line holds a control byte (of those only a tab may stand in a value)";

// Why one header line breaks the syntax; empty when it keeps it.
std::string_view header_line_fault(std::string_view line) {
    if (holds_control(line)) return control_in_header_line;
    if (is_blank(line.front())) return "a header line begins with a blank (it would continue the line before)";
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return "a header line has no colon";
    if (colon == 0) return "a header line has no name before its colon";
    if (is_blank(line[colon - 1])) return "a blank stands between a header name and its colon";
    for (std::size_t k = 0; k < colon; ++k) {
        if (!is_name_character(line[k])) return "a header name holds a character that names cannot hold";
    }
    return {};
}

// Keeps the first value of a header; a second, different one marks the
// request as ambiguous.
void take(RequestHeaders::Field& field, std::string_view value, bool& repeated) {
    if (!field.present) {
        field = {value, true};
    } else if (!same_text(field.value, value)) {
        repeated = true;
    }
}

// The names under which a browser may reach `served`: its address with the
// port (and without it on port 80), plus the loopback names on loopback.
std::vector<std::string> served_hosts(const platform::Endpoint& served) {
    std::vector<std::string> addresses = {served.address};
    if (served.loopback) addresses.insert(addresses.end(), {"localhost", "127.0.0.1", "::1"});
    std::vector<std::string> hosts;
    for (const std::string& a : addresses) {
        const std::string name = a.find(':') != std::string::npos ? "[" + a + "]" : a;
        hosts.push_back(name + ":" + std::to_string(served.port));
        if (served.port == 80) hosts.push_back(name);
    }
    return hosts;
}

}  // namespace

RequestHeaders read_request_headers(std::string_view request) {
    RequestHeaders h;
    std::size_t at = request.find('\n');
    // This server ends the path at a carriage return or a NUL; a reader
    // that does not would act on another path or version than it did.
    if (holds_control(without_line_end(request.substr(0, at))))
        h.malformed = "the request line holds a control byte (of those only a tab may part its words)";
    while (at != std::string_view::npos) {
        const std::size_t start = at + 1;
        at = request.find('\n', start);
        // A line without its line feed has not arrived whole; the part that
        // has is held to the same bytes.
        if (at == std::string_view::npos) {
            if (holds_control(without_line_end(request.substr(start))) && h.malformed.empty())
                h.malformed = control_in_header_line;
            break;
        }
        const std::string_view line = without_line_end(request.substr(start, at - start));
        if (line.empty()) {
            h.whole = true;
            break;
        }
        const std::string_view fault = header_line_fault(line);
        if (!fault.empty()) {
            if (h.malformed.empty()) h.malformed = fault;
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        if (same_text(name, "Host")) {
            // Two Host lines, even equal ones, leave open which one a proxy
            // on the way went by.
            if (h.host.present && h.malformed.empty()) h.malformed = "the request has more than one Host line";
            take(h.host, trimmed(value), h.repeated);
        } else if (same_text(name, "Origin")) {
            take(h.origin, trimmed(value), h.repeated);
        } else if (same_text(name, "Referer")) {
            take(h.referer, trimmed(value), h.repeated);
        } else if (same_text(name, "Sec-Fetch-Site")) {
            take(h.fetch_site, trimmed(value), h.repeated);
        } else if (same_text(name, web_change_header)) {
            // Exactly the marker: "1 ", "10" or "1, 1" are not what the pages send.
            take(h.marker, without_leading_blanks(value), h.repeated);
        }
    }
    return h;
}

std::string_view host_refusal(const RequestHeaders& headers, const platform::Endpoint& served) {
    if (headers.repeated)
        return "a Host, Origin, Referer, Sec-Fetch-Site or X-Aurivox-Change header came twice, differently";
    bool host_served = false;
    for (const std::string& name : served_hosts(served)) {
        host_served = host_served || (headers.host.present && same_text(headers.host.value, name));
    }
    if (!host_served) return "the Host header does not name this server's address and port";
    return {};
}

std::string_view foreign_site_refusal(const RequestHeaders& headers) {
    const std::string origin = "http://" + std::string(headers.host.value);
    if (headers.origin.present && !same_text(headers.origin.value, origin)) return "the request comes from another site";
    if (headers.referer.present) {
        const std::string_view page = headers.referer.value.substr(0, origin.size());
        const std::string_view rest = headers.referer.value.substr(page.size());
        if (!same_text(page, origin) || (!rest.empty() && rest.front() != '/'))
            return "the request comes from a page of another site";
    }
    if (same_text(headers.fetch_site.value, "cross-site") || same_text(headers.fetch_site.value, "same-site"))
        return "the request comes from another site";
    return {};
}

std::string_view page_selection_refusal(const RequestHeaders& headers) {
    if (!headers.whole) return "the request did not arrive whole";
    return foreign_site_refusal(headers);
}

std::string_view change_refusal(const RequestHeaders& headers) {
    if (!headers.whole) return "the request did not arrive whole";
    const std::string_view foreign = foreign_site_refusal(headers);
    if (!foreign.empty()) return foreign;
    if (headers.marker.value != web_change_marker)
        return "a change needs the header X-Aurivox-Change: 1, which this interface's own pages send";
    return {};
}

}  // namespace web
