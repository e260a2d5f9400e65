// The URL parser on two tables of https URLs: one whose hosts are all ASCII (the lowercasing
// fast path plus the IPv4 and forbidden-code-point checks) and one whose hosts all need
// UTS #46 processing (mapping, normalisation, the bidi and joiner rules, Punycode). Each
// reports URLs parsed per second ("items_per_second"); the domain_to_ascii pair runs the
// same hosts (the IPv6 one aside) through the host's domain-to-ASCII step alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/url/code_points.h"
#include "support/url/idna.h"
#include "support/url/url.h"

namespace {

const std::vector<std::string> kAsciiHosts = {
    "example.com",
    "WWW.Example.ORG",
    "localhost",
    "mail.google.com",
    "a.b.c.d.example.net",
    "xn--bcher-kva.de",
    "192.168.0.1",
    "0x7f.1",
    "docs.velmo.invalid",
    "CDN-42.assets.io",
    "sub_domain.test",
    "[::1]",
    "long-label-with-many-characters-in-it.example.co.uk",
    "x.y",
    "Upper.Case.Host.EXAMPLE",
    "api.v2.service.internal",
};

const std::vector<std::string> kNonAsciiHosts = {
    "b\u00FCcher.de",
    "fa\u00DF.de",
    "\u0645\u062B\u0627\u0644.\u0625\u062E\u062A\u0628\u0627\u0631",
    "\u4F8B\u5B50.\u6D4B\u8BD5",
    "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444",
    "\u00C9COLE.fr",
    "\uFF21\uFF22\uFF23.com",
    "\u0915\u0916.\u092D\u093E\u0930\u0924",
    "caf\u0065\u0301.example",
    "\u05D3\u05D5\u05D2\u05DE\u05D4.\u05D8\u05E1\u05D8",
    "\u2460\u2461.example",
    "\u00E5\u00E4\u00F6.se",
    "\u03B5\u03BB.\u03B4\u03BF\u03BA\u03B9\u03BC\u03AE",
    "\u30C6\u30B9\u30C8.jp",
    "\uD55C\uAD6D.kr",
    "\u0E44\u0E17\u0E22.th",
};

std::vector<std::string> urls_of(const std::vector<std::string>& hosts) {
  std::vector<std::string> urls;
  urls.reserve(hosts.size());
  for (const std::string& host : hosts) urls.push_back("https://" + host + "/path?q=1");
  return urls;
}

void parse_table(benchmark::State& state, const std::vector<std::string>& hosts) {
  const std::vector<std::string> urls = urls_of(hosts);
  // Every URL of the table must parse, or the figure would measure the failure path.
  for (const std::string& url : urls) {
    if (!velmo::url::parse(url)) {
      state.SkipWithError(("does not parse: " + url).c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (const std::string& url : urls) {
      auto parsed = velmo::url::parse(url);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
}

void to_ascii_table(benchmark::State& state, const std::vector<std::string>& hosts) {
  std::vector<std::u32string> domains;
  for (const std::string& host : hosts) {
    if (host.front() == '[') continue;  // an IPv6 address is no domain
    domains.push_back(velmo::url::utf8_decode(host));
    if (!velmo::url::domain_to_ascii(domains.back(), velmo::url::BeStrict::no)) {
      state.SkipWithError(("no ASCII form: " + host).c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (const std::u32string& domain : domains) {
      auto ascii = velmo::url::domain_to_ascii(domain, velmo::url::BeStrict::no);
      benchmark::DoNotOptimize(ascii);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * domains.size()));
}

void ascii_hosts(benchmark::State& state) { parse_table(state, kAsciiHosts); }
void non_ascii_hosts(benchmark::State& state) { parse_table(state, kNonAsciiHosts); }
void ascii_domain_to_ascii(benchmark::State& state) { to_ascii_table(state, kAsciiHosts); }
void non_ascii_domain_to_ascii(benchmark::State& state) { to_ascii_table(state, kNonAsciiHosts); }

}  // namespace

BENCHMARK(ascii_hosts);
BENCHMARK(non_ascii_hosts);
BENCHMARK(ascii_domain_to_ascii);
BENCHMARK(non_ascii_domain_to_ascii);
BENCHMARK_MAIN();
