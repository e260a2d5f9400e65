// The handlers the program adds to one event of a stand-in object: each is held with a
// reference of the runtime's own until it is removed or the webview closes.
#pragma once

#include <windows.h>

#include <EventToken.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace velmo::stand_in {

template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    token->value = next_token_++;
    entries_.push_back({token->value, handler});
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->token != token.value) continue;
      Handler* handler = entry->handler;
      entries_.erase(entry);
      handler->Release();
      return S_OK;
    }
    return S_OK;  // an unknown token is no error, as for the runtime
  }
  // Calls every handler in the order added; one removed by an earlier handler is skipped.
  template <class... Args>
  void raise(Args... args) {
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
      if (!contains(entry.token)) continue;
      entry.handler->AddRef();
      entry.handler->Invoke(args...);
      entry.handler->Release();
    }
  }
  std::size_t release_all() {
    const std::size_t count = entries_.size();
    auto entries = std::move(entries_);
    entries_.clear();
    for (const auto& entry : entries) entry.handler->Release();
    return count;
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::int64_t token;
    Handler* handler;
  };
  [[nodiscard]] bool contains(std::int64_t token) const {
    for (const auto& entry : entries_) {
      if (entry.token == token) return true;
    }
    return false;
  }
  std::vector<Entry> entries_;
  std::int64_t next_token_ = 1;
};

}  // namespace velmo::stand_in
