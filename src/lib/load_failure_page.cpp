#include "lib/load_failure_page.h"

#include "lib/device_app.h"
#include "support/url/url.h"

namespace velmo::lib {

namespace {

// The text with the characters that HTML gives a meaning written as references, so that it
// stays text in an element and in a quoted attribute.
std::string html_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

constexpr std::string_view kPageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="color-scheme" content="light dark">
<title>Velmo</title>
<style>
  html { height: 100%; }
  body { height: 100%; margin: 0; display: flex; align-items: center; justify-content: center;
         font: 15px/1.5 system-ui, sans-serif; background: Canvas; color: CanvasText; }
  main { max-width: 28em; padding: 2em; text-align: center; }
  h1 { font-size: 1.6em; font-weight: 600; margin: 0 0 0.2em; }
  h2 { font-size: 1.1em; font-weight: 500; margin: 0 0 1em; }
  p { margin: 0 0 1.5em; opacity: 0.8; }
  a { display: inline-block; padding: 0.5em 1.4em; border-radius: 6px; text-decoration: none;
      background: #2f6fdf; color: white; font-weight: 500; }
  a:focus-visible { outline: 2px solid #2f6fdf; outline-offset: 2px; }
</style>
</head>
<body>
<main>
<h1>Velmo</h1>
<h2>Velmo can't reach the device app</h2>
<p>Check that this computer is connected to the internet. Velmo tries again by itself, and as soon as the network is back.</p>
<a role="button" href=")";

constexpr std::string_view kPageEnd = R"(">Try again</a>
</main>
</body>
</html>
)";

}  // namespace

std::optional<std::string> load_failure_page(std::string_view failed_address) {
  const auto address = url::parse(failed_address);
  if (!address || address->origin() != device_app_address().origin()) return std::nullopt;
  std::string page(kPageStart);
  page += html_text(address->href());
  page += kPageEnd;
  return page;
}

}  // namespace velmo::lib
