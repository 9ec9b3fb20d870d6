// Who may read and who may change. The interface has no login: the address
// limits who reaches the port. Within that:
//
// - every request names the address and port the connection reached in its
//   Host (on a loopback connection also "localhost", "127.0.0.1" or "[::1]"
//   with that port), so a page of another site whose name now points here
//   (DNS rebinding) reads nothing, not even the settings pages;
// - a request that changes what the server keeps (the page selected for
//   every viewer, the items shown, settings) comes from no other site: an
//   Origin or Referer it carries is this origin, and the browser does not
//   mark it "Sec-Fetch-Site: cross-site" or "same-site". The frameset and
//   the images change nothing and are served to any page;
// - a request that changes settings also carries the marking header
//   `web_change_header` with the value 1 and nothing else, and its request
//   line and header lines arrived whole. The pages' script adds the header;
//   an image, a form, a link or a no-cors fetch of another page cannot send
//   it, and a script of another page could only after a CORS preflight,
//   which this server never grants;
// - header lines are read strictly: a line that continues the one before
//   (it begins with a blank), a line that is not a name, a colon and a
//   value, a blank between a name and its colon, a second Host line, and a
//   control byte (any byte below a blank but the tab, and DEL; a carriage
//   return but the one that ends a line) in the request line or a header
//   line make the request malformed. Read leniently, each of them lets a
//   header this server judges by mean one thing here and another to a proxy
//   or a browser, or go unseen (an "Origin : ..." line ignored, an Origin
//   after a lone carriage return taken for part of the value before it).
#pragma once

#include <string_view>

#include "platform/tcp_socket.h"

namespace web {

// A space or a tab: what separates the words of a request line and pads a
// header's value.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The header the pages' script sends with every change, and its one value.
inline constexpr std::string_view web_change_header = "X-Aurivox-Change";
inline constexpr std::string_view web_change_marker = "1";

// The header lines a request is judged by (views into the request).
struct RequestHeaders {
    // One header's value, blanks around it removed (after the colon only,
    // for the marking header); `present` tells an empty value from none.
    struct Field {
        std::string_view value;
        bool present = false;
    };
    bool whole = false;     // the empty line that ends the headers arrived
    bool repeated = false;  // one of the headers below came twice, differently
    // Why the header lines break the syntax, as one line of text; empty
    // when they keep it (see above).
    std::string_view malformed;
    Field host, origin, referer, fetch_site, marker;
};

// Reads the request line's bytes and the header lines that follow it in
// `request`; lines may end in a carriage return and a line feed or in a
// line feed alone.
RequestHeaders read_request_headers(std::string_view request);

// Why any request is refused, as one line of text; empty when it may be
// answered. `served` is this side of its connection.
std::string_view host_refusal(const RequestHeaders& headers, const platform::Endpoint& served);

// Why a request that changes what the server keeps is refused (it comes
// from another site); empty when it may go ahead. Judged after `host_refusal`.
std::string_view foreign_site_refusal(const RequestHeaders& headers);

// Why a request for an index or settings page, which selects the page every
// viewer is shown, is refused: it did not arrive whole (what it carried
// after the part read could say it comes from another site), or it comes
// from another site. Empty when it may go ahead. Judged after `host_refusal`.
std::string_view page_selection_refusal(const RequestHeaders& headers);

// Why a request that would change settings is refused; empty when it may go
// ahead. Judged after `host_refusal`.
std::string_view change_refusal(const RequestHeaders& headers);

}  // namespace web
