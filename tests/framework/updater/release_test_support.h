// Test support for updater tests: a temporary folder, a minisign key pair made with the
// minisign tool for this run, and a release server of the test's own on loopback (https
// with the build's development certificate, or plain http).
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/updater/release_files.h"
#include "support/folder.h"
#include "support/posix/programs.h"

namespace velmo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempDir = Folder;

// A minisign key pair generated with the minisign tool, without a password.
class MinisignKeys {
 public:
  MinisignKeys() {
    ok_ = run_program({"minisign", "-G", "-W", "-q", "-p", public_path().string(), "-s", secret_path().string()}) == 0;
  }
  [[nodiscard]] bool ok() const { return ok_; }
  // The configuration's form: Base64 of the public-key text.
  [[nodiscard]] std::string pubkey() const { return base64(read_file(public_path())); }

  // Base64 of the signature text of `package` with `trusted_comment`.
  [[nodiscard]] std::string sign(std::string_view package, const std::string& trusted_comment,
                                 bool legacy = false) const {
    const auto file = dir_.path() / "package";
    const auto signature = dir_.path() / "package.minisig";
    write_file(file, package);
    std::vector<std::string> argv{"minisign", "-S",           "-s", secret_path().string(),
                                  "-m",       file.string(),  "-x", signature.string(),
                                  "-t",       trusted_comment};
    if (legacy) argv.emplace_back("-l");
    if (run_program(argv) != 0) return {};
    return base64(read_file(signature));
  }

 private:
  [[nodiscard]] std::filesystem::path public_path() const { return dir_.path() / "key.pub"; }
  [[nodiscard]] std::filesystem::path secret_path() const { return dir_.path() / "key.sec"; }

  TempDir dir_;
  bool ok_ = false;
};

// An HTTP(S) server on 127.0.0.1 with a port of its own. Responses are set per path; every
// request's path is recorded.
class ReleaseServer {
 public:
  enum class Scheme { https, http };

  explicit ReleaseServer(Scheme scheme = Scheme::https) : scheme_(scheme) {
    if (scheme == Scheme::https) {
      server_ = std::make_unique<httplib::SSLServer>(VELMO_TEST_TLS_CERT, VELMO_TEST_TLS_KEY);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    server_->Get(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the loop running for ever.
    for (int i = 0; i < 10000 && port_ > 0 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ReleaseServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    thread_.join();
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  [[nodiscard]] bool running() const { return port_ > 0 && server_->is_running(); }
  // "localhost:PORT", the name the development certificate is made out to.
  [[nodiscard]] std::string host() const { return "localhost:" + std::to_string(port_); }
  [[nodiscard]] std::string address(std::string_view path) const {
    return std::string(scheme_ == Scheme::https ? "https://" : "http://") + host() + std::string(path);
  }

  void set(const std::string& path, std::string body, std::string content_type = "application/octet-stream",
           int status = 200) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{std::move(body), std::move(content_type), status, {}, {}, {}};
  }
  void redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{{}, {}, 302, std::move(location), {}, {}};
  }
  // Sends `body` in chunks, announcing no length.
  void set_chunked(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{std::move(body), "application/octet-stream", 200, {}, {}, {}, true};
  }
  // Announces a body of `length` bytes and then ends the connection after a few.
  void set_announced(const std::string& path, std::uint64_t length) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{{}, {}, 200, {}, {}, length};
  }
  // Answers only after `delay` (or when the server stops).
  void set_slow(const std::string& path, std::string body, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{std::move(body), "application/json", 200, {}, delay, {}};
  }

  [[nodiscard]] std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  struct Route {
    std::string body;
    std::string content_type;
    int status = 200;
    std::string location;
    std::optional<std::chrono::milliseconds> delay;
    std::optional<std::uint64_t> announced;
    bool chunked = false;
  };

  void serve(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    requests_.push_back(request.path);
    const auto found = routes_.find(request.path);
    if (found == routes_.end()) {
      response.status = 404;
      return;
    }
    const Route route = found->second;
    if (route.delay) released_.wait_for(lock, *route.delay, [&] { return stopping_; });
    lock.unlock();
    response.status = route.status;
    if (route.announced) {
      response.set_content_provider(static_cast<std::size_t>(*route.announced), "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      const std::string piece(1024, 'a');
                                      sink.write(piece.data(), piece.size());
                                      return false;  // ends the connection
                                    });
      return;
    }
    if (route.chunked) {
      response.set_chunked_content_provider(
          route.content_type, [body = route.body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            const std::size_t length = std::min<std::size_t>(64 * 1024, body.size() - offset);
            return sink.write(body.data() + offset, length);
          });
      return;
    }
    if (!route.location.empty()) response.set_header("Location", route.location);
    if (!route.content_type.empty()) response.set_content(route.body, route.content_type.c_str());
  }

  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};

}  // namespace velmo::testing
