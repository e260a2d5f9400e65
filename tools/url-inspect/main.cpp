// url-inspect: parses URLs given as JSON lines {"input": ..., "base": ...} on standard input
// and writes one JSON line per input: {"failure": true}, or the URL's API members.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json_lines.h"
#include "support/url/url.h"

namespace {

nlohmann::ordered_json describe(const velmo::url::Url& url) {
  nlohmann::ordered_json out;
  out["href"] = url.href();
  out["origin"] = url.origin().serialize();
  out["protocol"] = url.protocol();
  out["username"] = url.username();
  out["password"] = url.password();
  out["host"] = url.host();
  out["hostname"] = url.hostname();
  out["port"] = url.port();
  out["pathname"] = url.pathname();
  out["search"] = url.search();
  out["hash"] = url.hash();
  return out;
}

// Keeps two outcomes apart: "error" when the request has the wrong shape, "failure" when its
// strings are fine but a URL does not parse. Types are checked before each get, which would
// otherwise throw outside the try block in main.
nlohmann::ordered_json inspect(const nlohmann::json& request) {
  const nlohmann::ordered_json failure = {{"failure", true}};
  // The order matters: request is const, and indexing a const object with an absent key is
  // undefined, so contains has to come first.
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string()) {
    return {{"error", "expected an object with a string member \"input\""}};
  }
  const std::string input = request["input"].get<std::string>();
  // A null base counts as no base at all, while an empty string is still parsed as one.
  if (request.contains("base") && !request["base"].is_null()) {
    if (!request["base"].is_string()) return {{"error", "\"base\" must be a string or null"}};
    const auto base = velmo::url::parse(request["base"].get<std::string>());
    // A base that does not parse makes the input fail, as the URL constructor does.
    if (!base) return failure;
    const auto url = velmo::url::parse(input, &*base);
    return url ? describe(*url) : failure;
  }
  const auto url = velmo::url::parse(input);
  return url ? describe(*url) : failure;
}

constexpr std::string_view usage =
    "Usage: url-inspect [--help]\n"
    "\n"
    "Parses URLs the way a web page's URL API does. Reads one JSON object per line on standard\n"
    "input, {\"input\": \"<URL>\"} or {\"input\": \"<URL>\", \"base\": \"<base URL>\"}, and writes one\n"
    "JSON line per object on standard output: the URL's members (href, origin, protocol,\n"
    "username, password, host, hostname, port, pathname, search, hash), {\"failure\": true} when\n"
    "the URL (or its base) does not parse, or {\"error\": \"...\"} for a malformed line. Blank\n"
    "lines are skipped.\n"
    "\n"
    "Example:\n"
    "  echo '{\"input\": \"../x?y\", \"base\": \"http://h/a/b/c\"}' | url-inspect\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << usage;
    return 0;
  }
  if (argc != 1) {
    std::cerr << "url-inspect: unexpected argument " << argv[1] << "\n\n" << usage;
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    // The carriage return is in the set so that an empty line with a Windows line ending also
    // counts as blank.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // nlohmann::json reports malformed text by throwing; the exception stays at this edge.
    nlohmann::json request;
    try {
      request = nlohmann::json::parse(url_inspect::replace_lone_surrogate_escapes(line));
    } catch (const nlohmann::json::exception&) {
      // A malformed line still gets its own output line and the loop goes on, so results stay in
      // step with the non-blank input lines and the exit status remains 0.
      std::cout << R"({"error":"invalid JSON"})" << '\n';
      continue;
    }
    // The indent of -1 keeps the result on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw, and nothing here would catch it.
    std::cout << inspect(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
