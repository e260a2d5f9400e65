#include "framework/win32/webview2/request_body.h"

#include <string>
#include <utility>

namespace velmo::framework::win32 {

ipc::BodyReader body_reader(velmo::win32::ComPtr<IStream> content) {
  return [content = std::move(content)](std::size_t limit, ipc::BodyDone done) mutable {
    if (!content) return done(Unexpected(ipc::BodyError::unreadable));
    std::string body;
    char buffer[64 * 1024];
    for (;;) {
      ULONG got = 0;
      const HRESULT result = content->Read(buffer, sizeof buffer, &got);
      if (FAILED(result)) return done(Unexpected(ipc::BodyError::unreadable));
      body.append(buffer, got);
      if (body.size() > limit) return done(Unexpected(ipc::BodyError::too_large));
      if (result == S_FALSE || got == 0) break;
    }
    done(std::move(body));
  };
}

}  // namespace velmo::framework::win32
