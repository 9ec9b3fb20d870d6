// Who may change settings. The pages and images can be read by anyone who
// reaches the port, but a request that changes anything is taken only from
// the interface's own pages (or a client such as curl that marks it the same
// way), on the address and port served:
//
// - its Host names the address and port the connection reached (on a
//   loopback connection also "localhost", "127.0.0.1" or "[::1]" with that
//   port), so a page of another site whose name now points here (DNS
//   rebinding) is refused;
// - an Origin or Referer it carries is that same origin, and the browser
//   does not mark it "Sec-Fetch-Site: cross-site" or "same-site";
// - it carries the marking header `web_change_header`. The pages' script
//   adds it; an image, a form, a link or a no-cors fetch of another page
//   cannot send it, and a script of another page could only after a CORS
//   preflight, which this server never grants;
// - its request line and header lines arrived whole.
#pragma once

#include <string_view>

#include "platform/tcp_socket.h"

namespace web {

// A space or a tab: what separates the words of a request line and pads a
// header's value.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The header the pages' script sends with every change ("1").
inline constexpr std::string_view web_change_header = "X-Aurivox-Change";

// The header lines a change request is judged by (views into the request).
struct RequestHeaders {
    bool whole = false;      // the empty line that ends the headers arrived
    bool repeated = false;   // one of the headers below came twice, differently
    bool marked = false;     // the marking header is there
    std::string_view host, origin, referer, fetch_site;  // empty when absent
};

// Reads the header lines that follow the request line of `request`.
RequestHeaders read_request_headers(std::string_view request);

// Why a request that would change settings is refused, as one line of text;
// empty when it may go ahead. `served` is this side of its connection.
std::string_view change_refusal(const RequestHeaders& headers, const platform::Endpoint& served);

}  // namespace web
